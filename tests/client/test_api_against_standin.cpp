#include "BridgeAPI.h"
#include "Outcome.h"
#include "StandInProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// The manager's client against the real Bridge Server stand-in process: every operation and endpoint the
// manager uses, as it meets them in use.
class TestApiAgainstStandIn : public QObject {
    Q_OBJECT

    QTemporaryDir dataRoot;
    // Members are destroyed in reverse order: the client first, then the process, and the data
    // directory only after the server that uses it.
    std::unique_ptr<StandInProcess> server;
    std::unique_ptr<BridgeAPI> api;

    QString dataDirectory() const { return dataRoot.filePath("data"); }

    // A failed request leaves here as an exception, so checks that expect a failure use outcomeOf
    // instead.
    InspectorSnapshot snapshotNow() { return TestSupport::awaitTask(api->snapshot()); }

    // Fetches a new snapshot for each try until the condition holds or 20 seconds have passed. The
    // last snapshot is returned either way, so callers have to check the condition again
    // themselves; that makes the failure show up at the check that names it.
    InspectorSnapshot snapshotWhen(const std::function<bool(const InspectorSnapshot&)>& condition) {
        InspectorSnapshot snapshot;
        const bool met = QTest::qWaitFor(
            [&] {
                snapshot = snapshotNow();
                return condition(snapshot);
            },
            20000);
        if (!met)
            qWarning("condition not met within 20 s; the checks that follow say which");
        return snapshot;
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(dataDirectory()));
        QFile config(QDir(dataDirectory()).filePath("config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The address is expected again in advertisedAddressComesFromTheConfigurationFile, so the
        // two have to change together. The file is written before the server starts.
        config.write(R"({"AdvertisedAddress": "192.168.1.20", "other": {"kept": true}})");
        config.close();
        // The simulation runs ten times as fast: no check here depends on how long a phase lasts.
        server = std::make_unique<StandInProcess>(QStringList{QStringLiteral("--pace"), QStringLiteral("10")},
                                                  dataDirectory());
        QVERIFY(server->start());
        // Built only after the start has succeeded, because the port is asked of the running
        // process.
        api = std::make_unique<BridgeAPI>(QDir(dataDirectory()).filePath("bridge-ca.cer"),
                                          QStringLiteral("https://127.0.0.1:") +
                                              QString::number(server->httpsPort()));
    }

    void managerAndMonitorViews() {
        const InspectorSnapshot manager = snapshotNow();
        QVERIFY(manager.manager);
        QVERIFY(!manager.manager->serverInstanceId.isEmpty());
        QVERIFY(!manager.manager->version.isEmpty());
        QVERIFY(acceptsManagerView(manager));

        InspectorSnapshot monitor;
        // The monitor view comes from the same server but has to lack the manager record, which is
        // what tells the two views apart.
        QCOMPARE(outcomeOf(api->monitor(), &monitor).verdict(), QString("ok"));
        QVERIFY(!monitor.manager);
    }

    void countersMoveOverTime() {
        const InspectorSnapshot first = snapshotNow();
        // Compares with a first reading instead of a fixed number, since the counter may already
        // have moved by the time this slot runs.
        const InspectorSnapshot later =
            snapshotWhen([&](const InspectorSnapshot& s) { return s.totalOpened > first.totalOpened; });
        QVERIFY(later.totalOpened > first.totalOpened);
        // Holds in any consistent snapshot: the peak cannot be below the number open now.
        QVERIFY(later.peakOpen >= later.open);
    }

    void advertisedAddressComesFromTheConfigurationFile() {
        std::optional<QString> address;
        QCOMPARE(outcomeOf(api->advertisedAddress(), &address).verdict(), QString("ok"));
        QCOMPARE(address, std::optional<QString>("192.168.1.20"));
    }

    void documents_data() {
        QTest::addColumn<int>("which");
        // The enumerator travels through the data table as an int and is cast back in documents().
        QTest::newRow("diagnostic log") << int(BridgeAPI::Document::diagnosticLog);
        QTest::newRow("ranking log") << int(BridgeAPI::Document::rankingLog);
        QTest::newRow("Roon log") << int(BridgeAPI::Document::roonLog);
        QTest::newRow("raw data") << int(BridgeAPI::Document::rawData);
    }
    void documents() {
        QFETCH(int, which);
        QString text;
        QCOMPARE(outcomeOf(api->document(BridgeAPI::Document(which)), &text).verdict(), QString("ok"));
        // The JSON wrapper is gone: what is left is the document itself.
        QVERIFY(!text.startsWith("{\"text\""));
        // A log may be empty at this point, so only the raw data has to have content.
        if (BridgeAPI::Document(which) == BridgeAPI::Document::rawData)
            QVERIFY(!text.trimmed().isEmpty());
    }

    void settingsAreReflectedInTheNextDocument_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("diagnostic log") << "diagnostic";
        QTest::newRow("ranking log") << "ranking";
        QTest::newRow("Roon log") << "roonLog";
        QTest::newRow("Roon") << "roon";
    }
    void settingsAreReflectedInTheNextDocument() {
        QFETCH(QString, field);
        // Each branch returns a task that has not been awaited; outcomeOf in the loop below waits
        // for it and turns an exception into a verdict.
        const auto change = [&](bool enabled) {
            if (field == "diagnostic")
                return api->setDiagnosticLog(enabled);
            if (field == "ranking")
                return api->setRankingLog(enabled);
            if (field == "roonLog")
                return api->setRoonLog(enabled);
            return api->setRoon(enabled);
        };
        // Has to pair each field name with the setting that the lambda above changes. "roonLog"
        // and "roon" are separate: the first is the log switch, the second the wish to have Roon
        // enabled.
        const auto read = [&](const InspectorSnapshot& s) {
            const RuntimeConfig& config = s.manager->config;
            if (field == "diagnostic")
                return config.logs.diagnostic;
            if (field == "ranking")
                return config.logs.ranking;
            if (field == "roonLog")
                return config.logs.roon;
            return config.roonDesiredEnabled;
        };
        // Going through both values proves a real change whatever the starting state: from false
        // the first step flips it, from true the second does. Each setting is left off afterwards.
        for (const bool wanted : {true, false}) {
            QCOMPARE(outcomeOf(change(wanted)).verdict(), QString("ok"));
            QCOMPARE(read(snapshotNow()), wanted);
        }
    }

