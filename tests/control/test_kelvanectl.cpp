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
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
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

// A shell's environment without any display, in a UTF-8 locale that names no language.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("LANG", "C.UTF-8");
    return environment;
}

// What the child's standard output is: a pipe to this test (the default), a pipe nobody reads, the full
// device, or closed.
enum class Output { pipe, closedPipe, full, closed };

Run kelvane(const QStringList& arguments, const QProcessEnvironment& environment = withoutDisplay(),
            Output output = Output::pipe) {
    QProcess process;
    process.setProcessEnvironment(environment);
    int unread[2] = {-1, -1};
    if (output == Output::closedPipe) {
        // The reading end is gone before the child writes: every write of it meets EPIPE.
        if (::pipe(unread) != 0)
            return Run{};
        ::close(unread[0]);
    }
    process.setChildProcessModifier([output, unread] {
        if (output == Output::closedPipe)
            ::dup2(unread[1], STDOUT_FILENO);
        else if (output == Output::full)
            ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        else if (output == Output::closed)
            ::close(STDOUT_FILENO);
    });
    process.start(kelvanectl, arguments);
    Run run;
    const bool ended = process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    if (unread[1] >= 0)
        ::close(unread[1]);
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (!ended)
        run.err += QStringLiteral("\n(kelvanectl did not end by itself)");
    else if (process.exitStatus() != QProcess::NormalExit)
        // As a shell reports it: 128 and the signal's number.
        run.status = 128 + process.exitCode();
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
        QCOMPARE(usage.err,
                 QString("kelvanectl: Unbekannter Befehl „frobnicate“.\nHilfe: kelvanectl --help\n"));
        QCOMPARE(usage.out, QString());

        // No Bridge Server: its status is a status, an action on it a failure.
        const Run status = kelvane({"status"});
        QCOMPARE(status.status, 0);
        QVERIFY2(status.out.startsWith("Bridge Server\n"), qPrintable(status.text()));
        // Nothing is installed in this home yet: the text says so, not only the JSON.
        QVERIFY2(status.out.endsWith("\nDie Bridge ist für diesen Benutzer nicht installiert.\n"),
                 qPrintable(status.text()));
        const Run setting = kelvane({"set", "diagnostic", "on"});
        QCOMPARE(setting.status, 1);
        QVERIFY2(setting.err.startsWith("kelvanectl: Bridge Server ist beendet.\nHinweis: ") ||
                     setting.err.startsWith("kelvanectl: Status konnte nicht aktualisiert werden · "),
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
        const QString shown = QString::fromUtf8(watch.readAllStandardOutput());
        QVERIFY(shown.startsWith("Measured at: –\n"));
        // A pipe is no terminal: no sequence that clears a screen.
        QVERIFY2(!shown.contains("\x1b"), qPrintable(shown));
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
        QVERIFY2(run.out.contains("○\t" + id + "\t"), qPrintable(run.text()));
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
        QVERIFY2(run.err.endsWith("kelvanectl: Bitte eine aktive IPv4-Adresse dieses Macs wählen.\n"
                                  "Hinweis: „kelvanectl address show“ zeigt die aktiven Adressen.\n"),
                 qPrintable(run.text()));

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
        QCOMPARE(run.err, QString("kelvanectl: Bridge Server ist beendet.\n"
                                  "Hinweis: „kelvanectl start“ startet den Bridge Server.\n"));
    }

    // A reader that goes away ends a watch at once, as SIGPIPE ends a program that writes into a pipe.
    void watchEndsWhenTheReaderGoes() {
        if (!privateNetwork)
            QSKIP("the Bridge Server stand-in needs 127.0.0.1:43822 to itself, in a network namespace of its "
                  "own");
        const ExplainOnFailure explain(
            [this] { return agentReport(BuildSettings::LaunchctlPath, installation); });
        writeAgentTemplate(installation, bridgeServer, {"--pace", "10"});
        QCOMPARE(kelvane({"start"}).status, 0);
        awaitStatus([](const QJsonObject& s) { return s["bridge"]["reachable"].toBool(); });

        // A pipe of our own: QProcess keeps its reading end open even after closeReadChannel.
        int fds[2];
        QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        QProcess watch;
        watch.setProcessEnvironment(withoutDisplay());
        watch.setChildProcessModifier([fds] { ::dup2(fds[1], STDOUT_FILENO); });
        watch.start(kelvanectl, {"monitor", "--watch", "--interval", "0.2", "--json"});
        QVERIFY(watch.waitForStarted());
        ::close(fds[1]);
        QByteArray first;
        QDeadlineTimer deadline(60000);
        while (!first.contains('\n') && !deadline.hasExpired()) {
            pollfd readable{fds[0], POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            first.append(chunk, got);
        }
        QVERIFY2(first.startsWith("{") && first.contains("\"report\":{"), first.constData());
        // As `head -1` does: one line read, then the pipe closed.
        ::close(fds[0]);
        QVERIFY2(watch.waitForFinished(60000), "the watch went on writing into a closed pipe");
        QCOMPARE(watch.exitStatus(), QProcess::CrashExit);
        QCOMPARE(watch.exitCode(), SIGPIPE);
        QCOMPARE(watch.readAllStandardError(), QByteArray());
    }

    // On a terminal the watch redraws in place, unless the terminal is dumb.
    void watchRedrawsOnlyOnATerminal_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("redraws");
        QTest::newRow("xterm") << "xterm" << true;
        QTest::newRow("dumb") << "dumb" << false;
    }
    void watchRedrawsOnlyOnATerminal() {
        QFETCH(QString, term);
        QFETCH(bool, redraws);
        if (QStandardPaths::findExecutable("script").isEmpty())
            QSKIP("script(1) is not installed here");
        QProcessEnvironment environment = withoutDisplay();
        environment.insert("TERM", term);
        QProcess terminal;
        terminal.setProcessEnvironment(environment);
        // script(1) gives the command a terminal of its own and copies what it shows to us.
        terminal.start("script",
                       {"-qfec", "'" + kelvanectl + "' monitor --watch --language en", "/dev/null"});
        QVERIFY(terminal.waitForStarted());
        QByteArray shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown += terminal.readAllStandardOutput()).contains("Measured at") ||
                                     terminal.state() != QProcess::Running,
                                 60000);
        terminal.terminate();
        if (!terminal.waitForFinished(30000))
            terminal.kill();
        QVERIFY2(shown.contains("Measured at"), shown.constData());
        QCOMPARE(shown.contains("\x1b[H\x1b[2J"), redraws);
    }

    // Every write is checked: a closed pipe ends quietly, any other failure says so and gives 1.
    void outputThatCannotBeWritten_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        QTest::newRow("closed pipe") << QStringList{"status"} << int(Output::closedPipe) << 128 + SIGPIPE
                                     << "";
        QTest::newRow("closed pipe, help")
            << QStringList{"--help"} << int(Output::closedPipe) << 128 + SIGPIPE << "";
        QTest::newRow("full device")
            << QStringList{"status", "--language", "en"} << int(Output::full) << 1
            << "kelvanectl: the output could not be written: No space is left on the target.\n";
        QTest::newRow("full device, JSON")
            << QStringList{"status", "--json"} << int(Output::full) << 1
            << "kelvanectl: Die Ausgabe konnte nicht geschrieben werden: Auf dem Ziel ist kein Platz mehr.\n";
        // Descriptor 1 is taken by /dev/null read-only before Qt opens anything, so nothing lands in a
        // descriptor of Qt's and the write reports what happened.
        QTest::newRow("closed")
            << QStringList{"status", "--language", "en"} << int(Output::closed) << 1
            << "kelvanectl: the output could not be written: Standard output is closed.\n";
    }
    void outputThatCannotBeWritten() {
        QFETCH(QStringList, arguments);
        QFETCH(int, output);
        QFETCH(int, status);
        QFETCH(QString, err);
        const Run run = kelvane(arguments, withoutDisplay(), Output(output));
        QVERIFY2(run.status == status, qPrintable(run.text()));
        QCOMPARE(run.err, err);
    }

    void languageOfTheEnvironment_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("err");
        const QString english = "kelvanectl: Unknown command “frobnicate”.\nHelp: kelvanectl --help\n";
        const QString german = "kelvanectl: Unbekannter Befehl „frobnicate“.\nHilfe: kelvanectl --help\n";
        QTest::newRow("LANG English") << QStringList{"LANG=en_US.UTF-8"} << "" << english;
        QTest::newRow("LC_ALL over LANG")
            << QStringList{"LANG=en_US.UTF-8", "LC_ALL=de_DE.UTF-8"} << "" << german;
        QTest::newRow("LC_MESSAGES English") << QStringList{"LC_MESSAGES=en_GB.UTF-8"} << "" << english;
        QTest::newRow("French") << QStringList{"LANG=fr_FR.UTF-8"} << "" << german;
        QTest::newRow("stored choice first") << QStringList{"LANG=de_DE.UTF-8"} << "en" << english;
    }
    void languageOfTheEnvironment() {
        QFETCH(QStringList, variables);
        QFETCH(QString, stored);
        QFETCH(QString, err);
        QSettings settings(BuildSettings::ManagerBundleIdentifier, "Kelvane");
        if (stored.isEmpty())
            settings.remove("BridgeManagerLanguage");
        else
            settings.setValue("BridgeManagerLanguage", stored);
        settings.sync();
        QProcessEnvironment environment = withoutDisplay();
        for (const QString& variable : variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        const Run run = kelvane({"frobnicate"}, environment);
        settings.remove("BridgeManagerLanguage");
        settings.sync();
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, err);
    }

    // Outside a UTF-8 locale people's text is ASCII; JSON keeps its UTF-8.
    void asciiOutsideUtf8() {
        QProcessEnvironment environment = withoutDisplay();
        environment.insert("LANG", "C");
        const Run text = kelvane({"status", "--language", "en"}, environment);
        QVERIFY2(text.status == 0, qPrintable(text.text()));
        QVERIFY2(text.out.contains("\n  o Stopped\n") || text.out.contains("\n  * Status unconfirmed\n"),
                 qPrintable(text.out));
        for (const QChar c : text.out + text.err)
            QVERIFY2(c.unicode() < 0x80, qPrintable(text.out));
        const Run json = kelvane({"status", "--json", "--language", "en"}, environment);
        QVERIFY2(json.out.contains("○ Stopped") || json.out.contains("● Status unconfirmed"),
                 qPrintable(json.out));
    }

    // An argument that is not UTF-8 is refused, not passed on with replacement characters.
    void argumentsThatAreNotUtf8() {
        QProcess shell;
        shell.setProcessEnvironment(withoutDisplay());
        shell.start("/bin/sh", {"-c", "exec \"$0\" hqplayer add \"$(printf 'B\\374ro')\"", kelvanectl});
        QVERIFY(shell.waitForFinished(120000));
        QCOMPARE(shell.exitCode(), 2);
        QCOMPARE(
            QString::fromUtf8(shell.readAllStandardError()),
            QString(
                "kelvanectl: Argument 3 ist kein gültiges UTF-8: „B\uFFFDro“\nHilfe: kelvanectl --help\n"));
    }

    // --version, and the completions and man pages the bundle ships, made from the same tables.
    void furniture() {
        const Run version = kelvane({"--version"});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out,
                 "kelvanectl (Tolva Audio Lumaro Bridge Manager) " + BuildSettings::ProductVersion + "\n");
        const QDir resources(QFileInfo(kelvanectl).dir().filePath("../Resources"));
        for (const auto& [shell, file] :
             {std::pair{"bash", "completion/kelvanectl.bash"}, {"zsh", "completion/_kelvanectl"}}) {
            const Run printed = kelvane({"completion", shell});
            QCOMPARE(printed.status, 0);
            QFile shipped(resources.filePath(file));
            QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(shipped.fileName()));
            QCOMPARE(printed.out, QString::fromUtf8(shipped.readAll()));
        }
        for (const char* page : {"man/man1/kelvanectl.1", "man/de/man1/kelvanectl.1"})
            QVERIFY2(QFileInfo(resources.filePath(page)).size() > 0, page);
        QVERIFY(
            QFileInfo(QStringLiteral(TOLVA_SETUP_PAYLOAD_MANAGER "/Contents/Resources/man/man1/kelvanectl.1"))
                .isFile());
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
