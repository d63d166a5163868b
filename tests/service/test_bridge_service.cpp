#include "AgentState.h"
#include "AwaitTask.h"
#include "BridgeAPI.h"
#include "BridgeService.h"
#include "CommandRunner.h"
#include "Failure.h"
#include "ManagerError.h"
#include "ProcessReport.h"
#include "ServiceFixture.h"
#include "TaskScope.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stop_token>

#include <signal.h>

using State = BridgeService::State;
// Lets the enum be a table column. Like other specialisations of a Qt template, it has to stand at
// global scope.
Q_DECLARE_METATYPE(BridgeService::State)

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time.
const QString realLaunchctl = QStringLiteral(TOLVA_LAUNCHCTL_STANDIN);
// Where a test counts probes rather than seconds, the probes follow each other faster than in the manager.
constexpr std::chrono::milliseconds quickProbes{20};
// The program that the agent template starts in the tests with a real process; setAutostart only
// writes its path into a template.
const QString bridgeServer = QStringLiteral(TOLVA_BRIDGE_SERVER_STANDIN);

// This and the next three helpers build the lines expected from FakeLaunchctl::calls(), with the
// arguments joined by single blanks. The target contains the user's number, so the lines cannot be
// fixed text.
QString print() {
    return QStringLiteral("print ") + BridgeService::target();
}
QString bootout() {
    return QStringLiteral("bootout ") + BridgeService::target();
}
// There is no -k here: without it, launchctl leaves a process that already runs alone.
QString kickstart() {
    return QStringLiteral("kickstart ") + BridgeService::target();
}
// Bootstrap names the domain and the property list, not the service target, since the service is
// not loaded yet.
QString bootstrap(const InstallationLayout& layout) {
    return QStringLiteral("bootstrap ") + BridgeService::domain() + u' ' + layout.agentTemplate();
}

// Waits for the server's ready file and returns its HTTPS port.
std::optional<int> readyPort(const QString& readyFile) {
    // A generous limit for a slow machine; the loop returns as soon as the port is there, so it
    // costs nothing in a normal run.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Reads the file afresh in each round and takes the first matching line. For https=43822,
        // mid(6) cuts off the six characters of the prefix and leaves 43822.
        for (const QString& line : QString::fromUtf8(fileContent(readyFile)).split(u'\n'))
            if (line.startsWith(QStringLiteral("https=")))
                return line.mid(6).toInt();
        // qWait keeps the event loop running between rounds, which a plain sleep would block.
        QTest::qWait(50);
    }
    return std::nullopt;
}

// Drops the state that the probe returns, so that this has the same task type as start and stop
// and can share one conditional expression with them. The service is taken by value, so the
// coroutine's frame holds its own copy.
QCoro::Task<void> probeOnly(BridgeService service, std::stop_token cancellation) {
    co_await service.state(std::move(cancellation));
}

// Unloads whatever a test left loaded in its home while that is still in place; declare it after the home.
struct UnloadAtExit {
    // A reference, so the home must still exist when the destructor runs. Locals are destroyed in
    // reverse order, which a declaration after the home makes use of.
    const TemporaryHome& home;
    // Also runs when a failed check returns early from the test, so a server does not stay behind.
    // The command's result is not looked at.
    ~UnloadAtExit() {
        TestSupport::awaitTask(runCommand(realLaunchctl, {QStringLiteral("bootout"), BridgeService::target()},
                                          home.environment()));
    }
};

} // namespace