    void inspectorSettingsTakeBothKeys() {
        // The two arguments always differ and are swapped in the second call, so a client or
        // server that mixed up the keys, or sent only one, would fail a check.
        QCOMPARE(outcomeOf(api->setInspector(false, true)).verdict(), QString("ok"));
        const InspectorSnapshot snapshot = snapshotNow();
        QCOMPARE(snapshot.enabled, false);
        QCOMPARE(snapshot.logEnabled, true);
        QCOMPARE(outcomeOf(api->setInspector(true, false)).verdict(), QString("ok"));
        const InspectorSnapshot changed = snapshotNow();
        QCOMPARE(changed.enabled, true);
        QCOMPARE(changed.logEnabled, false);
    }

    void languageIsStoredWithARevision() {
        // Reads the starting revision so that the test does not depend on earlier changes; with no
        // stored preference it counts from 0.
        const qint64 before =
            snapshotNow().manager->localePreference.value_or(LocalePreference{{}, 0}).revision;
        QCOMPARE(outcomeOf(api->setLanguage(QStringLiteral("en"))).verdict(), QString("ok"));
        // Storing another language first makes this a change even if "de" was already set. Two
        // changes have to raise the revision by exactly two, for example from 0 to 2.
        QCOMPARE(outcomeOf(api->setLanguage(QStringLiteral("de"))).verdict(), QString("ok"));
        const std::optional<LocalePreference> stored = snapshotNow().manager->localePreference;
        QVERIFY(stored);
        QCOMPARE(stored->locale, std::optional<QString>("de"));
        QCOMPARE(stored->revision, before + 2);
    }

