// The kelvanectl program itself, started as a user starts it from a shell without a display: its exit
// statuses, its end on Ctrl+C, and the commands against the Bridge Server stand-in run as the launchd agent
// through the launchctl stand-in. The stand-in needs its real port, 127.0.0.1:43822, which this test takes
// in a private network namespace of its own; where that is not permitted, those cases are skipped.
#include "BridgeService.h"
#include "BuildSettings.h"
#include "PrivateNetwork.h"
#include "ProcessReport.h"
#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kelvanectl = QStringLiteral(TOLVA_KELVANECTL);
const QString bridgeServer = QStringLiteral(TOLVA_BRIDGE_SERVER);

bool privateNetwork = false;

struct Run {
    int status = -1;
    QString out;
    QString err;
    QString text() const {
        return QStringLiteral("status %1\n--- stdout\n%2--- stderr\n%3").arg(status).arg(out, err);
    }
};

// A shell's environment without any display.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

Run kelvane(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.start(kelvanectl, arguments);
    Run run;
    const bool ended = process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (!ended)
        run.err += QStringLiteral("\n(kelvanectl did not end by itself)");
    else if (process.exitStatus() != QProcess::NormalExit)
        run.err += QStringLiteral("\n(kelvanectl crashed)");
    else
        run.status = process.exitCode();
    return run;
}

// The record the status document gives for `predicate`, read by `status --json` until it turns up.
template<typename Predicate> QJsonObject awaitStatus(Predicate predicate, int timeoutMs = 60000) {
    QJsonObject printed;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        printed = QJsonDocument::fromJson(kelvane({"status", "--json"}).out.toUtf8()).object();
        if (predicate(printed))
            break;
        QTest::qWait(200);
    }
    return printed;
}

} // namespace

class TestKelvanectl : public QObject {
    Q_OBJECT

    // kelvanectl runs as a program of this home, which the test launcher made fresh.
    const InstallationLayout installation = InstallationLayout(QDir::homePath());

    // Leaves no Bridge Server of this home running; an agent that is not loaded is fine.
    static void unloadAgent() {
        QProcess bootout;
        bootout.start(BuildSettings::LaunchctlPath, {QStringLiteral("bootout"), BridgeService::target()});
        bootout.waitForFinished(60000);
    }

private slots:
    void initTestCase() {
        QVERIFY(QFileInfo(kelvanectl).isExecutable());
        // Shipped in the manager's bundle, next to the manager.
        QVERIFY2(kelvanectl.endsWith("/Tolva Audio Lumaro Bridge Manager.app/Contents/MacOS/kelvanectl"),
                 qPrintable(kelvanectl));
        QVERIFY(QFileInfo(QFileInfo(kelvanectl).dir(), "Kelvane").isExecutable());
        // The setup installs it with the manager.
        QVERIFY(QFileInfo(QStringLiteral(TOLVA_SETUP_PAYLOAD_MANAGER "/Contents/MacOS/kelvanectl"))
                    .isExecutable());
        qInfo("network: %s", privateNetwork ? "private namespace" : "shared, stand-in cases skipped");
    }

    void cleanup() { unloadAgent(); }

    // A plain shell: no display, and no Widgets in the program.
    void runsWithoutDisplay() {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {kelvanectl});
        QVERIFY(ldd.waitForFinished());
        const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
        QVERIFY2(libraries.contains("libQt6Core"), qPrintable(libraries));
        QVERIFY2(!libraries.contains("libQt6Widgets"), qPrintable(libraries));