// There are no data members: a test builds the home, launchctl and service it needs as locals, so
// the tests can run alone or in any order.
class BridgeServiceTest : public QObject {
    Q_OBJECT

private slots:
    // The status is the exit code of launchctl print and the output its text. With status 0 the
    // state depends on finding a positive pid; with another status the code and the message decide
    // between unloaded and unknown.
    void stateFromProbe_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<State>("state");
        // The leading tab and the blanks around the equals sign are trimmed before key and value
        // are compared.
        QTest::newRow("pid line with tab and blanks")
            << 0 << "x = {\n\tstate = running\n\tpid = 123\n}" << State::running;
        QTest::newRow("pid with plus sign") << 0 << "pid=+7" << State::running;
        // Zero is a number but not a process, so the pid has to be greater than zero.
        QTest::newRow("pid zero") << 0 << "\tpid = 0" << State::stopped;
        QTest::newRow("pid negative") << 0 << "pid = -4" << State::stopped;
        QTest::newRow("pid without value") << 0 << "\tpid =" << State::stopped;
        // What follows the key has to be a single number; 12 = 3 is not one, and the 12 is not
        // picked out of it.
        QTest::newRow("second equals sign") << 0 << "pid = 12 = 3" << State::stopped;
        // This is 2^63, one more than a signed 64-bit integer holds. It counts as no pid and must
        // not wrap to another number; the next row, 2^63 - 1, still fits.
        QTest::newRow("pid overflowing 64 bits") << 0 << "pid = 9223372036854775808" << State::stopped;
        QTest::newRow("largest pid that fits") << 0 << "pid = 9223372036854775807" << State::running;
        QTest::newRow("pid with letters") << 0 << "pid = 12a" << State::stopped;
        QTest::newRow("pid with inner blank") << 0 << "pid = 1 2" << State::stopped;
        // The key is compared as a whole, so ending in pid is not enough.
        QTest::newRow("other key") << 0 << "ppid = 55" << State::stopped;
        // The carriage return stays attached to the 5, which is then no number.
        QTest::newRow("carriage return is not trimmed") << 0 << "pid = 5\r" << State::stopped;
        // The zero in the first line does not settle the matter: the search goes on past the empty
        // line and finds 9.
        QTest::newRow("any line counts") << 0 << "pid = 0\n\n\tpid = 9" << State::running;
        QTest::newRow("empty output") << 0 << "" << State::stopped;
        // The exit code outweighs the text, so even a valid pid line does not make the agent
        // running.
        QTest::newRow("113 whatever it says") << 113 << "pid = 5" << State::unloaded;
        QTest::newRow("3") << 3 << "" << State::unloaded;
        // Status 5 alone is ambiguous. The phrase, here in the second line, makes it unloaded,
        // while the same status with other text in the next row stays unknown.
        QTest::newRow("5 with could not find service")
            << 5 << "Bad request.\nCould not find service \"x\" in domain" << State::unloaded;
        QTest::newRow("5 with other text") << 5 << "Operation not permitted" << State::unknown;
        QTest::newRow("killed by a signal") << 9 << "" << State::unknown;

