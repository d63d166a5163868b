/*
 * Checks how counts of open connections are gathered over ten minutes, put into words and fetched
 * from a server. Some tests record readings with invented times straight into a ConnectionHistory;
 * others let a MonitorPoller or MonitorClient fetch the monitor document from a local HTTPS
 * server, whose certificate is issued for the run. A successful poll returns a snapshot and adds a
 * point to the history, a failed one returns a text, and a stopped one returns nothing. The server
 * is shared by the whole run, so each test that uses it sets its own reply and counts requests
 * from a number taken beforehand.
 */
#include "AwaitTask.h"
#include "CertForge.h"
#include "ConnectionHistory.h"
#include "GraphTexts.h"
#include "MonitorClient.h"
#include "MonitorPoller.h"
#include "ServiceFixture.h"
#include "TaskScope.h"
#include "TestHttpsServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <stop_token>

using namespace std::chrono_literals;
using Reply = TestHttpsServer::Reply;
using Point = ConnectionHistory::Point;
using Clock = ConnectionHistory::Clock;

namespace {

// Compared with the whole request target, query included, when requests are counted.
const QByteArray monitorPath = "/api/connection-inspector?monitor=1";
const QString timedOutText = QStringLiteral(
    "Zeitüberschreitung: Der Bridge Server hat nicht rechtzeitig geantwortet. / Timed out: the "
    "Bridge Server did not answer in time.");
// The 64 in the text is the statusBytes limit set in workerKeepsTheClientsLimits_data; the two
// must change together.
const QString tooLargeText =
    QStringLiteral("Die Antwort des Bridge Servers ist größer als 64 Byte und wurde nicht "
                   "verwendet. / The Bridge Server's reply is larger than 64 bytes and "
                   "was not used.");

// A day after the clock's zero point, so that at(-1) and moments ten minutes before a reading
// still lie after zero.
const Clock::time_point origin = Clock::time_point() + 24h;

// A reading: seconds after `origin`, open connections, new ones per 60 s.
struct Reading {
    double seconds;
    qint64 open;
    qint64 newOpen60s;
};

// Fractions of a second are cut to whole clock ticks. Recorded and expected times both pass
// through here, so they are cut alike and can be compared exactly.
Clock::time_point at(double seconds) {
    return origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

QList<Point> points(const QList<Reading>& readings) {
    QList<Point> out;
    for (const Reading& reading : readings)
        out.append(Point{at(reading.seconds), reading.open, reading.newOpen60s});
    return out;
}

// Only the two counts vary; the peak simply repeats `open`. The result is well over 64 bytes,
// which the size limit test relies on.
QByteArray monitorDocument(qint64 open, qint64 newOpen60s) {
    const QJsonObject document{{"enabled", true},
                               {"logEnabled", false},
                               {"status", "NORMAL"},
                               {"open", open},
                               {"newOpen60s", newOpen60s},
                               {"peakOpen", open},
                               {"totalOpened", 12},
                               {"capturedUtc", "2026-12-30T10:00:00Z"},
                               {"selectedHqPlayerHost", "192.168.1.20"},
                               {"groups", QJsonArray{}},
                               {"connections", QJsonArray{}},
                               {"hqPlayerTargets", QJsonArray{}}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

} // namespace

// Test data columns need these types registered, and the macro has to stand outside the namespace.
Q_DECLARE_METATYPE(QList<Reading>)
Q_DECLARE_METATYPE(TestHttpsServer::Reply)
Q_DECLARE_METATYPE(ReplyLimits)

class TestMonitorPoller : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The file with the issuing certificate, handed to the clients so that they accept the
    // server's.
    QString caPath;
    std::unique_ptr<TestHttpsServer> server;

    int monitorRequests() const {
        int count = 0;
        for (const auto& request : server->requests())
            count += request.target == monitorPath;
        return count;
    }

    // Requests a stop on `source` once the server has seen one more monitor request than now.
    void stopOnNextRequest(std::stop_source& source, QTimer& timer) {
        // Taken at the call, so this must run before the poll starts; otherwise its request would
        // already be counted and the stop would not come.
        const int before = monitorRequests();
        // Captures the source by reference, so source and timer both belong to the calling test.
        // Later ticks may request the stop again, which has no further effect.
        connect(&timer, &QTimer::timeout, this, [this, &source, before] {
            if (monitorRequests() > before)
                source.request_stop();
        });
        timer.start(5);
    }

private slots:
    // Issues a certificate authority and a server certificate from it, saves the former for the
    // clients and starts the server with the latter.
    void initTestCase() {
        const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Bridge CA"));
        CertForge::CertificateRequest request;
        request.commonName = QStringLiteral("Bridge Server");
        // Clients reach the server by its IP address, so the certificate has to name that address
        // and not just a host name.
        request.ipAddresses = {QStringLiteral("127.0.0.1")};
        const CertForge::Issued leaf = CertForge::issue(ca, request);
        caPath = dir.filePath("bridge-ca.cer");
        QFile file(caPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ca.certificateDer);
        // Closed here so that the bytes are on disk before a client reads the file.
        file.close();
        server = std::make_unique<TestHttpsServer>(QSslCertificate(leaf.certificateDer, QSsl::Der),
                                                   QSslKey(leaf.privateKeyPem, QSsl::Ec, QSsl::Pem));
        QVERIFY(server->listen());
    }

    // Readings closer than the spacing share a point, so two feeders or a fast one never push the older
    // minutes out; readings older than ten minutes leave.
    void historyKeepsOnePointPerSpacing_data() {
        QTest::addColumn<QList<Reading>>("readings");
        QTest::addColumn<QList<Reading>>("expected");
        QTest::newRow("two seconds apart") << QList<Reading>{{0, 1, 0}, {2, 2, 1}, {4, 3, 1}}
                                           << QList<Reading>{{0, 1, 0}, {2, 2, 1}, {4, 3, 1}};
        // The reading at 1.5 s replaces the counts of the point at 0 but not its time. The one at
        // 2 s is therefore a full spacing away and gets its own point.
        QTest::newRow("a reading within the spacing updates the last point")
            << QList<Reading>{{0, 1, 0}, {1.5, 4, 2}, {2, 5, 3}} << QList<Reading>{{0, 4, 2}, {2, 5, 3}};
        QTest::newRow("two feeders at the same moments")
            << QList<Reading>{{0, 1, 1}, {0.1, 2, 1}, {2, 3, 1}, {2.2, 4, 1}}
            << QList<Reading>{{0, 2, 1}, {2, 4, 1}};
        // 1.9 joins the point at 0, 2.1 starts a new one, 3.9 is 1.8 s after that and joins it,
        // and 4.2 is 2.1 s after it and starts the third. If joining moved a point's time, 2.1
        // would be swallowed as well.
        QTest::newRow("a second feeder does not hold back the first")
            << QList<Reading>{{0, 1, 0}, {1.9, 2, 0}, {2.1, 3, 0}, {3.9, 4, 0}, {4.2, 5, 0}}
            << QList<Reading>{{0, 2, 0}, {2.1, 4, 0}, {4.2, 5, 0}};
        // At 602 s the window begins at 2 s, so the reading at 0 drops out while the one at 300 s
        // stays.
        QTest::newRow("older than ten minutes leaves")
            << QList<Reading>{{0, 1, 0}, {300, 2, 0}, {600, 3, 0}, {602, 4, 0}}
            << QList<Reading>{{300, 2, 0}, {600, 3, 0}, {602, 4, 0}};
        QTest::newRow("after a long silence only the new reading")
            << QList<Reading>{{0, 1, 0}, {2, 2, 0}, {3600, 9, 4}} << QList<Reading>{{3600, 9, 4}};
    }
    void historyKeepsOnePointPerSpacing() {
        QFETCH(QList<Reading>, readings);
        QFETCH(QList<Reading>, expected);
        ConnectionHistory history;
        for (const Reading& reading : readings)
            history.record(reading.open, reading.newOpen60s, at(reading.seconds));
        // Asks as of the last reading's own time, so the result does not depend on the real clock.
        QCOMPARE(history.recent(at(readings.last().seconds)), points(expected));
    }

    void historyHoldsAtMostTenMinutes_data() {
        QTest::addColumn<double>("step");
        QTest::newRow("a poll every second") << 1.0;
        QTest::newRow("a poll every two seconds") << 2.0;
        // Readings at 0.7 and 1.4 s join the point at 0 and the one at 2.1 s starts the next, so
        // about every third reading makes a point.
        QTest::newRow("a poll every 0.7 seconds") << 0.7;
    }
    void historyHoldsAtMostTenMinutes() {
        QFETCH(double, step);
        ConnectionHistory history;
        double last = 0;
        // Runs for 1500 s, two and a half times the window, so that old points really have to
        // leave.
        for (double seconds = 0; seconds <= 1500; seconds += step) {
            history.record(qint64(seconds), 0, at(seconds));
            last = seconds;
        }
        QVERIFY(history.size() <= ConnectionHistory::capacity);
        const QList<Point> shown = history.recent(at(last));
        // Equal sizes show that outdated points are removed from the history itself and not merely
        // hidden by recent().
        QCOMPARE(shown.size(), history.size());
        // The whole ten minutes are still there, within one spacing.
        QVERIFY(shown.first().at <= at(last) - ConnectionHistory::span + ConnectionHistory::spacing);
        QVERIFY(shown.first().at >= at(last) - ConnectionHistory::span);
        // Holds even when the last reading joined an existing point, because joining takes over
        // the newer counts.
        QCOMPARE(shown.last().open, qint64(last));
    }

    void historyShowsTheTenMinutesBeforeNow() {
        ConnectionHistory history;
        for (int seconds = 0; seconds <= 100; seconds += 2)
            history.record(seconds, 0, at(seconds));
        // Readings at 0, 2, 4 up to 100 s, both ends included, make 51.
        QCOMPARE(history.recent(at(100)).size(), 51);
        // Ten minutes later only the last reading is inside; one earlier than the first shows none of them.
        QCOMPARE(history.recent(at(700)), points({{100, 100, 0}}));
        // The window now begins at 110 s, past the last reading at 100. At 700 s it began exactly
        // at 100, and a reading on that edge still counted.
        QCOMPARE(history.recent(at(710)), QList<Point>());
        // Readings later than the moment asked about are left out too.
        QCOMPARE(history.recent(at(-1)), QList<Point>());
    }

    void graphText_data() {
        QTest::addColumn<QList<Reading>>("readings");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        // The last reading gives the current count, 3, and the highest one gives the peak, 7.
        const QList<Reading> busy{{0, 2, 0}, {2, 7, 3}, {4, 5, 1}, {6, 3, 0}};
        QTest::newRow("English") << busy << "en"
                                 << "Open connections: 3, peak 7 in the last 10 minutes";
        QTest::newRow("German") << busy << "de"
                                << "Offene Verbindungen: 3, Spitze 7 in den letzten 10 Minuten";
        QTest::newRow("latest is the peak") << QList<Reading>{{0, 1, 0}, {2, 4, 0}} << "en"
                                            << "Open connections: 4, peak 4 in the last 10 minutes";
        // Without readings both numbers become a dash, not a 0 that could pass for a measured
        // value.
        QTest::newRow("no readings, English") << QList<Reading>{} << "en"
                                              << "Open connections: –, peak – in the last 10 minutes";
        QTest::newRow("no readings, German") << QList<Reading>{} << "de"
                                             << "Offene Verbindungen: –, Spitze – in den letzten 10 Minuten";
    }
    void graphText() {
        QFETCH(QList<Reading>, readings);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QCOMPARE(connectionGraphText(points(readings), language), text);
    }

    void pollBringsTheDocumentAndFeedsTheHistory() {
        server->setReply(monitorPath, Reply{200, monitorDocument(3, 2), {}, 0, false});
        auto history = std::make_shared<ConnectionHistory>();
        // A reading from a minute ago, far beyond the spacing, so the poll adds a second point
        // instead of updating this one.
        history->record(7, 1, Clock::now() - 60s);
        // With an hour's pause no second poll can fall into the test.
        MonitorPoller poller(BridgeAPI(caPath, server->baseUrl()), 1h, history);
        // The poller feeds the very history it was given, so readings from before it existed stay
        // in view.
        QCOMPARE(poller.sharedHistory(), history);
        std::stop_source source;
        const std::optional<MonitorPoll> poll = TestSupport::awaitTask(poller.next(source.get_token()));
        QVERIFY(poll);
        QVERIFY(poll->snapshot);
        QCOMPARE(poll->snapshot->open, 3);
        QCOMPARE(poll->failure, QString());
        const QList<Point> shown = history->recent();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.first().open, 7);
        QCOMPARE(shown.last().open, 3);
        QCOMPARE(shown.last().newOpen60s, 2);
    }

    void failedPollSaysWhy_data() {
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("failure");
        QTest::newRow("error reply") << false << "HTTP 503 · busy";
        // An empty text here means that some reason must be given, whatever its wording.
        QTest::newRow("nobody listening") << true << QString();
    }
    void failedPollSaysWhy() {
        QFETCH(bool, unreachable);
        QFETCH(QString, failure);
        server->setReply(monitorPath, Reply{503, R"({"error":"busy"})", {}, 0, false});
        MonitorPoller poller(BridgeAPI(caPath, unreachable ? unreachableBaseUrl() : server->baseUrl()), 1h);
        std::stop_source source;
        const std::optional<MonitorPoll> poll = TestSupport::awaitTask(poller.poll(source.get_token()));
        // A failure is still a result: the poll is present and carries the reason instead of a
        // snapshot.
        QVERIFY(poll);
        QVERIFY(!poll->snapshot);
        if (failure.isEmpty())
            QVERIFY(!poll->failure.isEmpty());
        else
            QCOMPARE(poll->failure, failure);
        // A failed poll leaves no point, not even a zero.
        QCOMPARE(poller.history().size(), 0);
    }

    // The pause comes between polls, never before the first, and a stop ends it at once with nothing.
    void pauseFollowsEachPollAndEndsOnStop() {
        server->setReply(monitorPath, Reply{200, monitorDocument(1, 0), {}, 0, false});
        MonitorPoller poller(BridgeAPI(caPath, server->baseUrl()), 1h);
        std::stop_source source;
        const int before = monitorRequests();
        // Returns at once in spite of the hour's pause, because the first poll does not wait.
        QVERIFY(TestSupport::awaitTask(poller.next(source.get_token())));
        QCOMPARE(monitorRequests(), before + 1);
        // Fires while the second call is in its pause; the unchanged request count below shows
        // that no poll was begun after it.
        QTimer::singleShot(100ms, [&source] { source.request_stop(); });
        QVERIFY(!TestSupport::awaitTask(poller.next(source.get_token())));
        QCOMPARE(monitorRequests(), before + 1);
    }

    void answerAfterStopIsDropped() {
        server->setReply(monitorPath, Reply{200, monitorDocument(5, 1), {}, 400, false});
        MonitorPoller poller(BridgeAPI(caPath, server->baseUrl()), 1h);
        std::stop_source source;
        QTimer watch;
        // Set up before the poll, so that the stop comes when the request has reached the server
        // and not earlier.
        stopOnNextRequest(source, watch);
        QVERIFY(!TestSupport::awaitTask(poller.next(source.get_token())));
        // The dropped answer is not recorded either, so a stopped poller leaves the history as it
        // was.
        QCOMPARE(poller.history().size(), 0);
    }

    // The polls run on the poller's own client on a worker thread; the limits of the client it was given
    // hold there too.
    void workerKeepsTheClientsLimits_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<ReplyLimits>("limits");
        QTest::addColumn<QString>("failure");
        ReplyLimits small;
        small.statusBytes = 64;
        ReplyLimits shortDeadline;
        // Short enough to keep the test quick; the reply of that row does not arrive before it.
        shortDeadline.requestDeadline = 300ms;
        QTest::newRow("within the limits")
            << Reply{200, monitorDocument(3, 2), {}, 0, false} << ReplyLimits{} << QString();
        QTest::newRow("reply over the size limit")
            << Reply{200, monitorDocument(3, 2), {}, 0, false} << small << tooLargeText;
        QTest::newRow("no answer by the deadline")
            << Reply{200, {}, {}, 0, true} << shortDeadline << timedOutText;
    }
    void workerKeepsTheClientsLimits() {
        QFETCH(Reply, reply);
        QFETCH(ReplyLimits, limits);
        QFETCH(QString, failure);
        // Turns any warning into a failure, since trouble between the worker and this thread might
        // otherwise show only as a message.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        server->setReply(monitorPath, reply);
        MonitorPoller poller(BridgeAPI(caPath, server->baseUrl(), limits), 1h);
        std::stop_source source;
        const std::optional<MonitorPoll> poll = TestSupport::awaitTask(poller.poll(source.get_token()));
        QVERIFY(poll);
        QCOMPARE(poll->failure, failure);
        // A poll has either a snapshot or a failure text, not both and not neither.
        QCOMPARE(bool(poll->snapshot), failure.isEmpty());
        if (poll->snapshot)
            QCOMPARE(poll->snapshot->open, 3);
    }

