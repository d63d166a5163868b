/*
 * Runs real programs, mostly small /bin/sh scripts, through runCommand and runChecked and checks
 * status, merged output, exceptions and what becomes of the processes. A test hands the returned
 * task to TestSupport::awaitTask, which yields the result or throws the error that ended it. Where
 * process lifetime matters, the script reports its process ids through a file or its output, and
 * isAlive looks them up under /proc, so the tests need Linux. Two tests hold their tasks in
 * variables and await them later, which relies on a QCoro task starting to run as soon as it is
 * called.
 */
#include "AwaitTask.h"
#include "CommandRunner.h"
#include "Failure.h"
#include "ManagerError.h"
#include "TaskScope.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stop_token>

#include <signal.h>

using namespace std::chrono_literals;
using Environment = std::optional<QMap<QString, QString>>;
// The alias is needed here as well as handy: the comma inside the map type would split the macro's
// argument in two. The declaration lets the type serve as a test data column.
Q_DECLARE_METATYPE(Environment)

namespace {

const QString shell = QStringLiteral("/bin/sh");
// Longer than the 60 s within which the tests below expect an end, so a wait for the limit fails them.
constexpr std::chrono::milliseconds timeLimitBeyondTheCheck = 90s;

QStringList script(const QString& body) {
    return {QStringLiteral("-c"), body};
}

// A file that cannot be opened reads as empty, so callers see a missing process or a missing pid
// file as empty data, not as an error.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives runCommand the same task type as runChecked, so that one variable can hold either. An
// exception from the awaited run passes through unchanged.
QCoro::Task<void> discardResult(QCoro::Task<CommandResult> run) {
    co_await std::move(run);
}

// Running, not a zombie waiting for its parent to collect it.
bool isAlive(qint64 pid) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // last closing one is the reliable mark. In "1234 (sh) S 1" it is at index 8 and the state
    // letter at index 10. For a process that is gone the text is empty, the search gives -1 and
    // the answer is false.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

} // namespace

class CommandRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void collectsMergedTrimmedOutput_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("blanks and line breaks trimmed") << "printf '  done\\n\\n'" << 0 << "done";
        QTest::newRow("standard error only") << "echo 'only here' >&2" << 0 << "only here";
        QTest::newRow("streams in the order written")
            << "echo a; echo b >&2; echo c; echo d >&2" << 0 << "a\nb\nc\nd";
        QTest::newRow("inner line breaks kept")
            << "printf '\\t one\\n\\ntwo \\n'; exit 7" << 7 << "one\n\ntwo";
        // Octal 377 is the byte 0xFF, which never occurs in UTF-8, so it has to come out as the
        // replacement character.
        QTest::newRow("invalid UTF-8 repaired") << "printf 'a\\377b'" << 0 << "a\uFFFDb";
        QTest::newRow("silent failure") << "exit 3" << 3 << "";
        // The background child inherits the output and writes a second after the shell has exited,
        // so reading must go on for longer than that after the exit.
        QTest::newRow("a child writing after the program ended")
            << "(sleep 1; echo late) & echo early" << 0 << "early\nlate";
        // The subshell exits at once, which leaves the writer without a living parent in the
        // script. The status must still be the 4 of the program itself.
        QTest::newRow("a grandchild writing to standard error after the program ended")
            << "(sh -c 'sleep 0.5; echo late >&2' &) ; echo early; exit 4" << 4 << "early\nlate";
        // Here the output ends half a second before the program does. Taking the end of output for
        // the end of the program would lose status 2.
        QTest::newRow("the program closing its output before it ends")
            << "echo before; exec >/dev/null 2>&1; sleep 0.5; exit 2" << 2 << "before";
    }
    void collectsMergedTrimmedOutput() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, output);
        const CommandResult result = TestSupport::awaitTask(runCommand(shell, script(body)));
        QCOMPARE(result.status, status);
        QCOMPARE(result.output, output);
    }

    void argumentsAreNeverInterpretedByAShell() {
        // With -c, the argument after the script becomes $0 and the next one $1, which printf
        // writes out untouched. A further shell in between would replace $(echo no) by "no" and
        // split at the semicolon.
        const QStringList arguments{QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\""),
                                    QStringLiteral("x"), QStringLiteral("$(echo no) ; * 'q'")};
        const CommandResult result = TestSupport::awaitTask(runCommand(shell, arguments));
        QCOMPARE(result.output, QStringLiteral("$(echo no) ; * 'q'"));
    }

    void checkedFailureMessages_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        // Without output the message falls back to the program's path and its status, here
        // "/bin/sh (3)". With output, as in the next row, it is the output alone.
        QTest::newRow("silent status 3") << "exit 3" << shell + " (3)";
        QTest::newRow("one line, status 1") << "echo 'it broke'; exit 1"
                                            << "it broke";
        QTest::newRow("blank output counts as silent") << "printf ' \\n\\t'; exit 5" << shell + " (5)";
    }
    void checkedFailureMessages() {
        QFETCH(QString, body);
        QFETCH(QString, message);
        try {
            TestSupport::awaitTask(runChecked(shell, script(body)));
            QFAIL("runChecked accepted a failing command");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::commandFailed);
            QCOMPARE(error.description(), message);
        }
    }

    void checkedSuccessIsSilent() {
        TestSupport::awaitTask(runChecked(shell, script(QStringLiteral("echo fine"))));
    }

    void launchFailuresAreThePlatformsError_data() {
        QTest::addColumn<QString>("executable");
        QTest::newRow("missing file") << "/nonexistent/tool";
        QTest::newRow("not executable") << "/etc/hostname";
        // A search through PATH would find sh, so an error here shows that no search takes place.
        QTest::newRow("bare name is not looked up") << "sh";
        QTest::newRow("relative path") << "bin/sh";
    }
    void launchFailuresAreThePlatformsError() {
        QFETCH(QString, executable);
        // Both entry points must let the launch error through as it is. A ManagerError from
        // runChecked would miss the catch below.
        for (const bool checked : {false, true}) {
            try {
                if (checked)
                    TestSupport::awaitTask(runChecked(executable, {}));
                else
                    TestSupport::awaitTask(runCommand(executable, {}));
                QFAIL("the program was started");
            } catch (const PlatformError& error) {
                QCOMPARE(error.domain(), PlatformError::Domain::launch);
                QVERIFY(!error.description().isEmpty());
            }
        }
    }

    void environment_data() {
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QString>("output");
        QTest::newRow("absent: inherited") << Environment() << "inherited-value";
        // An empty map differs from an absent one: env then has no variables to print.
        QTest::newRow("empty: nothing at all") << Environment(QMap<QString, QString>()) << "";
        QTest::newRow("given: exactly that")
            << Environment(QMap<QString, QString>{{QStringLiteral("ONLY"), QStringLiteral("this")}})
            << "ONLY=this";
    }
    void environment() {
        QFETCH(Environment, environment);
        QFETCH(QString, output);
        // Set in the test's own process before the launch, so only a child that inherits the
        // environment can show it.
        qputenv("TOLVA_RUNNER_PROBE", "inherited-value");
        const QString env = QStringLiteral("/usr/bin/env");
        const CommandResult all = TestSupport::awaitTask(runCommand(env, {}, environment));
        qunsetenv("TOLVA_RUNNER_PROBE");
        QCOMPARE(all.status, 0);
        // A given environment must match in full, while an inherited one holds other variables
        // too, so only the probe's line is looked for.
        if (environment)
            QCOMPARE(all.output, output);
        else
            QVERIFY(all.output.split(u'\n').contains(QStringLiteral("TOLVA_RUNNER_PROBE=") + output));
    }

    void outputLargerThanAPipeBuffer() {
        // 6291456 bytes, far more than a Linux pipe holds by default. If the output were read only
        // after the exit, the program would block on writing and never end.
        const qsizetype size = 6 * 1024 * 1024;
        const CommandResult result = TestSupport::awaitTask(runCommand(
            shell, script(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x; echo end >&2").arg(size))));
        QCOMPARE(result.status, 0);
        // The three extra characters are "end"; its line break is trimmed. It is echoed after the
        // pipeline has finished, so it comes last.
        QCOMPARE(result.output.size(), size + 3);
        QVERIFY(result.output.endsWith(QStringLiteral("xxend")));
    }

    // A program that hangs is killed at the time limit with the children of its process group, and both
    // entry points report it in both languages, naming the program.
    void hungProgramEndsInAClearError() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString childPid = folder.filePath(QStringLiteral("child"));
        // The shell records the pid of its background child and then blocks in wait, so both
        // processes are running when the 0.4 s are up.
        const QString body = QStringLiteral("sleep 60 & echo $! > '%1'; echo started; wait").arg(childPid);
        const QString expected =
            QStringLiteral("/bin/sh hat nach 0.4 s nicht geantwortet und wurde beendet. / "
                           "/bin/sh did not respond within 0.4 s and was ended.");
        for (const bool checked : {false, true}) {
            // Otherwise the second pass could read the pid left by the first.
            QFile::remove(childPid);
            try {
                if (checked)
                    TestSupport::awaitTask(runChecked(shell, script(body), std::nullopt, 400ms));
                else
                    TestSupport::awaitTask(runCommand(shell, script(body), std::nullopt, 400ms));
                QFAIL("a hung program was reported as finished");
            } catch (const ManagerError& error) {
                QCOMPARE(error.which(), ManagerError::Case::commandFailed);
                QCOMPARE(error.description(), expected);
            }
            bool read = false;
            const qint64 pid = QString::fromUtf8(readAll(childPid)).trimmed().toLongLong(&read);
            // A failed conversion gives 0, which isAlive would report as not running, and the
            // check below would pass without proving anything.
            QVERIFY(read && pid > 0);
            // The kill may take a moment to show, hence the retries. Their 10 s stay well below
            // the child's 60 s sleep, so its natural end cannot pass for a kill.
            QTRY_VERIFY_WITH_TIMEOUT(!isAlive(pid), 10000);
        }
    }

    // A program that has ended is not held up for ever by a child that keeps the output open; that child
    // is not the runner's to end.
    void childHoldingTheOutputIsWaitedForOnlyToTheTimeLimit() {
        const CommandResult result = TestSupport::awaitTask(
            runCommand(shell, script(QStringLiteral("sleep 60 & echo $!")), std::nullopt, 500ms));
        QCOMPARE(result.status, 0);
        bool read = false;
        const qint64 pid = result.output.toLongLong(&read);
        QVERIFY2(read && pid > 0, qPrintable(result.output));
        // The child must have outlived the call. The test then ends it itself, so that no sleep is
        // left behind.
        QVERIFY(isAlive(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // Once the program has exited, a child that keeps the output open holds the caller up only briefly, not
    // to the time limit: what was written by then is the result.
    void childHoldingTheOutputIsWaitedForOnlyBriefly() {
        QElapsedTimer elapsed;
        elapsed.start();
        const CommandResult result = TestSupport::awaitTask(
            runCommand(shell, script(QStringLiteral("sleep 600 & echo $!; echo done >&2")), std::nullopt,
                       timeLimitBeyondTheCheck));
        // Neither the 90 s limit nor the end of the child's 600 s sleep can fall within this
        // bound.
        QVERIFY2(elapsed.elapsed() < 60000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(result.status, 0);
        const QStringList lines = result.output.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QStringLiteral("done"));
        bool read = false;
        const qint64 pid = lines[0].toLongLong(&read);
        QVERIFY2(read && pid > 0, qPrintable(result.output));
        QVERIFY(isAlive(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // A stop on the caller's token ends the program and its process group at once, long before the time
    // limit, and the call ends with the cancellation; a stop before the call starts nothing.
    void cancellationEndsTheProgramWithItsGroup_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("runCommand") << false << false;
        QTest::newRow("runChecked") << true << false;
        QTest::newRow("stopped before the call") << false << true;
    }
    void cancellationEndsTheProgramWithItsGroup() {
        QFETCH(bool, checked);
        QFETCH(bool, stopFirst);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pids = folder.filePath(QStringLiteral("pids"));
        // Writes the pids of the shell and its child to a side file and renames it, so the polling
        // below sees the final name only once both numbers are in it.
        const QString body =
            QStringLiteral("sleep 600 & echo \"$$ $!\" > '%1.part'; mv '%1.part' '%1'; wait").arg(pids);
        std::stop_source stop;
        if (stopFirst)
            stop.request_stop();
        QElapsedTimer elapsed;
        elapsed.start();
        QCoro::Task<void> run =
            checked ? runChecked(shell, script(body), std::nullopt, timeLimitBeyondTheCheck, stop.get_token())
                    : discardResult(runCommand(shell, script(body), std::nullopt, timeLimitBeyondTheCheck,
                                               stop.get_token()));
        // Stays empty when the stop comes first, so the closing loop then has nothing to check.
        QStringList started;
        if (!stopFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pids), 30000);
            started = QString::fromUtf8(readAll(pids)).trimmed().split(u' ');
            QCOMPARE(started.size(), 2);
            for (const QString& pid : started)
                QVERIFY(isAlive(pid.toLongLong()));
            // The program is known to be running here. The resulting exception is kept in the task
            // and surfaces when it is awaited below.
            stop.request_stop();
        }
        try {
            TestSupport::awaitTask(std::move(run));
            QFAIL("a cancelled command was reported as finished");
        } catch (const PlatformError& error) {
            // Reaching the time limit would raise a ManagerError instead, which this catch does
            // not take.
            QVERIFY2(isCancellation(error), qPrintable(error.description()));
        }
        QVERIFY2(elapsed.elapsed() < 60000, qPrintable(QString::number(elapsed.elapsed())));
        if (stopFirst)
            QVERIFY(!QFile::exists(pids) && !QFile::exists(pids + QStringLiteral(".part")));
        for (const QString& pid : started)
            QTRY_VERIFY_WITH_TIMEOUT(!isAlive(pid.toLongLong()), 10000);
    }

    // Each command waits for the other's mark, so they can only both succeed when they run at once.
    void twoCommandsAtOnce() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // %1 is the folder, %2 the command's own mark and %3 the other's. The loop gives up after
        // 600 sleeps of 0.05 s, about 30 s, so commands run one after the other fail with status 1
        // instead of hanging.
        const QString rendezvous =
            QStringLiteral("touch '%1/%2'; i=0; while [ ! -f '%1/%3' ]; do "
                           "i=$((i+1)); [ $i -gt 600 ] && exit 1; sleep 0.05; done; echo %2");
        QCoro::Task<CommandResult> first = runCommand(
            shell, script(rendezvous.arg(folder.path(), QStringLiteral("a"), QStringLiteral("b"))));
        // Both calls must be made before either is awaited; awaiting the first one here would
        // leave it waiting for a mark that nobody sets.
        QCoro::Task<CommandResult> second = runCommand(
            shell, script(rendezvous.arg(folder.path(), QStringLiteral("b"), QStringLiteral("a"))));
        const CommandResult a = TestSupport::awaitTask(std::move(first));
        const CommandResult b = TestSupport::awaitTask(std::move(second));
        QCOMPARE(a.status, 0);
        QCOMPARE(b.status, 0);
        QCOMPARE(a.output, QStringLiteral("a"));
        QCOMPARE(b.output, QStringLiteral("b"));
    }
};

// Supplies a main function with a core application, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "test_command_runner.moc"
