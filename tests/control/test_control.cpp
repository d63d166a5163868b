// kelvanectl's commands carried out in this process against a local HTTPS server and a fake launchctl, next
// to the manager's own window on the same server: what the command line prints, sends and changes, and
// that it shows what the window shows.
#include "../managerapp/ManagerFixture.h"
#include "ControlProgram.h"
#include "HelpTexts.h"
#include "OperationLock.h"
#include "ReportFormatting.h"

#include <QJsonArray>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// The window's status labels in the order kelvanectl prints them.
QString windowStatusText(const ManagerFixture& fixture, const QString& language) {
    const auto line = [&](const char* name) { return fixture.label(name)->text(); };
    QString text = "Bridge Server\n  " + line("bridgeStatus") + "\n  " + line("bridgeEndpoint") + "\n  " +
                   line("bridgeContact") + "\n" + line("hqpName") + "\n  " + line("hqpStatus") + "\n  " +
                   line("hqpEndpoint") + "\n  " + line("hqpContact") + "\n" + line("roonStatus") + "\n" +
                   (language == "en" ? "Bridge Server IPv4: " : "Bridge-Server IPv4: ") +
                   line("addressText") + "\n";
    if (!fixture.label("discovery")->isHidden())
        text += line("discovery") + "\n";
    return text + "Connection Inspector: " + line("inspectorSummary") + "\n";
}

// Every member the server sent has the same value in `printed`; what it left out is null there.
void compareRecords(const QJsonObject& sent, const QJsonObject& printed, const QString& path = "manager") {
    for (auto it = printed.begin(); it != printed.end(); ++it) {
        const QString where = path + "." + it.key();
        if (!sent.contains(it.key())) {
            QVERIFY2(it.value().isNull(), qPrintable(where + " is not null"));
        } else if (it.value().isObject()) {
            compareRecords(sent[it.key()].toObject(), it.value().toObject(), where);
        } else {
            QVERIFY2(it.value() == sent[it.key()], qPrintable(where + " differs"));
        }
    }
    for (const QString& key : sent.keys())
        QVERIFY2(printed.contains(key), qPrintable(path + "." + key + " is missing"));
}

} // namespace

class TestControl : public QObject, ManagerFixture {
    Q_OBJECT

    ManagerEnvironment controlEnvironment() const { return commandLineEnvironment(); }

    Run control(const QStringList& arguments, bool terminal = false) {
        Run outcome;
        ControlProgram program(controlEnvironment(),
                               {[&](const QString& text) { outcome.out += text; },
                                [&](const QString& text) { outcome.err += text; }, terminal});
        outcome.status = TestSupport::awaitTask(program.run(arguments));
        return outcome;
    }

    void serve(const QByteArray& path, int status, const QByteArray& body) {
        server->setReply(path, Reply{status, body, {}, 0, false});
    }

private slots:
    void initTestCase() { setUpHome("audio.tolva.lumaro-bridge.manager.control-test"); }
    void init() {
        setUpManager();
        launchctl->clearCalls();
    }
    void cleanup() { tearDownManager(); }