    void discoverAndSelectAnHQPlayer() {
        QCOMPARE(outcomeOf(api->discoverHqPlayers()).verdict(), QString("ok"));
        // Both conditions are needed: a snapshot from before the search begins can also show no
        // active search, and a list of two may still be growing while one runs.
        const InspectorSnapshot found = snapshotWhen([](const InspectorSnapshot& s) {
            return !s.manager->runtime.searchActive && s.manager->hqplayers.size() >= 2;
        });
        QVERIFY(found.manager->hqplayers.size() >= 2);
        // Not every player found has to be reachable, so the first one marked so is selected.
        const auto reachable =
            std::find_if(found.manager->hqplayers.cbegin(), found.manager->hqplayers.cend(),
                         [](const HqPlayerChoice& c) { return c.reachable; });
        QVERIFY(reachable != found.manager->hqplayers.cend());
        const HqPlayerChoice chosen = *reachable;
        QCOMPARE(outcomeOf(api->selectHqPlayer(chosen.id)).verdict(), QString("ok"));
        // The selection may take a while to show, so this waits for some player to become active;
        // whether it is the chosen one is checked afterwards by id.
        const InspectorSnapshot selected = snapshotWhen([](const InspectorSnapshot& s) {
            return std::any_of(s.manager->hqplayers.cbegin(), s.manager->hqplayers.cend(),
                               [](const HqPlayerChoice& c) { return c.active; });
        });
        const auto active =
            std::find_if(selected.manager->hqplayers.cbegin(), selected.manager->hqplayers.cend(),
                         [](const HqPlayerChoice& c) { return c.active; });
        QVERIFY(active != selected.manager->hqplayers.cend());
        QCOMPARE(active->id, chosen.id);

        // An id the server does not know has to come back as its own 404 answer, not as a
        // connection failure.
        const Outcome unknown = outcomeOf(api->selectHqPlayer(QStringLiteral("no-such-player")));
        // A failed QCOMPARE returns from the slot, so managerError is dereferenced only when the
        // kind guarantees that it is set.
        QCOMPARE(unknown.kind, QString("ManagerError"));
        QCOMPARE(unknown.managerError->status(), 404);
        QVERIFY(unknown.text.startsWith("HTTP 404 · "));
        // Something has to follow the prefix, so an answer that carries no explanation fails here.
        QVERIFY(unknown.text.size() > QString("HTTP 404 · ").size());
    }

    void manualHQPlayer() {
        QCOMPARE(outcomeOf(api->addHqPlayer(QStringLiteral("10.0.0.9"))).verdict(), QString("ok"));
        // The added player is recognised by its address alone; it need not be reachable to be
        // listed.
        const InspectorSnapshot snapshot = snapshotWhen([](const InspectorSnapshot& s) {
            return std::any_of(s.manager->hqplayers.cbegin(), s.manager->hqplayers.cend(),
                               [](const HqPlayerChoice& c) { return c.address == "10.0.0.9"; });
        });
        QVERIFY(std::any_of(snapshot.manager->hqplayers.cbegin(), snapshot.manager->hqplayers.cend(),
                            [](const HqPlayerChoice& c) { return c.address == "10.0.0.9"; }));
    }

    // Has to stay behind every slot that uses the shared server, since it ends that process for
    // good.
    void stopEndsTheServer() {
        QCOMPARE(outcomeOf(api->requestStop()).verdict(), QString("ok"));
        QVERIFY(server->waitForExit());
        // The same client now finds nobody listening, which has to surface as a PlatformError.
        QCOMPARE(outcomeOf(api->snapshot()).kind, QString("PlatformError"));
    }