        // What launchctl prints for an agent: `own` holds the service's own pid line, if any.
        const auto printed = [](const QString& own, const QString& argument, const QString& variable) {
            // The endpoints block holds a fixed pid = 88, three tabs deep, so each text built here
            // has a nested pid that must not count. The one arg call with four values fills the
            // places in a single pass, so a percent sign inside a value is not replaced again.
            return QStringLiteral(
                       "gui/501/audio.tolva.lumaro-bridge.server = {\n"
                       "\tactive count = 1\n"
                       "\tpath = /Users/u/Library/LaunchAgents/audio.tolva.lumaro-bridge.server.plist\n"
                       "\ttype = LaunchAgent\n"
                       "\tstate = %1\n\n"
                       "\tprogram = /Users/u/Bridge/bridge-server\n"
                       "\targuments = {\n"
                       "\t\t/Users/u/Bridge/bridge-server\n"
                       "\t\t%2\n"
                       "\t}\n\n"
                       "\tinherited environment = {\n"
                       "\t\tSSH_AUTH_SOCK => /private/tmp/com.apple.launchd.x/Listeners\n"
                       "\t}\n\n"
                       "\tenvironment = {\n"
                       "\t\tXPC_SERVICE_NAME => audio.tolva.lumaro-bridge.server\n"
                       "\t\t%3\n"
                       "\t}\n\n"
                       "\tdomain = gui/501 [100005]\n"
                       "\tasid = 100005\n"
                       "\tminimum runtime = 10\n"
                       "\texit timeout = 5\n"
                       "\truns = 1\n"
                       "%4"
                       "\tlast exit code = (never exited)\n\n"
                       "\tendpoints = {\n"
                       "\t\t\"audio.tolva.bridge\" = {\n"
                       "\t\t\tport = 0x1b03\n"
                       "\t\t\tpid = 88\n"
                       "\t\t}\n"
                       "\t}\n\n"
                       "\tproperties = runatload | inferred program\n"
                       "}")
                .arg(own.isEmpty() ? QStringLiteral("not running") : QStringLiteral("running"), argument,
                     variable, own);
        };
        // Harmless fillers for the places that a row is not about.
        const QString plain = QStringLiteral("--port");
        const QString variable = QStringLiteral("LANG => de_DE.UTF-8");
        // The line with 4711 has one tab, the level of the service's own entries, and is the one
        // that counts.
        QTest::newRow("print: running agent")
            << 0 << printed(QStringLiteral("\tpid = 4711\n"), plain, variable) << State::running;
        // Without the service's own pid line, only the 88 among the endpoints is left, and it must
        // not be taken for the agent's.
        QTest::newRow("print: loaded, not running") << 0 << printed({}, plain, variable) << State::stopped;
        // The argument looks exactly like a pid line but has two tabs, so it belongs to the
        // arguments block.
        QTest::newRow("print: pid line among the arguments")
            << 0 << printed({}, QStringLiteral("pid = 77"), variable) << State::stopped;
        QTest::newRow("print: pid line in the environment")
            << 0 << printed({}, plain, QStringLiteral("pid = 77")) << State::stopped;
        // The break inside the value puts pid = 77 at the very start of a line. Inside a service
        // block that is not the level of its own entries, although a bare unindented pid line
        // counts in the simple rows above.
        QTest::newRow("print: unindented pid line from a variable's line break")
            << 0 << printed({}, plain, QStringLiteral("NOTE => first\npid = 77")) << State::stopped;
        QTest::newRow("print: running, nested pid lines too")
            << 0
            << printed(QStringLiteral("\tpid = 4711\n"), QStringLiteral("pid = 77"),
                       QStringLiteral("pid = 78"))
            << State::running;
        // The warning stands unindented before the block and must not be mistaken for its start,
        // or the level of the pid line would be judged wrongly.
        QTest::newRow("print: warning before the service block")
            << 0
            << QStringLiteral("Warning: expecting a LaunchAgent\n") +
                   printed(QStringLiteral("\tpid = 4711\n"), plain, variable)
            << State::running;
        // Nesting follows the indentation: what an argument or a value ends with opens or closes nothing.
        const QString ownPid = QStringLiteral("\tpid = 4711\n");
        // Counting braces would open a level here that is not closed, and the service's own pid
        // further down would seem nested.
        QTest::newRow("print: running, an argument ending in {")
            << 0 << printed(ownPid, QStringLiteral("--match={"), variable) << State::running;
        QTest::newRow("print: running, an argument that is only {")
            << 0 << printed(ownPid, QStringLiteral("{"), variable) << State::running;
        QTest::newRow("print: running, a variable's value ending in {")
            << 0 << printed(ownPid, plain, QStringLiteral("PATTERN => a{")) << State::running;
        // The second line is indented deeper than the first, so the pair looks just like a real
        // block. The service's pid still counts, because its line is back at one tab.
        QTest::newRow("print: running, an argument ending in { before a deeper one")
            << 0 << printed(ownPid, QStringLiteral("--match={\n\t\t  indented"), variable) << State::running;
        // Counting this brace as a close would lift the next line to the service's level and
        // report 77 as the agent's pid.
        QTest::newRow("print: an argument } leaves the next argument's pid nested")
            << 0 << printed({}, QStringLiteral("}\n\t\tpid = 77"), variable) << State::stopped;
        QTest::newRow("print: a variable's value } leaves the next variable's pid nested")
            << 0 << printed({}, plain, QStringLiteral("}\n\t\tpid = 78")) << State::stopped;
        // A stray closing brace in one block and a stray opening one in the other: even if a count
        // came out level at the end, the pid has to be found by its indentation.
        QTest::newRow("print: running, an argument }")
            << 0 << printed(ownPid, QStringLiteral("}"), QStringLiteral("PATTERN => a{")) << State::running;
        // There is no outer block to measure from, yet the pid is still seen to be inside
        // arguments, because it is deeper than the line that opens them.
        QTest::newRow("nested block without a service block")
            << 0 << "\targuments = {\n\t\tpid = 5\n\t}\n\tstate = not running" << State::stopped;
    }
    void stateFromProbe() {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(State, state);
        QCOMPARE(agentStateFrom(status, output), state);
    }

    // getuid gives the real user and not the effective one. The gui domain belongs to the
    // logged-in user, so a change to geteuid could name another domain.
    void targetNamesTheRealUser() {
        QCOMPARE(BridgeService::domain(), QStringLiteral("gui/") + QString::number(::getuid()));
        QCOMPARE(BridgeService::target(),
                 BridgeService::domain() + QStringLiteral("/audio.tolva.lumaro-bridge.server"));
    }

    // Each fact is one file of the layout the service was made for; another home's copy does not count.
    void factsComeFromTheServicesLayout_data() {
        QTest::addColumn<QString>("fact");
        QTest::newRow("installed: the agent template") << "installed";
        QTest::newRow("CA: the Bridge CA certificate") << "certificate";
        QTest::newRow("autostart: the agent in LaunchAgents") << "autostart";
    }
    // Uses one service object throughout, created before a file exists. The answers therefore have
    // to come from the disk on each call and cannot be remembered from construction.
    void factsComeFromTheServicesLayout() {
        QFETCH(QString, fact);
        const TemporaryHome home;
        const TemporaryHome other;
        // Must pair each fact with the same file that the method chosen in holds looks at. The
        // last branch takes whatever is not named before it, so a new row needs a branch in both
        // lambdas.
        const auto fileOf = [&fact](const InstallationLayout& layout) {
            return fact == u"installed"     ? layout.agentTemplate()
                   : fact == u"certificate" ? layout.caCertificate()
                                            : layout.autostartPropertyList();
        };
        const auto holds = [&fact](const BridgeService& service) {
            return fact == u"installed"     ? service.installed()
                   : fact == u"certificate" ? service.hasCertificate()
                                            : service.autostart();
        };
        const BridgeService service(home.layout());
        // The other home gets its file first: a service that looked in a wrong place would already
        // answer yes on the next line.
        writeFile(fileOf(other.layout()), QByteArrayLiteral("<plist/>"));
        QVERIFY(!holds(service));
        writeFile(fileOf(home.layout()), QByteArrayLiteral("<plist/>"));
        QVERIFY(holds(service));
        // A dangling link reads as absent.
        QVERIFY(QFile::remove(fileOf(home.layout())));
        // QFile::link takes the target first and the link second. The target with .gone is not
        // created, so the link itself exists but leads nowhere.
        QVERIFY(QFile::link(fileOf(home.layout()) + QStringLiteral(".gone"), fileOf(home.layout())));
        QVERIFY(!holds(service));
    }

    // A program that cannot be started gives no exit code. Reading it as unloaded would make start
    // choose bootstrap on no evidence.
    void missingLaunchctlReadsAsUnknown() {
        const TemporaryHome home;
        const BridgeService service(home.layout(), QStringLiteral("/nonexistent/launchctl"));
        QCOMPARE(TestSupport::awaitTask(service.state()), State::unknown);
    }

    // A launchctl that never answers: the probe reads as unknown, start fails with the runner's text.
    void hungLaunchctlEndsAtItsTimeLimit() {
        // The folder is a local, so the script goes away with it when the test ends.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString hanging = folder.filePath(QStringLiteral("launchctl"));
        // exec replaces the shell with sleep, so ending the process that was started ends the
        // sleep as well and leaves no child behind.
        writeFile(hanging, QByteArrayLiteral("#!/bin/sh\nexec sleep 60\n"));
        // The owner needs to read as well as execute, because the shell has to open the script to
        // run it.
        QFile::setPermissions(hanging, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The limit holds for one call. start() makes two of them here, a probe that reads as
        // unknown and then a kickstart, so it takes about 600 ms to fail.
        const BridgeService service(InstallationLayout(folder.path()), hanging,
                                    {.launchctlTimeLimit = std::chrono::milliseconds(300)});
        QCOMPARE(TestSupport::awaitTask(service.state()), State::unknown);
        try {
            TestSupport::awaitTask(service.start());
            QFAIL("start succeeded");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::commandFailed);
            QCOMPARE(error.description(), commandTimedOutText(hanging, std::chrono::milliseconds(300)));
        }
    }

    // However many calls an operation makes, its one deadline ends it with its own time-out text, well
    // before the single-call limit: a first call that hangs, or every call slow.
    void launchctlThatHangsEndsTheOperationAtItsDeadline_data() {
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<QByteArray>("launchctl");
        const QByteArray hangs = "#!/bin/sh\nexec sleep 600\n";
        // Answers each command after 0.1 s with the same pid, so the unload seems to change
        // nothing. Probe, unload and 16 more probes are 18 calls and at least 1.8 s, so the 800 ms
        // deadline has to cut in between.
        const QByteArray slow = "#!/bin/sh\nsleep 0.1\nprintf 'x = {\\n\\tpid = 4242\\n}\\n'\n";
        QTest::newRow("start, the probe hangs") << false << hangs;
        QTest::newRow("stop, the probe hangs") << true << hangs;
        QTest::newRow("stop, every call slow") << true << slow;
    }
    void launchctlThatHangsEndsTheOperationAtItsDeadline() {
        QFETCH(bool, stopping);
        QFETCH(QByteArray, launchctl);
        TemporaryHome home;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("launchctl"));
        writeFile(path, launchctl);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const std::chrono::milliseconds deadline(800);
        // Short pauses between probes leave the time to the calls themselves. The limit for a
        // single call keeps its default, so it is the deadline that is tested.
        const BridgeService service(home.layout(), path,
                                    {.probeInterval = quickProbes, .operationDeadline = deadline});
        const BridgeAPI api(home.layout().caCertificate(), unreachableBaseUrl());
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            if (stopping)
                TestSupport::awaitTask(service.stop(api));
            else
                TestSupport::awaitTask(service.start());
            QFAIL("the operation succeeded");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::commandFailed);
            const auto operation =
                stopping ? ManagerError::AgentOperation::stop : ManagerError::AgentOperation::start;
            // The expected text is built from the operation and its deadline. The message for a
            // single call that took too long would not match.
            QCOMPARE(error.description(), ManagerError::agentTimedOut(operation, deadline).description());
        }
        // Far more than 800 ms, for a busy machine, but far less than the 600 s that the hanging
        // script sleeps.
        QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));
    }

    // A stop requested on the operation's token ends the launchctl it waits on at once, and the operation
    // with the cancellation, in every operation.
    void cancellingEndsAHungLaunchctlAtOnce_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("state") << "state";
        QTest::newRow("start") << "start";
        QTest::newRow("stop") << "stop";
    }
    void cancellingEndsAHungLaunchctlAtOnce() {
        QFETCH(QString, operation);
        TemporaryHome home;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("launchctl"));
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        // The number is written to a side file and then renamed, so once the pid file exists its
        // content is complete. exec keeps the process number, so it is also that of the sleep.
        writeFile(path, QStringLiteral("#!/bin/sh\necho $$ > '%1.part'; mv '%1.part' '%1'\nexec sleep 600\n")
                            .arg(pidFile)
                            .toUtf8());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // No limits are given, so the defaults apply and the cancellation has to be what ends the
        // script.
        const BridgeService service(home.layout(), path);
        const BridgeAPI api(home.layout().caCertificate(), unreachableBaseUrl());
        std::stop_source cancellation;
        QElapsedTimer elapsed;
        elapsed.start();
        // A QCoro task starts running as soon as it is created, so launchctl is on its way before
        // anything awaits the task. The variable keeps the task until it is awaited below.
        QCoro::Task<void> running =
            operation == QLatin1String("state")   ? probeOnly(service, cancellation.get_token())
            : operation == QLatin1String("start") ? service.start(cancellation.get_token())
                                                  : service.stop(api, cancellation.get_token());
        // Waits with the event loop running until the script is up. A stop requested before that
        // would not show that a running process is ended.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        const qint64 pid = QString::fromUtf8(fileContent(pidFile)).trimmed().toLongLong();
        QVERIFY(pid > 0);
        cancellation.request_stop();
        try {
            TestSupport::awaitTask(std::move(running));
            QFAIL("a cancelled operation ended normally");
        } catch (const PlatformError& error) {
            // Ending the process could also look like a failed command; the caller has to see a
            // cancellation instead.
            QVERIFY2(isCancellation(error), qPrintable(error.description()));
        }
        QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));
        // Signal 0 is not delivered and only asks whether the process exists. A process that has
        // ended but is not yet collected still counts as existing, hence the retries for up to 10
        // s.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 10000);
    }

    void startRunsTheCommandTheStateCallsFor_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("calls");
        // Names only: the full command lines depend on each test's home.
        QTest::newRow("unloaded: bootstrap, no kickstart") << "unloaded" << QStringList{"print", "bootstrap"};
        // A loaded agent only needs its process started; bootstrap is for one that is not loaded.
        QTest::newRow("stopped: kickstart") << "stopped" << QStringList{"print", "kickstart"};
        QTest::newRow("unknown: kickstart, not bootstrap") << "unknown" << QStringList{"print", "kickstart"};
        QTest::newRow("running: nothing") << "running" << QStringList{"print"};
    }
    void startRunsTheCommandTheStateCallsFor() {
        QFETCH(QString, state);
        QFETCH(QStringList, calls);
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(state);
        TestSupport::awaitTask(BridgeService(home.layout(), launchctl.path()).start());
        // Turns the short names of the table into full command lines. value() gives an empty
        // string for a name that is not listed, so a misspelt row fails the comparison.
        const QMap<QString, QString> commandLines{{QStringLiteral("print"), print()},
                                                  {QStringLiteral("bootstrap"), bootstrap(home.layout())},
                                                  {QStringLiteral("kickstart"), kickstart()}};
        QStringList expected;
        for (const QString& call : calls)
            expected << commandLines.value(call);
        // Compares the whole list, so an extra command fails the test just as a missing or
        // misplaced one does.
        QCOMPARE(launchctl.calls(), expected);
    }

    void startReportsTheCommandsFailure() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        // Only bootstrap is made to fail and no state is set, so the test relies on the fake's
        // initial state leading start to bootstrap and not to kickstart.
        launchctl.set(QStringLiteral("bootstrap.status"), QStringLiteral("5"));
        launchctl.set(QStringLiteral("bootstrap.output"),
                      QStringLiteral("Bootstrap failed: 5: Input/output error"));
        try {
            TestSupport::awaitTask(BridgeService(home.layout(), launchctl.path()).start());
            QFAIL("start succeeded");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::commandFailed);
            // The command's own output becomes the description, with nothing added.
            QCOMPARE(error.description(), QStringLiteral("Bootstrap failed: 5: Input/output error"));
        }
    }

    void stopOfAStoppedAgentDoesNothing() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("stopped"));
        QTcpServer bridge;
        // Port 0 lets the system pick a free one, which the base URL below then uses. A stop
        // request sent by mistake would arrive here.
        QVERIFY(bridge.listen(QHostAddress::LocalHost, 0));
        const BridgeAPI api(home.layout().caCertificate(),
                            QStringLiteral("https://127.0.0.1:%1").arg(bridge.serverPort()));
        TestSupport::awaitTask(BridgeService(home.layout(), launchctl.path()).stop(api));
        // Gives a late connection time to arrive; checking at once could pass before the listener
        // had noticed it.
        QTest::qWait(50);
        QVERIFY(!bridge.hasPendingConnections());
        QCOMPARE(launchctl.calls(), QStringList{print()});
    }

    // The request cannot reach a server, so the unload follows at once; launchd keeps reporting a process.
    void agentThatSurvivesTheUnload_data() {
        // The unload's exit code decides which error comes out once the process has outlived it: 0
        // leads to serviceStillRunning, while 5 leads to commandFailed with the command's text.
        QTest::addColumn<QString>("unloadStatus");
        QTest::addColumn<ManagerError::Case>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("unload reported success") << "0" << ManagerError::Case::serviceStillRunning << "";
        QTest::newRow("unload failed")
            << "5" << ManagerError::Case::commandFailed << "Boot-out failed: 5: Input/output error";
    }
    void agentThatSurvivesTheUnload() {
        QFETCH(QString, unloadStatus);
        QFETCH(ManagerError::Case, failure);
        QFETCH(QString, text);
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("running"));
        // Without this entry the fake goes on reporting running after a bootout; with it in place,
        // the agent is gone at the next probe.
        launchctl.remove(QStringLiteral("bootout.next"));
        launchctl.set(QStringLiteral("bootout.status"), unloadStatus);
        if (!text.isEmpty())
            launchctl.set(QStringLiteral("bootout.output"), text);
        const BridgeAPI api(home.layout().caCertificate(), unreachableBaseUrl());
        try {
            TestSupport::awaitTask(
                BridgeService(home.layout(), launchctl.path(), {.probeInterval = quickProbes}).stop(api));
            QFAIL("stop succeeded");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), failure);
            if (failure == ManagerError::Case::commandFailed)
                QCOMPARE(error.description(), text);
        }
        // One probe, the unload and 16 probes make 18 calls. The list is the same for both rows,
        // so a failed unload does not cut the waiting short.
        QStringList expected{print(), bootout()};
        for (int i = 0; i < 16; ++i)
            expected << print();
        QCOMPARE(launchctl.calls(), expected);
    }

    void unloadThatWorksEndsTheStop() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("running"));
        const BridgeAPI api(home.layout().caCertificate(), unreachableBaseUrl());
        TestSupport::awaitTask(BridgeService(home.layout(), launchctl.path()).stop(api));
        // The first probe after the unload finds the agent gone, so the other 15 are not made. The
        // extra parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(launchctl.calls(), (QStringList{print(), bootout(), print()}));
    }

    void cancellationDuringAWaitEndsTheStop() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("running"));
        // The agent goes on being reported as running, so the stop is still probing when the timer
        // fires.
        launchctl.remove(QStringLiteral("bootout.next"));
        const BridgeAPI api(home.layout().caCertificate(), unreachableBaseUrl());
        std::stop_source cancellation;
        // Fires from the event loop that awaitTask keeps running. The source is captured by
        // reference, which holds because this function waits for the operation to end.
        QTimer::singleShot(600, [&cancellation] { cancellation.request_stop(); });
        try {
            TestSupport::awaitTask(
                BridgeService(home.layout(), launchctl.path()).stop(api, cancellation.get_token()));
            QFAIL("stop succeeded");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain(), PlatformError::Domain::cancelled);
            // The text is compared in full because it is what the user reads, in both languages.
            QCOMPARE(error.description(),
                     QStringLiteral("Der Vorgang wurde abgebrochen. / The operation was cancelled."));
        }
        // Far fewer than the 16 probes that follow an unload.
        QVERIFY2(launchctl.calls().size() < 10, qPrintable(launchctl.calls().join(u',')));
    }

    // A cancel while the polite request is under way ends the stop with the cancellation: no unload follows.
    void cancellingDuringTheStopRequestEndsTheStop() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("running"));
        // Accepts the connection and never answers, so the request waits for its time-out.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const BridgeAPI api(home.layout().caCertificate(),
                            QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
        std::stop_source cancellation;
        QCoro::Task<void> stopping =
            BridgeService(home.layout(), launchctl.path()).stop(api, cancellation.get_token());
        // Cancelling only makes sense once the request is under way, and the pending connection is
        // the sign of that.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
        cancellation.request_stop();
        try {
            TestSupport::awaitTask(std::move(stopping));
            QFAIL("a cancelled stop succeeded");
        } catch (const PlatformError& error) {
            QVERIFY2(isCancellation(error), qPrintable(error.description()));
        }
        // The first probe is the only call. A cancelled request must not be treated like a failed
        // one, which would go on to the unload.
        QCOMPARE(launchctl.calls(), QStringList{print()});
    }

    void setAutostart() {
        TemporaryHome home;
        const BridgeService service(home.layout());
        // The template has to exist first, because switching autostart on copies it into the
        // LaunchAgents folder.
        writeAgentTemplate(home.layout(), bridgeServer, {});
        const QByteArray agent = fileContent(home.layout().agentTemplate());
        service.setAutostart(true);
        QVERIFY(service.autostart());
        QCOMPARE(fileContent(home.layout().autostartPropertyList()), agent);
        writeFile(home.layout().agentTemplate(), QByteArrayLiteral("<plist>changed</plist>"));
        // Switching on again replaces the copy that is already there. Keeping the old file would
        // leave autostart with an outdated agent.
        service.setAutostart(true);
        QCOMPARE(fileContent(home.layout().autostartPropertyList()),
                 QByteArrayLiteral("<plist>changed</plist>"));
        service.setAutostart(false);
        QVERIFY(!service.autostart());
        // Switching off twice must not fail, although there is no longer a file to remove.
        service.setAutostart(false);
        QVERIFY(!service.autostart());
    }

    void setAutostartWithoutTemplate() {
        TemporaryHome home;
        const BridgeService service(home.layout());
        try {
            service.setAutostart(true);
            QFAIL("autostart switched on without a template");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain(), PlatformError::Domain::fileSystem);
            // The message has to name the missing template, so the user can tell which file is
            // meant.
            QVERIFY(error.description().contains(home.layout().agentTemplate()));
        }
        // The folder is created before the copy is tried and stays behind after the failure, but
        // no agent file does.
        QVERIFY(QFileInfo(QDir(home.path()).filePath(QStringLiteral("Library/LaunchAgents"))).isDir());
        QVERIFY(!service.autostart());
    }

    void setAutostartWhereTheFolderCannotBeMade() {
        TemporaryHome home;
        // A plain file takes the name of the parent folder, so LaunchAgents cannot be created
        // under it.
        writeFile(QDir(home.path()).filePath(QStringLiteral("Library")),
                  QByteArrayLiteral("a file, not a folder"));
        try {
            BridgeService(home.layout()).setAutostart(true);
            QFAIL("autostart switched on");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain(), PlatformError::Domain::fileSystem);
        }
    }

    // The real stand-ins: a server that ends 1 s after the request is stopped politely and stays loaded;
    // a second start kickstarts it.
    void politeStopOfARealServer() {
        TemporaryHome home;
        const UnloadAtExit unload{home};
        // Declared after the unload guard and so destroyed before it, while the agent is still
        // loaded.
        const ExplainOnFailure explain([&home] { return agentReport(realLaunchctl, home.layout()); });
        const QString ready = QDir(home.path()).filePath(QStringLiteral("ready"));
        // Both ports are 0, so the real one has to be learned from the ready file. The delay of
        // 1000 ms makes the stop probe several times before the server is gone.
        writeAgentTemplate(home.layout(), bridgeServer,
                           {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--player-port"),
                            QStringLiteral("0"), QStringLiteral("--ready-file"), ready,
                            QStringLiteral("--stop-delay-ms"), QStringLiteral("1000")});
        const BridgeService service(home.layout(), realLaunchctl);
        // Confirms a clean beginning, which makes the first start a bootstrap.
        QCOMPARE(TestSupport::awaitTask(service.state()), State::unloaded);
        TestSupport::awaitTask(service.start());
        QCOMPARE(TestSupport::awaitTask(service.state()), State::running);
        const auto port = readyPort(ready);
        QVERIFY(port);
        const BridgeAPI api(home.layout().caCertificate(), QStringLiteral("https://127.0.0.1:%1").arg(*port));
        TestSupport::awaitTask(service.stop(api));
        // Stopped and not unloaded: the agent is still loaded, so the server ended through the
        // request and not through a bootout.
        QCOMPARE(TestSupport::awaitTask(service.state()), State::stopped);

        // The first server's file would otherwise still be there, and readyPort would return the
        // old port at once without waiting for the second server.
        QFile::remove(ready);
        TestSupport::awaitTask(service.start());
        QCOMPARE(TestSupport::awaitTask(service.state()), State::running);
        QVERIFY(readyPort(ready));
    }

    void serverThatIgnoresTheRequestIsUnloaded() {
        TemporaryHome home;
        const UnloadAtExit unload{home};
        const ExplainOnFailure explain([&home] { return agentReport(realLaunchctl, home.layout()); });
        const QString ready = QDir(home.path()).filePath(QStringLiteral("ready"));
        writeAgentTemplate(home.layout(), bridgeServer,
                           {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--player-port"),
                            QStringLiteral("0"), QStringLiteral("--ready-file"), ready,
                            QStringLiteral("--ignore-stop")});
        // At 20 ms per probe the 24 polite ones take about half a second plus the calls, which
        // keeps a test that has to sit through all of them short.
        const BridgeService service(home.layout(), realLaunchctl, {.probeInterval = quickProbes});
        TestSupport::awaitTask(service.start());
        const auto port = readyPort(ready);
        QVERIFY(port);
        const BridgeAPI api(home.layout().caCertificate(), QStringLiteral("https://127.0.0.1:%1").arg(*port));
        // Started only once the server is ready, so its start-up time cannot help to reach the
        // lower bound of 24 * 20 = 480 ms.
        QElapsedTimer clock;
        clock.start();
        TestSupport::awaitTask(service.stop(api));
        // The unload comes only after all 24 polite probes and their waits.
        QVERIFY2(clock.elapsed() >= 24 * quickProbes.count(), qPrintable(QString::number(clock.elapsed())));
        // Unloaded, where the polite stop above ends in stopped: the agent itself was removed and
        // not just its process.
        QCOMPARE(TestSupport::awaitTask(service.state()), State::unloaded);
    }
};

// Runs the slots under a QCoreApplication, whose event loop the processes, timers and sockets here
// depend on.
QTEST_GUILESS_MAIN(BridgeServiceTest)
#include "test_bridge_service.moc"