        const Run help = kelvane({"--help", "--language", "en"});
        QCOMPARE(help.status, 0);
        QVERIFY2(help.out.startsWith("kelvanectl – Tolva Audio Lumaro Bridge without a window"),
                 qPrintable(help.text()));
        QCOMPARE(help.err, QString());
    }

    void exitStatuses() {
        const Run usage = kelvane({"frobnicate"});
        QCOMPARE(usage.status, 2);
        QCOMPARE(usage.err, QString("Unbekannter Befehl „frobnicate“.\nHilfe: kelvanectl --help\n"));
        QCOMPARE(usage.out, QString());

        // No Bridge Server: its status is a status, an action on it a failure.
        const Run status = kelvane({"status"});
        QCOMPARE(status.status, 0);
        QVERIFY2(status.out.startsWith("Bridge Server\n"), qPrintable(status.text()));
        const Run setting = kelvane({"set", "diagnostic", "on"});
        QCOMPARE(setting.status, 1);
        QVERIFY2(setting.err.startsWith("Bridge Server ist beendet.") ||
                     setting.err.startsWith("Status konnte nicht aktualisiert werden · "),
                 qPrintable(setting.text()));
        QCOMPARE(setting.out, QString());
    }

    void watchEndsOnInterrupt() {
        QProcess watch;
        watch.setProcessEnvironment(withoutDisplay());
        watch.start(kelvanectl, {"monitor", "--watch", "--language", "en"});
        QVERIFY(watch.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(watch.bytesAvailable() > 0 || watch.state() != QProcess::Running, 30000);
        QVERIFY(watch.state() == QProcess::Running);
        ::kill(pid_t(watch.processId()), SIGINT);
        QVERIFY(watch.waitForFinished(30000));
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);
        QVERIFY(QString::fromUtf8(watch.readAllStandardOutput()).startsWith("Measured at: –\n"));
    }

    void commandsAgainstTheStandIns() {
        if (!privateNetwork)
            QSKIP("the Bridge Server stand-in needs 127.0.0.1:43822 to itself, in a network namespace of its "
                  "own");
        const ExplainOnFailure explain(
            [this] { return agentReport(BuildSettings::LaunchctlPath, installation); });
        writeAgentTemplate(installation, bridgeServer, {"--pace", "10"});

        Run run = kelvane({"start"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.err, QString("Bridge Server wird gestartet …\n"));
        QCOMPARE(run.out, QString("Startbefehl wurde ausgeführt.\n"));
        QJsonObject printed =
            awaitStatus([](const QJsonObject& s) { return s["bridge"]["reachable"].toBool(); });
        QVERIFY2(std::as_const(printed)["bridge"]["reachable"].toBool(),
                 QJsonDocument(printed).toJson().constData());
        run = kelvane({"status", "--language", "en"});
        QVERIFY2(run.out.startsWith("Bridge Server\n  ● Running / reachable\n"), qPrintable(run.text()));

        // The stand-in's startup search finds two HQPlayers.
        printed =
            awaitStatus([](const QJsonObject& s) { return s["manager"]["hqplayers"].toArray().size() == 2; });
        const QJsonArray players = std::as_const(printed)["manager"]["hqplayers"].toArray();
        QCOMPARE(players.size(), 2);
        run = kelvane({"hqplayer", "list"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.out.count('\n'), 2);
        const QString id = players[1].toObject()["id"].toString();
        QVERIFY2(run.out.contains("○ " + id + "  "), qPrintable(run.text()));
        run = kelvane({"hqplayer", "select", id});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.out, QString("HQPlayer wurde gewechselt.\n"));
        run = kelvane({"hqplayer", "select", "no-such-player"});
        QVERIFY2(run.status == 1, qPrintable(run.text()));

        run = kelvane({"set", "roon", "on"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.out, QString("Einstellung wurde gespeichert.\n"));
        printed = awaitStatus(
            [](const QJsonObject& s) { return s["manager"]["config"]["roonDesiredEnabled"].toBool(); });
        QVERIFY(std::as_const(printed)["manager"]["config"]["roonDesiredEnabled"].toBool());
        run = kelvane({"logs", "diagnostic"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QVERIFY2(!run.out.isEmpty(), qPrintable(run.text()));
        run = kelvane({"monitor"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QVERIFY2(run.out.startsWith("Messzeitpunkt: "), qPrintable(run.text()));

        QCOMPARE(kelvane({"address", "set", "300.1.1.1"}).status, 2);
        run = kelvane({"address", "set", "203.0.113.250"});
        QVERIFY2(run.status == 1, qPrintable(run.text()));
        QVERIFY2(run.err.endsWith("Select an active IPv4 address of this Mac.\n"), qPrintable(run.text()));

        run = kelvane({"restart", "--language", "en"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.err, QString("Stopping Bridge Server …\nStarting Bridge Server …\n"));
        QCOMPARE(run.out, QString("Bridge Server was stopped.\nStart command completed.\n"));
        printed = awaitStatus([](const QJsonObject& s) { return s["bridge"]["reachable"].toBool(); });
        QVERIFY(std::as_const(printed)["bridge"]["reachable"].toBool());

        // Removing a pin restarts the running Bridge Server around the file change, as the dialog does.
        const QString instance = std::as_const(printed)["manager"]["serverInstanceId"].toString();
        writeFile(installation.configurationFile(), R"({"advertisedAddress": "203.0.113.9", "other": true})");
        run = kelvane({"address", "auto"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.err, QString("IPv4-Einstellung wird gespeichert …\n"));
        QCOMPARE(run.out, QString("IPv4-Einstellung wurde gespeichert.\n"));
        QCOMPARE(QJsonDocument::fromJson(fileContent(installation.configurationFile())).object(),
                 QJsonObject({{"other", true}}));
        printed = awaitStatus([&](const QJsonObject& s) {
            return s["bridge"]["reachable"].toBool() &&
                   s["manager"]["serverInstanceId"].toString() != instance;
        });
        QVERIFY2(std::as_const(printed)["manager"]["serverInstanceId"].toString() != instance,
                 QJsonDocument(printed).toJson().constData());

        run = kelvane({"stop"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.out, QString("Bridge Server wurde beendet.\n"));
        run = kelvane({"status"});
        QVERIFY2(run.out.startsWith("Bridge Server\n  ○ Beendet\n"), qPrintable(run.text()));
        run = kelvane({"set", "diagnostic", "on"});
        QVERIFY2(run.status == 1, qPrintable(run.text()));
        QCOMPARE(run.err, QString("Bridge Server ist beendet.\n"));
    }
};

int main(int argc, char** argv) {
    // Before any thread exists: the namespace is the process's, and every program it starts inherits it.
    privateNetwork = TestSupport::enterPrivateNetwork();
    QCoreApplication application(argc, argv);
    TestKelvanectl test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_kelvanectl.moc"