    // A reply that trickles, each byte in time for the transfer time-out, still ends at the request's overall
    // deadline with the time-out text; a reply past its kind's size fails without being used.
    void tricklingAndHugeReplies_data() {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QString>("verdict");
        // At one byte per 100 ms, only about ten bytes arrive within the one-second deadline set
        // below, far too few to complete the reply.
        QTest::newRow("trickling status")
            << QByteArray(R"({"routes":{"/api/bridge-status":{"trickleMs":100}}})")
            << "PlatformError: Zeitüberschreitung: Der Bridge Server hat nicht "
               "rechtzeitig geantwortet. / Timed out: the Bridge Server did not "
               "answer in time.";
        // 1024 spaces repeated 4096 times make 4 MiB, four times the limit of 1 MiB set below.
        QTest::newRow("huge status") << QByteArray(R"({"routes":{"/api/bridge-status":{"body":")" +
                                                   QByteArray(1024, ' ') + R"(","repeat":4096}}})")
                                     << "PlatformError: Die Antwort des Bridge Servers ist größer als 1 MiB "
                                        "und wurde nicht verwendet. / "
                                        "The Bridge Server's reply is larger than 1 MiB and was not used.";
    }
    void tricklingAndHugeReplies() {
        QFETCH(QByteArray, faults);
        QFETCH(QString, verdict);
        QTemporaryDir scratch;
        const QString path = scratch.filePath("faults.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(faults);
        file.close();
        // Given no data directory, so the CA file is looked up through the process's own
        // dataDirectory().
        StandInProcess misbehaving({QStringLiteral("--faults"), path});
        QVERIFY(misbehaving.start());
        ReplyLimits limits;
        // The expected text of the huge reply names 1 MiB, so this limit and that text belong
        // together.
        limits.statusBytes = 1024 * 1024;
        limits.requestDeadline = std::chrono::milliseconds(1000);
        const BridgeAPI client(
            QDir(misbehaving.dataDirectory()).filePath("bridge-ca.cer"),
            QStringLiteral("https://127.0.0.1:") + QString::number(misbehaving.httpsPort()), limits);
        // Both rows tamper with /api/bridge-status, so the call has to be one that reads this
        // route.
        QCOMPARE(outcomeOf(client.advertisedAddress()).verdict(), verdict);
    }

    void misbehavingServer_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expectedKind");
        // An empty text means that only the kind is compared, for failures whose wording is not
        // fixed here.
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("rejected manager view") << QStringList{"--faults", "rejected"} << "ManagerError"
                                               << "Ungültige Bridge-Antwort / Invalid Bridge response";
        QTest::newRow("undecodable manager view") << QStringList{"--faults", "invalid"} << "DecodingError"
                                                  << "";
        QTest::newRow("certificate of another CA")
            << QStringList{"--certificate-mode", "other-ca"} << "PlatformError"
            << "";
        QTest::newRow("certificate naming only a host name")
            << QStringList{"--certificate-mode", "hostname-only"} << "PlatformError"
            << "";
        QTest::newRow("127.0.0.1 only as common name")
            << QStringList{"--certificate-mode", "common-name-only"} << "PlatformError"
            << "";
    }
    void misbehavingServer() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expectedKind);
        QFETCH(QString, expectedText);
        // Declared before the process, so the folder with the fault file is removed only after the
        // process object is gone.
        QTemporaryDir scratch;
        // Fault rows carry a mode, not a path. "rejected" is written to the file as
        // {"managerView": "rejected"}, and the argument is then replaced by the file's path.
        // Certificate rows are passed on unchanged.
        if (arguments.first() == "--faults") {
            const QString path = scratch.filePath("faults.json");
            QFile faults(path);
            QVERIFY(faults.open(QIODevice::WriteOnly));
            faults.write("{\"managerView\": \"" + arguments.last().toUtf8() + "\"}");
            faults.close();
            arguments.last() = path;
        }
        StandInProcess misbehaving(arguments);
        QVERIFY(misbehaving.start());
        const BridgeAPI client(QDir(misbehaving.dataDirectory()).filePath("bridge-ca.cer"),
                               QStringLiteral("https://127.0.0.1:") +
                                   QString::number(misbehaving.httpsPort()));
        const Outcome outcome = outcomeOf(client.snapshot());
        QCOMPARE(outcome.kind, expectedKind);
        if (!expectedText.isEmpty())
            QCOMPARE(outcome.text, expectedText);
    }
};

// Runs the slots under a QCoreApplication, which gives the awaited requests an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestApiAgainstStandIn)
#include "test_api_against_standin.moc"
