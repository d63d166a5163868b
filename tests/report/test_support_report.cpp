// The support report written against a local HTTPS server and a fake launchctl, then read back with
// libarchive: every file of the archive is one the index lists, and nothing else from disk gets in.
#include "../managerstate/StateFixture.h"
#include "ManagerHistory.h"
#include "SupportReport.h"
#include "SupportReportRun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

namespace {

QCoro::Task<Effects> nothingToDo(OperationContext) {
    co_return Effects{};
}

// The archive's files in their order, with their contents; a file that is no readable zip gives none.
QList<ReportPart> readZip(const QString& path) {
    QList<ReportPart> parts;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    if (archive_read_open_filename(zip, QFile::encodeName(path).constData(), 65536) != ARCHIVE_OK) {
        archive_read_free(zip);
        return parts;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
        ReportPart part{QString::fromUtf8(archive_entry_pathname_utf8(entry)), {}};
        char buffer[65536];
        la_ssize_t read = 0;
        while ((read = archive_read_data(zip, buffer, sizeof buffer)) > 0)
            part.content.append(buffer, qsizetype(read));
        parts.append(part);
    }
    archive_read_free(zip);
    return parts;
}

QStringList names(const QList<ReportPart>& parts) {
    QStringList all;
    for (const ReportPart& part : parts)
        all << part.name;
    return all;
}

QByteArray content(const QList<ReportPart>& parts, const QString& name) {
    for (const ReportPart& part : parts)
        if (part.name == name)
            return part.content;
    return {};
}

// The lines of a section of the index ("Contents:" or "Not read:"), without their indent.
QStringList section(const QString& index, const QString& heading) {
    QStringList lines;
    bool inside = false;
    for (const QString& line : index.split(u'\n')) {
        if (line == heading) {
            inside = true;
        } else if (inside && line.startsWith(QLatin1String("  "))) {
            lines << line.mid(2);
        } else if (inside) {
            break;
        }
    }
    return lines;
}

QStringList listedFiles(const QString& index) {
    QStringList files;
    for (const QString& line : section(index, QStringLiteral("Contents:")))
        files << line.section(QStringLiteral(" – "), 0, 0);
    return files;
}

const QByteArray caKeyMarker = "-----BEGIN PRIVATE KEY----- secret of the Bridge CA";

} // namespace

class TestSupportReport : public QObject, StateFixture {
    Q_OBJECT

    QTemporaryDir folder;

    SupportReportSources sources() {
        SupportReportSources made =
            supportReportSources(*state, QStringLiteral("Bridge Server\n  ● Läuft\n"));
        made.language = QStringLiteral("en");
        return made;
    }

    SupportReportOutcome save(const QString& path) {
        return TestSupport::awaitTask(saveSupportReport(sources(), path));
    }

    // An operation that ends with `text` as its done line.
    void showDone(const QString& text) {
        const Outcome outcome = TestSupport::awaitTask(state->run({}, {text, text}, nothingToDo));
        QCOMPARE(outcome.text, text);
    }

    void serveEverything() {
        server->setReply("/api/connection-inspector?monitor=1",
                         Reply{200, managerViewDocument, {}, 0, false});
        server->setReply("/api/diagnostic-log", Reply{200, "diagnostic line\n", {}, 0, false});
        server->setReply("/api/ranking/log", Reply{200, "ranking line\n", {}, 0, false});
        server->setReply("/api/roon/log", Reply{200, "player line ä\n", {}, 0, false});
    }

private slots:
    void initTestCase() { setUpHome("audio.tolva.lumaro-bridge.manager.report-test"); }
    void init() {
        setUpState();
        // Files beside the listed ones that must stay out: the CA's private key and another of the server's.
        writeFile(QDir(home->layout().dataDirectory()).filePath("bridge-ca.key"), caKeyMarker);
        writeFile(QDir(home->layout().dataDirectory()).filePath("favourites.json"), "{\"private\": 1}");
        writeFile(home->layout().configurationFile(), "{\"advertisedAddress\": \"192.168.1.20\"}");
    }
    void cleanup() { tearDownState(); }