    void statusIsWhatTheWindowShows_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("German") << "de" << managerView("de");
        QTest::newRow("English") << "en" << managerView("en");
        QTest::newRow("searching, Roon waiting for authorisation")
            << "de" << managerView("de", 1, [](QJsonObject& m) {
                   QJsonObject runtime = m["runtime"].toObject();
                   runtime["searchActive"] = true;
                   runtime["available"] = false;
                   runtime["healthConnected"] = false;
                   m["runtime"] = runtime;
                   QJsonObject roon = m["roon"].toObject();
                   roon["phase"] = "authorization_required";
                   m["roon"] = roon;
               });
        QTest::newRow("power off, nameless HQPlayer") << "en" << managerView("en", 1, [](QJsonObject& m) {
            QJsonObject power = m["power"].toObject();
            power["state"] = "off";
            m["power"] = power;
            QJsonObject runtime = m["runtime"].toObject();
            runtime["name"] = "";
            runtime["endpoint"] = "";
            m["runtime"] = runtime;
        });
    }
    void statusIsWhatTheWindowShows() {
        QFETCH(QString, language);
        QFETCH(QByteArray, document);
        serve("/api/connection-inspector?manager=1", 200, document);
        pass();
        QCOMPARE(now().language, language);

        const Run text = control({"status"});
        QCOMPARE(text.status, 0);
        QCOMPARE(text.err, QString());
        QCOMPARE(text.out, windowStatusText(*this, language));

        const Run json = control({"status", "--json"});
        QCOMPARE(json.status, 0);
        QJsonParseError error;
        const QJsonObject printed = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject lines = printed["lines"].toObject();
        for (const char* name : {"bridgeEndpoint", "bridgeContact", "addressText", "hqpName", "hqpContact"})
            QCOMPARE(lines[name].toString(), label(name)->text());
        // The window's "–" for no endpoint is null for a script.
        if (label("hqpEndpoint")->text() == "–")
            QVERIFY(lines["hqpEndpoint"].isNull());
        else
            QCOMPARE(lines["hqpEndpoint"].toString(), label("hqpEndpoint")->text());
        for (const char* name : {"bridgeStatus", "hqpStatus", "roonStatus", "inspectorSummary"})
            QCOMPARE(lines[name].toObject()["text"].toString(), label(name)->text());
        QCOMPARE(lines["bridgeStatus"].toObject()["colour"].toString(), QString("green"));
        QCOMPARE(lines["discovery"].isNull(), label("discovery")->isHidden());
        const QJsonObject bridge = printed["bridge"].toObject();
        QCOMPARE(bridge["reachable"].toBool(), true);
        QCOMPARE(bridge["agentState"].toString(), QString("running"));
        QVERIFY(bridge["advertisedAddress"].isNull());
        QVERIFY(bridge["pinnedAddress"].isNull());
        QCOMPARE(printed["language"].toString(), language);
        compareRecords(QJsonDocument::fromJson(document).object()["manager"].toObject(),
                       printed["manager"].toObject());
        QCOMPARE(printed["inspector"].toObject()["open"].toInt(), 2);
    }

    void statusReadsTheAdvertisedAddress() {
        serve("/api/bridge-status", 200, R"({"advertisedAddress": "192.168.1.20"})");
        const Run text = control({"status"});
        QVERIFY(text.out.contains("\n  https://192.168.1.20:43822\n"));
        QVERIFY(text.out.contains("\nBridge-Server IPv4: 192.168.1.20 · automatisch\n"));
        const QJsonObject bridge =
            QJsonDocument::fromJson(control({"status", "--json"}).out.toUtf8()).object()["bridge"].toObject();
        QCOMPARE(bridge["advertisedAddress"].toString(), QString("192.168.1.20"));
        QCOMPARE(bridge["endpoint"].toString(), QString("https://192.168.1.20:43822"));
    }

    // A name or an error text from outside cannot move the cursor or colour the terminal; JSON keeps it.
    void outsideTextCannotSteerTheTerminal() {
        const QString name = QStringLiteral("Studio\x1b[2J\x1b[31m\u009b1m");
        serve("/api/connection-inspector?manager=1", 200, managerView("de", 1, [&](QJsonObject& m) {
                  QJsonObject runtime = m["runtime"].toObject();
                  runtime["name"] = name;
                  m["runtime"] = runtime;
              }));
        const Run text = control({"status"});
        QVERIFY2(text.out.contains(QStringLiteral("\nStudio\uFFFD[2J\uFFFD[31m\uFFFD1m\n")),
                 qPrintable(text.out));
        const QJsonObject printed =
            QJsonDocument::fromJson(control({"status", "--json"}).out.toUtf8()).object();
        QCOMPARE(printed["lines"].toObject()["hqpName"].toString(), name);
    }

    void statusWithoutServer() {
        server.reset();
        const Run text = control({"status"});
        QCOMPARE(text.status, 0);
        QVERIFY2(text.out.startsWith("Bridge Server\n  ● Status unbestätigt\n"), qPrintable(text.out));
        QVERIFY(text.out.contains("\nHQPlayer\n  ○ Status unbestätigt\n"));
        QVERIFY(text.out.contains("Connection Inspector: Status konnte nicht aktualisiert werden · "));

        launchctl->setState("unloaded");
        const Run json = control({"status", "--json", "--language", "en"});
        QCOMPARE(json.status, 0);
        const QJsonObject printed = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(printed["bridge"].toObject()["reachable"].toBool(), false);
        QCOMPARE(printed["bridge"].toObject()["agentState"].toString(), QString("unloaded"));
        const QJsonObject refreshError = printed["bridge"].toObject()["refreshError"].toObject();
        QCOMPARE(refreshError["kind"].toString(), QString("refused"));
        QVERIFY2(
            refreshError["text"].toString().startsWith("Connection refused: no Bridge Server answers at "),
            qPrintable(refreshError["text"].toString()));
        QVERIFY(printed["manager"].isNull());
        QCOMPARE(printed["lines"].toObject()["bridgeStatus"].toObject()["text"].toString(),
                 QString("○ Stopped"));
    }

    // A document that decodes but is not a usable manager view: the window's unconfirmed lines, and no
    // setting is sent on its strength.
    void rejectedDocument() {
        serve("/api/connection-inspector?manager=1", 200, managerView("de", 1, [](QJsonObject& m) {
                  QJsonObject power = m["power"].toObject();
                  power["state"] = "sleeping";
                  m["power"] = power;
              }));
        const QString reason =
            "Status konnte nicht aktualisiert werden · Ungültige Bridge-Antwort / Invalid Bridge response";
        // The command line gives the one language chosen.
        const QString german = "Status konnte nicht aktualisiert werden · Ungültige Bridge-Antwort";
        const Run status = control({"status"});
        QCOMPARE(status.status, 0);
        QVERIFY(status.out.contains("  ● Status unbestätigt\n"));
        QVERIFY(status.out.contains("Connection Inspector: " + reason + "\n"));

        const int before = int(changingRequests().size());
        const Run set = control({"set", "diagnostic", "on"});
        QCOMPARE(set.status, 1);
        QCOMPARE(set.err, "kelvanectl: " + german + "\n");
        QCOMPARE(set.out, QString());
        QCOMPARE(changingRequests().size(), before);
    }

    void settingsSendWhatTheWindowSends_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("diagnostic on")
            << QStringList{"set", "diagnostic", "on"} << QByteArray("/api/diagnostic-log/enabled")
            << QJsonObject{{"enabled", true}};
        QTest::newRow("ranking off") << QStringList{"set", "ranking", "off"}
                                     << QByteArray("/api/ranking/log/enabled")
                                     << QJsonObject{{"enabled", false}};
        QTest::newRow("roon off") << QStringList{"set", "roon", "off"} << QByteArray("/api/roon/settings")
                                  << QJsonObject{{"enabled", false}};
        QTest::newRow("roon log on") << QStringList{"set", "roon-log", "on"}
                                     << QByteArray("/api/roon/log/enabled") << QJsonObject{{"enabled", true}};
        // The inspector's other switch goes as the document shows it: inspector on, its log off.
        QTest::newRow("inspector log on")
            << QStringList{"set", "inspector-log", "on"} << QByteArray("/api/connection-inspector/settings")
            << QJsonObject{{"enabled", true}, {"logEnabled", true}};
        QTest::newRow("inspector off")
            << QStringList{"set", "inspector", "off"} << QByteArray("/api/connection-inspector/settings")
            << QJsonObject{{"enabled", false}, {"logEnabled", false}};
    }
    void settingsSendWhatTheWindowSends() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, path);
        QFETCH(QJsonObject, body);
        const Run outcome = control(arguments);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, QString("Einstellung wurde gespeichert.\n"));
        QCOMPARE(outcome.err, QString());
        const auto sent = requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), body);
    }

    void refusedSettingFails() {
        serve("/api/ranking/log/enabled", 500, R"({"error": "Speicher voll"})");
        const Run outcome = control({"--language", "en", "set", "ranking", "on"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString("kelvanectl: HTTP 500 · Speicher voll\n"));
        QCOMPARE(outcome.out, QString());
    }

    void hqPlayers() {
        Run outcome = control({"hqplayer", "list"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out,
                 QString("○\thq-1\tStudio · 10.0.0.5:4321\n●\thq-2\tDesk · 127.0.0.1:4321 · lokal\n"));

        outcome = control({"hqplayer", "select", "hq-1"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.err, QString("HQPlayer wird geprüft …\n"));
        QCOMPARE(outcome.out, QString("HQPlayer wurde gewechselt.\n"));
        QCOMPARE(requestsTo("/api/hqplayer/select").size(), 1);
        QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/hqplayer/select")[0].body).object(),
                 QJsonObject({{"id", "hq-1"}}));

        // The one in use: nothing to do, as in the window.
        outcome = control({"hqplayer", "select", "hq-2"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out + outcome.err, QString());

        outcome = control({"--language", "en", "hqplayer", "select", "hq-9"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(
            outcome.err,
            QString("kelvanectl: Unknown HQPlayer ID “hq-9”. “kelvanectl hqplayer list” shows the IDs.\n"));
        QCOMPARE(requestsTo("/api/hqplayer/select").size(), 1);

        outcome = control({"hqplayer", "discover"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, QString("HQPlayer-Suche wurde gestartet.\n"));
        QCOMPARE(requestsTo("/api/hqplayers/discover").size(), 1);

        outcome = control({"hqplayer", "add", "  studio.local \n"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, QString("HQPlayer wurde verbunden.\n"));
        QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/config/hqplayer")[0].body).object(),
                 QJsonObject({{"host", "studio.local"}}));
    }

    void discoveryWhileSearching() {
        serve("/api/connection-inspector?manager=1", 200, managerView("en", 1, [](QJsonObject& m) {
                  QJsonObject runtime = m["runtime"].toObject();
                  runtime["searchActive"] = true;
                  m["runtime"] = runtime;
              }));
        const Run outcome = control({"hqplayer", "discover"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString("kelvanectl: HQPlayer discovery is already running.\n"));
        QCOMPARE(requestsTo("/api/hqplayers/discover").size(), 0);
    }

    void startAndStop() {
        launchctl->setState("stopped");
        Run outcome = control({"start"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.err, QString("Bridge Server wird gestartet …\n"));
        QCOMPARE(outcome.out, QString("Startbefehl wurde ausgeführt.\n"));
        QVERIFY(launchctl->calls().contains("kickstart " + BridgeService::target()));

        // Already stopped and silent: the stop needs no request and no command.
        serve("/api/connection-inspector?manager=1", 503, R"({"error": "down"})");
        launchctl->setState("stopped");
        launchctl->clearCalls();
        outcome = control({"--language", "en", "stop"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.err, QString("Stopping Bridge Server …\n"));
        QCOMPARE(outcome.out, QString("Bridge Server was stopped.\n"));
        QVERIFY(!launchctl->calls().join('\n').contains("bootout"));

        launchctl->set("kickstart.status", "5");
        launchctl->set("kickstart.output", "Kickstart failed: 5: Input/output error");
        outcome = control({"restart"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString("Bridge Server wird beendet …\nBridge Server wird gestartet …\n"
                                      "kelvanectl: Kickstart failed: 5: Input/output error\n"));
        QCOMPARE(outcome.out, QString("Bridge Server wurde beendet.\n"));
    }

    // Start and stop say done only once the server answers, or no longer does; else the reason, exit 1.
    void startAndStopAwaitTheServer_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<QString>("agent"); // before, and after the start
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // As when the port is taken: the server ends as soon as it begins.
        QTest::newRow("start, agent ended at once")
            << QStringList{"start"} << false << "stopped" << 1
            << "Bridge Server antwortet nach dem Start nicht · Agent: beendet · HTTP 503 · down\n";
        QTest::newRow("start, agent running but silent")
            << QStringList{"--language", "en", "start", "--wait", "1"} << false << "running" << 1
            << "Bridge Server does not answer after the start · Agent: running · HTTP 503 · down\n";
        QTest::newRow("start without waiting") << QStringList{"start", "--no-wait"} << false << "stopped" << 0
                                               << "Startbefehl wurde ausgeführt.\n";
        // A server started by hand: the agent has nothing to stop, yet something answers.
        QTest::newRow("stop, a server still answers")
            << QStringList{"stop", "--wait", "1"} << true << "stopped" << 1
            << "Bridge Server antwortet nach dem Beenden noch · Agent: beendet\n";
        QTest::newRow("stop without waiting")
            << QStringList{"stop", "--no-wait"} << true << "stopped" << 0 << "Bridge Server wurde beendet.\n";
    }
    void startAndStopAwaitTheServer() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, answering);
        QFETCH(QString, agent);
        QFETCH(int, status);
        QFETCH(QString, said);
        if (!answering)
            serve("/api/connection-inspector?manager=1", 503, R"({"error": "down"})");
        launchctl->setState(agent);
        launchctl->set("kickstart.next", agent);
        const Run outcome = control(arguments);
        QCOMPARE(outcome.status, status);
        QCOMPARE(status == 0 ? outcome.out : outcome.err.section('\n', 1),
                 status == 0 ? said : "kelvanectl: " + said);
        if (status != 0)
            QCOMPARE(outcome.out, QString());
    }

    // The state of the server as an exit status, for scripts; -q prints nothing.
    void isRunning_data() {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("answering") << true << true << false << 0 << "Bridge Server läuft.\n";
        QTest::newRow("answering, quiet") << true << true << true << 0 << "";
        QTest::newRow("silent") << false << true << false << 3 << "Bridge Server läuft nicht.\n";
        QTest::newRow("silent, quiet") << false << true << true << 3 << "";
        QTest::newRow("not installed")
            << false << false << false << 4 << "Die Bridge ist nicht installiert.\n";
        QTest::newRow("answering without an installation") << true << false << true << 0 << "";
    }
    void isRunning() {
        QFETCH(bool, answering);
        QFETCH(bool, installed);
        QFETCH(bool, quiet);
        QFETCH(int, status);
        QFETCH(QString, said);
        if (!answering)
            serve("/api/connection-inspector?manager=1", 503, R"({"error": "down"})");
        if (!installed)
            QFile::remove(home->layout().agentTemplate());
        const Run outcome = control(quiet ? QStringList{"-q", "is-running"} : QStringList{"is-running"});
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.out, said);
        QCOMPARE(outcome.err, QString());
        QCOMPARE(changingRequests().size(), 0);
    }

    void quietKeepsOnlyErrors() {
        Run outcome = control({"--quiet", "hqplayer", "select", "hq-1"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out + outcome.err, QString());
        QCOMPARE(requestsTo("/api/hqplayer/select").size(), 1);
        serve("/api/ranking/log/enabled", 500, R"({"error": "Speicher voll"})");
        outcome = control({"set", "ranking", "on", "-q"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString("kelvanectl: HTTP 500 · Speicher voll\n"));
        QCOMPARE(outcome.out, QString());
    }

    // While another window or kelvanectl holds the operation lock, every changing command is refused with
    // nothing sent, and the window shows its controls disabled; reading commands go on.
    void anOperationElsewhereRefuses() {
        std::optional<OperationLock> elsewhere = OperationLock::tryTake(home->layout().operationLock());
        QVERIFY(elsewhere);
        const qsizetype changing = changingRequests().size();
        const QString refused =
            "kelvanectl: Gerade läuft eine andere Aktion im Manager-Fenster oder in kelvanectl. Bitte "
            "danach erneut versuchen.\n";
        for (const QStringList& arguments : {QStringList{"set", "diagnostic", "on"},
                                             {"stop"},
                                             {"hqplayer", "discover"},
                                             {"autostart", "on"}}) {
            const Run outcome = control(arguments);
            QCOMPARE(outcome.status, 1);
            QCOMPARE(outcome.err, refused);
            QCOMPARE(outcome.out, QString());
        }
        QCOMPARE(changingRequests().size(), changing);
        QVERIFY(!QFileInfo::exists(home->layout().autostartPropertyList()));
        QCOMPARE(control({"status"}).status, 0);

        pass();
        QVERIFY(!window()->control(Action::stop)->isEnabled());
        QVERIFY(!window()->control(Action::diagnostic)->isEnabled());
        elsewhere.reset();
        pass();
        QVERIFY(window()->control(Action::stop)->isEnabled());
        QCOMPARE(control({"set", "diagnostic", "on"}).status, 0);
    }

    void notInstalled() {
        QFile::remove(home->layout().agentTemplate());
        for (const QStringList& arguments :
             {QStringList{"start"}, {"stop"}, {"restart"}, {"autostart", "on"}, {"address", "auto"}}) {
            launchctl->clearCalls();
            const Run outcome = control(arguments);
            QCOMPARE(outcome.status, 1);
            QCOMPARE(outcome.err,
                     QString("kelvanectl: Die Bridge ist für diesen Benutzer nicht installiert.\n"
                             "Hinweis: Tolva Audio Lumaro Bridge Setup installiert sie.\n"));
            for (const QString& call : launchctl->calls())
                QVERIFY2(call.startsWith("print "), qPrintable(call));
        }
        QVERIFY(!QFileInfo::exists(home->layout().autostartPropertyList()));
    }

    void autostart() {
        Run outcome = control({"autostart", "on"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, QString("Der Server startet bei der macOS-Anmeldung.\n"));
        QCOMPARE(fileContent(home->layout().autostartPropertyList()),
                 fileContent(home->layout().agentTemplate()));
        outcome = control({"--language", "en", "autostart", "off"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, QString("Autostart has been disabled.\n"));
        QVERIFY(!QFileInfo::exists(home->layout().autostartPropertyList()));
    }

    void address() {
        writeFile(home->layout().configurationFile(), R"({"advertisedAddress": "192.0.2.1", "keep": 1})");
        launchctl->setState("stopped");
        const QStringList active = BridgeService::availableIPv4();
        Run outcome = control({"address", "show"});
        QCOMPARE(outcome.status, 0);
        QString expected = "Bridge-Server IPv4: 192.0.2.1\n● Automatisch\n";
        for (const QString& address : active)
            expected += "○ " + address + "\n";
        QCOMPARE(outcome.out, expected);

        // An address this machine does not have: refused before anything is touched.
        const QByteArray configuration = fileContent(home->layout().configurationFile());
        QString inactive;
        for (const QString candidate : {"198.51.100.7", "203.0.113.9", "192.0.2.77"})
            if (!active.contains(candidate) && inactive.isEmpty())
                inactive = candidate;
        outcome = control({"address", "set", inactive});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(
            outcome.err,
            QString("IPv4-Einstellung wird gespeichert …\nkelvanectl: Bitte eine aktive IPv4-Adresse dieses "
                    "Macs wählen.\nHinweis: „kelvanectl address show“ zeigt die aktiven Adressen.\n"));
        QCOMPARE(fileContent(home->layout().configurationFile()), configuration);
        QVERIFY(!launchctl->calls().join('\n').contains("bootout"));

        outcome = control({"address", "auto"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, QString("IPv4-Einstellung wurde gespeichert.\n"));
        QCOMPARE(QJsonDocument::fromJson(fileContent(home->layout().configurationFile())).object(),
                 QJsonObject({{"keep", 1}}));
        QCOMPARE(launchctl->calls().filter("kickstart").size(), 0);

        // Unchanged: nothing to save, as in the dialog.
        outcome = control({"address", "auto"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out + outcome.err, QString());

        if (active.isEmpty())
            QSKIP("this machine has no active IPv4 address to pin");
        outcome = control({"address", "set", active.first()});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(BridgeService(home->layout()).pinnedIPv4(), std::optional<QString>(active.first()));
    }

    void documents_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("printed");
        QTest::newRow("diagnostic") << QStringList{"logs", "diagnostic"} << QByteArray("/api/diagnostic-log")
                                    << QByteArray(R"({"text": "eins\nzwei · drei"})") << "eins\nzwei · drei";
        QTest::newRow("ranking") << QStringList{"logs", "ranking"} << QByteArray("/api/ranking/log")
                                 << QByteArray(R"({"text": ""})") << "";
        QTest::newRow("roon, plain text") << QStringList{"logs", "roon"} << QByteArray("/api/roon/log")
                                          << QByteArray("not json\n") << "not json\n";
        QTest::newRow("raw") << QStringList{"logs", "raw"} << QByteArray("/api/admin/raw-data")
                             << QByteArray("{\"text\": \"{\\n  \\\"a\\\": 1\\n}\"}") << "{\n  \"a\": 1\n}";
    }
    void documents() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, printed);
        serve(path, 200, body);
        const Run outcome = control(arguments);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, printed);
        QCOMPARE(outcome.err, QString());
    }

    void documentFailures() {
        serve("/api/diagnostic-log", 404, R"({"error": "Kein Log"})");
        Run outcome = control({"logs", "diagnostic"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString("kelvanectl: HTTP 404 · Kein Log\n"));
        QCOMPARE(outcome.out, QString());

        server.reset();
        outcome = control({"logs", "raw"});
        QCOMPARE(outcome.status, 1);
        QVERIFY(!outcome.err.isEmpty());
        QCOMPARE(outcome.out, QString());
    }

    // The window's report, also with a silent server; a file that cannot be written is a failure.
    void supportReport_data() {
        QTest::addColumn<bool>("serverAnswers");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::newRow("server answers") << true << "report.zip" << 0;
        QTest::newRow("silent server") << false << "report.zip" << 0;
        QTest::newRow("long option") << true << "--output" << 0;
        QTest::newRow("default name") << true << "" << 0;
        QTest::newRow("no such folder") << true << "missing/report.zip" << 1;
    }
    void supportReport() {
        QFETCH(bool, serverAnswers);
        QFETCH(QString, file);
        QFETCH(int, status);
        if (serverAnswers) {
            serve("/api/connection-inspector?monitor=1", 200, managerViewDocument);
            for (const QByteArray log : {"/api/diagnostic-log", "/api/ranking/log", "/api/roon/log"})
                serve(log, 200, R"({"text": "line"})");
        } else {
            server.reset();
        }
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        QStringList arguments{"--language", "en", "report"};
        if (file == "--output")
            arguments << "--output"
                      << "long.zip";
        else if (!file.isEmpty())
            arguments << "-o" << file;
        const Run outcome = control(arguments);
        QDir::setCurrent(previous);
        QCOMPARE(outcome.status, status);
        const QStringList written = QDir(folder.path()).entryList(QDir::Files);
        if (status != 0) {
            QVERIFY(written.isEmpty());
            QVERIFY2(outcome.err.contains("Support report was not saved: "), qPrintable(outcome.err));
            QCOMPARE(outcome.out, QString());
            return;
        }
        QCOMPARE(written.size(), 1);
        if (file.isEmpty())
            QVERIFY(written.first().startsWith("Lumaro-Bridge-Report-"));
        const QString path = QDir(folder.path()).filePath(written.first());
        QVERIFY(outcome.out.endsWith(path + "\n"));
        QVERIFY(outcome.err.startsWith("Creating support report …\n"));
        QCOMPARE(outcome.out.startsWith("Support report was saved; not everything"), !serverAnswers);
        // A silent server: each part it did not give is named on standard error.
        QCOMPARE(outcome.err.count("\n"), serverAnswers ? 1 : 6);
    }

    void monitorReport() {
        serve("/api/connection-inspector?monitor=1", 200, managerViewDocument);
        const InspectorSnapshot snapshot = decodeInspectorSnapshot(managerViewDocument);
        Run outcome = control({"--language", "en", "monitor"});
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.out, measuredText(snapshot.capturedUtc, "en") + "\n" + summaryText(snapshot, "en") +
                                  "\n\n" + formatConnections(snapshot, "en") + "\n");

        serve("/api/connection-inspector?monitor=1", 503, R"({"error": "busy"})");
        outcome = control({"monitor"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString("kelvanectl: Status nicht verfügbar · HTTP 503 · busy\n"));
    }

    // Redrawn only when the report changed; an interrupt ends it with 0.
    void watchRedrawsChangesOnly() {
        serve("/api/connection-inspector?monitor=1", 200, managerViewDocument);
        QString out;
        ControlProgram program(controlEnvironment(),
                               {[&](const QString& text) { out += text; }, [](const QString&) {}, true},
                               std::chrono::milliseconds(20));
        QCoro::Task<int> running = program.run({"monitor", "--watch"});
        const auto polls = [&] { return requestsTo("/api/connection-inspector?monitor=1").size(); };
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 4, 30000);
        QCOMPARE(out.count("\x1b[H\x1b[2J"), 1);

        serve("/api/connection-inspector?monitor=1", 500, "<p>down</p>");
        QTRY_COMPARE_WITH_TIMEOUT(out.count("\x1b[H\x1b[2J"), 2, 30000);
        QVERIFY(out.endsWith("Status nicht verfügbar · HTTP 500 · <p>down</p>\n\n" +
                             formatConnections(decodeInspectorSnapshot(managerViewDocument), "de") + "\n"));
        program.interrupt();
        QCOMPARE(TestSupport::awaitTask(std::move(running)), 0);
    }

    void languageOverride() {
        const Run english = control({"status", "--language", "en"});
        QCOMPARE(english.status, 0);
        QVERIFY2(english.out.startsWith("Bridge Server\n  ● Running / reachable\n"), qPrintable(english.out));
        const Run done = control({"set", "diagnostic", "on", "--language", "en"});
        QCOMPARE(done.out, QString("Preference was saved.\n"));

        settings.setLanguage("en");
        QCOMPARE(control({"frobnicate"}).err,
                 QString("kelvanectl: Unknown command “frobnicate”.\nHelp: kelvanectl --help\n"));
        QCOMPARE(control({"--language", "de", "frobnicate"}).err,
                 QString("kelvanectl: Unbekannter Befehl „frobnicate“.\nHilfe: kelvanectl --help\n"));
    }

    // Nothing is sent, run or written for a line that is not understood.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << QStringList{} << "Kein Befehl angegeben.\nHilfe: kelvanectl --help\n";
        QTest::newRow("unknown command")
            << QStringList{"begin"} << "Unbekannter Befehl „begin“.\nHilfe: kelvanectl --help\n";
        QTest::newRow("unknown option") << QStringList{"status", "--all"}
                                        << "Unbekannte Option „--all“.\nHilfe: kelvanectl status --help\n";
        QTest::newRow("unknown option of an unknown command")
            << QStringList{"begin", "--all"} << "Unbekannte Option „--all“.\nHilfe: kelvanectl --help\n";
        QTest::newRow("second language wrong")
            << QStringList{"--language", "de", "stop", "--language", "EN"}
            << "„--language“ erwartet de oder en.\nHilfe: kelvanectl --help\n";
        QTest::newRow("json elsewhere") << QStringList{"stop", "--json"}
                                        << "„--json“ gilt nur für „status, monitor, hqplayer list, address "
                                           "show“.\nHilfe: kelvanectl stop --help\n";
        QTest::newRow("watch elsewhere")
            << QStringList{"status", "--watch"}
            << "„--watch“ gilt nur für „monitor“.\nHilfe: kelvanectl status --help\n";
        QTest::newRow("bad language") << QStringList{"--language", "fr", "stop"}
                                      << "„--language“ erwartet de oder en.\nHilfe: kelvanectl --help\n";
        QTest::newRow("language without value")
            << QStringList{"stop", "--language"}
            << "„--language“ erwartet de oder en.\nHilfe: kelvanectl --help\n";
        QTest::newRow("extra word")
            << QStringList{"stop", "now"}
            << "Zu viele Argumente für „stop“: „now“\nHilfe: kelvanectl stop --help\n";
        QTest::newRow("unknown log") << QStringList{"logs", "kernel"}
                                     << "„logs“ erwartet diagnostic, ranking, roon oder raw.\n"
                                        "Hilfe: kelvanectl logs --help\n";
        QTest::newRow("setting without value") << QStringList{"set", "roon"}
                                               << "„set“ erwartet diagnostic, ranking, roon, roon-log, "
                                                  "inspector oder inspector-log, dann on oder "
                                                  "off.\nHilfe: kelvanectl set --help\n";
        QTest::newRow("setting yes") << QStringList{"set", "roon", "yes"}
                                     << "„set“ erwartet diagnostic, ranking, roon, roon-log, inspector oder "
                                        "inspector-log, dann on oder off.\nHilfe: kelvanectl set --help\n";
        QTest::newRow("autostart maybe")
            << QStringList{"autostart", "maybe"}
            << "„autostart“ erwartet on oder off.\nHilfe: kelvanectl autostart --help\n";
        QTest::newRow("hqplayer alone") << QStringList{"hqplayer"}
                                        << "„hqplayer“ erwartet list, select ID, discover oder add "
                                           "HOST.\nHilfe: kelvanectl hqplayer --help\n";
        QTest::newRow("select without id")
            << QStringList{"hqplayer", "select"}
            << "„hqplayer select“ erwartet die ID eines HQPlayers aus „hqplayer list“.\n"
               "Hilfe: kelvanectl hqplayer --help\n";
        QTest::newRow("add blanks")
            << QStringList{"hqplayer", "add", " \t"}
            << "„hqplayer add“ erwartet die IP-Adresse oder den Hostnamen des HQPlayers.\n"
               "Hilfe: kelvanectl hqplayer --help\n";
        QTest::newRow("address nowhere") << QStringList{"address", "set"}
                                         << "„address set“ erwartet eine IPv4-Adresse wie "
                                            "192.168.1.20.\nHilfe: kelvanectl address --help\n";
        for (const char* bad : {"300.1.2.3", "10.1", "192.168.1.20 ", "fe80::1", "host.local", "1.2.3.4.5"})
            QTest::newRow(qPrintable(QString("address %1").arg(bad)))
                << QStringList{"address", "set", bad}
                << QString(
                       "„%1“ ist keine IPv4-Adresse wie 192.168.1.20.\nHilfe: kelvanectl address --help\n")
                       .arg(bad);
        QTest::newRow("address twice") << QStringList{"address", "set", "10.0.0.1", "10.0.0.2"}
                                       << "Zu viele Argumente für „address“: „10.0.0.2“\n"
                                          "Hilfe: kelvanectl address --help\n";
        QTest::newRow("wait without seconds")
            << QStringList{"start", "--wait"}
            << "„--wait“ erwartet eine Anzahl Sekunden (0 bis 86400).\nHilfe: kelvanectl start --help\n";
        QTest::newRow("wait for a while")
            << QStringList{"stop", "--wait", "soon"}
            << "„--wait“ erwartet eine Anzahl Sekunden (0 bis 86400).\nHilfe: kelvanectl stop --help\n";
        QTest::newRow("wait elsewhere") << QStringList{"status", "--no-wait"}
                                        << "„--no-wait“ gilt nur für „start, stop, restart“.\nHilfe: "
                                           "kelvanectl status --help\n";
        QTest::newRow("wait and no wait")
            << QStringList{"restart", "--wait", "3", "--no-wait"}
            << "„--wait“ und „--no-wait“ schließen einander aus.\nHilfe: kelvanectl restart --help\n";
        QTest::newRow("is-running with a word")
            << QStringList{"is-running", "now"}
            << "Zu viele Argumente für „is-running“: „now“\nHilfe: kelvanectl is-running --help\n";
        QTest::newRow("output elsewhere") << QStringList{"status", "-o", "x.zip"}
                                          << "„-o“ gilt nur für „report“.\nHilfe: kelvanectl status --help\n";
        QTest::newRow("output without file")
            << QStringList{"report", "-o"}
            << "„-o“ erwartet den Namen der Datei.\nHilfe: kelvanectl report --help\n";
        QTest::newRow("report with a word") << QStringList{"report", "now.zip"}
                                            << "Zu viele Argumente für „report“: „now.zip“\n"
                                               "Hilfe: kelvanectl report --help\n";
        QTest::newRow("help for nothing")
            << QStringList{"help", "begin"} << "Unbekannter Befehl „begin“.\nHilfe: kelvanectl --help\n";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        writeFile(home->layout().configurationFile(), R"({"advertisedAddress": "192.0.2.1"})");
        const qsizetype requests = server->requests().size();
        const Run outcome = control(arguments);
        QCOMPARE(outcome.status, 2);
        QCOMPARE(outcome.err, "kelvanectl: " + message);
        QCOMPARE(outcome.out, QString());
        QCOMPARE(server->requests().size(), requests);
        QCOMPARE(launchctl->calls(), QStringList());
        QCOMPARE(BridgeService(home->layout()).pinnedIPv4(), std::optional<QString>("192.0.2.1"));
    }

    void help_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("topic");
        QTest::newRow("program") << QStringList{"--help"} << "";
        QTest::newRow("short") << QStringList{"-h"} << "";
        QTest::newRow("help word") << QStringList{"help"} << "";
        QTest::newRow("command") << QStringList{"set", "--help"} << "set";
        QTest::newRow("help word and command") << QStringList{"help", "address"} << "address";
        QTest::newRow("despite a mistake") << QStringList{"logs", "kernel", "-h", "--colour"} << "logs";
    }
    void help() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, topic);
        const qsizetype requests = server->requests().size();
        for (const QString language : {"de", "en"}) {
            const Run outcome = control(arguments + QStringList{"--language", language});
            QCOMPARE(outcome.status, 0);
            QCOMPARE(outcome.out, helpText(topic, language));
            QCOMPARE(outcome.err, QString());
        }
        QCOMPARE(server->requests().size(), requests);
        QCOMPARE(launchctl->calls(), QStringList());
    }

    // Every command has help of its own in both languages, and the program's help names each of them.
    void everyCommandHasHelp() {
        for (const QString language : {"de", "en"}) {
            const QString program = helpText("", language);
            for (const QString& word : commandWords()) {
                const QString own = helpText(word, language);
                QVERIFY2(own != program, qPrintable(word));
                QVERIFY(
                    own.startsWith((language == "en" ? "Usage: kelvanectl " : "Aufruf: kelvanectl ") + word));
                QVERIFY2(program.contains("\n  " + word), qPrintable(word));
            }
        }
        QVERIFY(helpText("set", "de") != helpText("set", "en"));
    }
};

QTEST_MAIN(TestControl)
#include "test_control.moc"