    // A stop reaches the request on the worker: it is aborted and its connection closed, well before the
    // client's own time-out of 2.5 s would end it, and nothing warns.
    void stopAbortsTheRequestOnTheWorker() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        server->setReply(monitorPath, Reply{200, {}, {}, 0, true});
        MonitorPoller poller(BridgeAPI(caPath, server->baseUrl()), 1h);
        std::stop_source source;
        QTimer watch;
        stopOnNextRequest(source, watch);
        QVERIFY(!TestSupport::awaitTask(poller.next(source.get_token())));
        // Makes sure there is a connection to close; without it the wait for 0 would prove
        // nothing.
        QVERIFY(server->openConnections() > 0);
        // The 2 s allowed here are less than the client's time-out of 2.5 s, so the time-out
        // cannot be what closed the connection.
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, 2000);
    }

    // A client that goes while its request is under way ends the wait with a cancellation, and its thread.
    void clientGoneWhileWaitingEndsTheWait() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        server->setReply(monitorPath, Reply{200, {}, {}, 0, true});
        // Held by pointer so that the timer can destroy it in the middle of the wait.
        auto client = std::make_unique<MonitorClient>(BridgeAPI(caPath, server->baseUrl()));
        const int before = monitorRequests();
        QTimer watch;
        // Resets the client once the server has seen its request; on later ticks the pointer is
        // already empty and the reset does nothing.
        connect(&watch, &QTimer::timeout, this, [this, &client, before] {
            if (monitorRequests() > before)
                client.reset();
        });
        watch.start(5);
        // No stop is ever requested on it, so the cancellation can come only from the client's
        // end.
        std::stop_source source;
        try {
            TestSupport::awaitTask(client->monitor(source.get_token()));
            QFAIL("the wait ended with a document");
        } catch (const std::exception& error) {
            QVERIFY2(isCancellation(error), error.what());
        }
        // Confirms that the client was gone when the wait ended, so nothing else had cancelled it
        // earlier.
        QVERIFY(!client);
    }
};

QTEST_GUILESS_MAIN(TestMonitorPoller)
#include "test_monitor_poller.moc"