    void archiveHoldsExactlyWhatTheIndexLists() {
        serveEverything();
        showDone(QStringLiteral("Bridge Server wurde beendet."));
        const QString path = folder.filePath("full.zip");
        const SupportReportOutcome outcome = save(path);
        QVERIFY2(outcome.written(), qPrintable(outcome.failure.value_or(QString())));
        QVERIFY(outcome.missing.isEmpty());

        const QList<ReportPart> parts = readZip(path);
        QVERIFY(!parts.isEmpty());
        QCOMPARE(parts.first().name, QString("index.txt"));
        const QString index = QString::fromUtf8(parts.first().content);
        QCOMPARE(names(parts).mid(1), listedFiles(index));
        QCOMPARE(section(index, "Not read:"), QStringList{"–"});
        const QStringList all = names(parts);
        QCOMPARE(
            QSet<QString>(all.begin(), all.end()),
            QSet<QString>({"index.txt", "manager-view.json", "status.txt", "monitor-view.json",
                           "connection-monitor.txt", "diagnostic-log.txt", "ranking-log.txt",
                           "player-log.txt", "launchctl-print.txt", "config.json", "manager-history.txt"}));

        QVERIFY(index.contains("Bridge Server: 1.0.0"));
        QVERIFY(index.contains("Qt: " + QString::fromLatin1(qVersion())));
        QVERIFY(index.contains("Operating system: " + QSysInfo::prettyProductName()));
        QVERIFY(index.contains("Created: 2026-12-30T12:00:00Z"));
        // As received, byte for byte, and as shown.
        QCOMPARE(content(parts, "manager-view.json"), managerView());
        QCOMPARE(content(parts, "monitor-view.json"), managerViewDocument);
        QCOMPARE(content(parts, "status.txt"), QByteArray("Bridge Server\n  ● Läuft\n"));
        QVERIFY(content(parts, "connection-monitor.txt").contains("127.0.0.1:4321"));
        QCOMPARE(content(parts, "player-log.txt"), QByteArray("player line ä\n"));
        QCOMPARE(content(parts, "config.json"), QByteArray("{\"advertisedAddress\": \"192.168.1.20\"}"));
        QVERIFY(content(parts, "launchctl-print.txt").contains("pid = 4242"));
        QVERIFY(content(parts, "launchctl-print.txt").contains("print " + BridgeService::target().toUtf8()));
        QVERIFY(content(parts, "manager-history.txt").contains("Bridge Server wurde beendet."));
        for (const ReportPart& part : parts)
            QVERIFY2(!part.content.contains(caKeyMarker) && !part.content.contains("\"private\""),
                     qPrintable(part.name));
    }

    // What could not be read is named in the index, with the error; everything else is still there.
    void silentServerGivesWhatCouldBeRead() {
        // The actions belong to the state: they go first.
        actions.reset();
        state.reset();
        ManagerEnvironment environment = setUpBridge();
        environment.apiBaseUrl = unreachableBaseUrl();
        state = std::make_unique<ManagerState>(environment);
        actions = std::make_unique<ManagerActions>(*state, dialogs);
        state->start();

        const QString path = folder.filePath("partial.zip");
        const SupportReportOutcome outcome = save(path);
        QVERIFY(outcome.written());
        QCOMPARE(outcome.missing.size(), 5);
        const QList<ReportPart> parts = readZip(path);
        const QString index = QString::fromUtf8(content(parts, "index.txt"));
        QCOMPARE(names(parts).mid(1), listedFiles(index));
        QCOMPARE(names(parts), QStringList({"index.txt", "status.txt", "launchctl-print.txt", "config.json",
                                            "manager-history.txt"}));
        const QStringList missing = section(index, "Not read:");
        QCOMPARE(missing, outcome.missing);
        for (const char* what :
             {"Manager view", "Monitor view", "Transaction log", "Ranking Engine log", "Bridge Player log"})
            QVERIFY2(missing.filter(QString::fromLatin1(what)).size() == 1, what);
        QVERIFY(index.contains("Bridge Server: –"));
        QCOMPARE(outcomeText(outcome, "de"),
                 QString("Support-Bericht wurde gesichert; nicht alles war lesbar (siehe index.txt)."));
    }

    void writeErrorLeavesNoFile_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << "no-such-folder/report.zip";
        QTest::newRow("folder is a file") << "plain-file/report.zip";
    }
    void writeErrorLeavesNoFile() {
        QFETCH(QString, path);
        QTemporaryDir target;
        writeFile(target.filePath("plain-file"), "x");
        serveEverything();
        const SupportReportOutcome outcome = save(target.filePath(path));
        QVERIFY(!outcome.written());
        QVERIFY(outcome.failure->contains(target.filePath(path)));
        QVERIFY(!QFileInfo::exists(target.filePath(path)));
        QCOMPARE(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"plain-file"});
        QVERIFY(outcomeText(outcome, "en").startsWith("Support report was not saved: "));
    }

    // An older report at the same place is replaced whole.
    void replacesAnEarlierReport() {
        const QString path = folder.filePath("again.zip");
        writeFile(path, "an older report");
        serveEverything();
        QVERIFY(save(path).written());
        QVERIFY(names(readZip(path)).contains("player-log.txt"));
    }

    void lastPartKeepsTheEnd_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<int>("left");
        QTest::newRow("fits") << QByteArray("abcdef") << 6 << QByteArray("abcdef") << 0;
        QTest::newRow("one byte over") << QByteArray("abcdefg") << 6 << QByteArray("bcdefg") << 1;
        // "ä" is two bytes; a cut inside it moves on to the next whole character.
        QTest::newRow("inside a character") << QByteArray("xä123") << 4 << QByteArray("123") << 3;
        QTest::newRow("on a character") << QByteArray("xä123") << 5 << QByteArray("ä123") << 1;
    }
    void lastPartKeepsTheEnd() {
        QFETCH(QByteArray, text);
        QFETCH(int, limit);
        QFETCH(QByteArray, kept);
        QFETCH(int, left);
        const QByteArray cut = lastPart(text, limit, "en");
        if (left == 0) {
            QCOMPARE(cut, text);
            return;
        }
        QCOMPARE(cut, "[Cut: the first " + QByteArray::number(left) +
                          " bytes are left out; the last 2 MiB follow.]\n" + kept);
    }

    void logsAreCutToTheirLast2MiB() {
        serveEverything();
        const QByteArray log = QByteArray(reportTextLimit, 'a') + "the end\n";
        server->setReply("/api/diagnostic-log", Reply{200, log, {}, 0, false});
        const QString path = folder.filePath("long.zip");
        QVERIFY(save(path).written());
        const QByteArray stored = content(readZip(path), "diagnostic-log.txt");
        QVERIFY(stored.startsWith("[Cut: the first 8 bytes are left out"));
        QVERIFY(stored.endsWith(log.right(reportTextLimit)));
    }

    void defaultNameCarriesTheDate() {
        QCOMPARE(defaultReportName(QDateTime(QDate(2026, 12, 30), QTime(15, 30, 59))),
                 QString("Lumaro-Bridge-Report-2026-12-30-1530.zip"));
    }

    // As the manager's operation: its busy text, then its outcome in the feedback line and the history.
    void runsAsTheStatesOperation_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<int>("colour");
        QTest::newRow("written") << "ok.zip" << true << "Support-Bericht wurde gesichert."
                                 << int(ColourRole::normal);
        QTest::newRow("not written") << "missing/ok.zip" << false
                                     << "Support-Bericht wurde nicht gesichert: " << int(ColourRole::red);
    }
    void runsAsTheStatesOperation() {
        QFETCH(QString, file);
        QFETCH(bool, written);
        QFETCH(QString, feedback);
        QFETCH(int, colour);
        serveEverything();
        std::optional<SupportReportOutcome> learnt;
        QStringList busyTexts;
        connect(state.get(), &ManagerState::changed, this, [&] {
            if (now().busy && now().feedback)
                busyTexts << now().feedback->text;
        });
        const QString path = folder.filePath(file);
        const Outcome outcome = TestSupport::awaitTask(
            runSupportReport(*state, supportReportSources(*state, QString()), path,
                             [&learnt](const SupportReportOutcome& report) { learnt = report; }));
        QCOMPARE(outcome.kind, written ? Outcome::Kind::done : Outcome::Kind::failed);
        QCOMPARE(outcome.text, now().feedback->text);
        QVERIFY(busyTexts.contains("Support-Bericht wird erstellt …"));
        QVERIFY(learnt && learnt->written() == written);
        QVERIFY2(now().feedback->text.startsWith(feedback), qPrintable(now().feedback->text));
        QCOMPARE(int(*now().feedback->colour), colour);
        QCOMPARE(QFileInfo::exists(path), written);
        QCOMPARE(state->history().feedback().back().text, now().feedback->text);
    }

    void historyKeepsTheLatest() {
        ManagerHistory history;
        const QDateTime start(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < ManagerHistory::capacity + 5; ++i)
            history.recordFeedback(start.addSecs(i), QString::number(i));
        QCOMPARE(qsizetype(history.feedback().size()), ManagerHistory::capacity);
        QCOMPARE(history.feedback().front().text, QString("5"));
        QCOMPARE(history.feedback().back().text, QString::number(ManagerHistory::capacity + 4));

        // The same error pass after pass is one entry; after a good pass it is a new one.
        history.recordRefreshError(start, "refused");
        history.recordRefreshError(start.addSecs(2), "refused");
        history.recordRefreshError(start.addSecs(4), "timed out");
        history.refreshSucceeded();
        history.recordRefreshError(start.addSecs(8), "timed out");
        QCOMPARE(history.refreshErrors().size(), size_t(3));
        QCOMPARE(history.refreshErrors().back().time, start.addSecs(8));
        const QString text = history.text("en");
        QVERIFY(text.contains("2026-12-30T12:00:04.000Z  timed out\n"));
        QVERIFY(text.startsWith("Server Manager messages\n"));
    }

    // The state keeps its refresh errors and feedback lines for the report.
    void stateRecordsItsRecentPast() {
        server.reset();
        pass();
        pass();
        QCOMPARE(state->history().refreshErrors().size(), size_t(1));
        QCOMPARE(state->history().refreshErrors().back().text, *now().refreshError);
        showDone(QStringLiteral("shown"));
        QCOMPARE(state->history().feedback().back().text, QString("shown"));
    }
};

QTEST_MAIN(TestSupportReport)
#include "test_support_report.moc"
