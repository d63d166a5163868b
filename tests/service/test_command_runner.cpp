#include "AwaitTask.h"
#include "CommandRunner.h"
#include "Failure.h"
#include "ManagerError.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using Environment = std::optional<QMap<QString, QString>>;
Q_DECLARE_METATYPE(Environment)

namespace {

const QString shell = QStringLiteral("/bin/sh");

QStringList script(const QString& body) {
    return {QStringLiteral("-c"), body};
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
        QTest::newRow("invalid UTF-8 repaired") << "printf 'a\\377b'" << 0 << "a\uFFFDb";
        QTest::newRow("silent failure") << "exit 3" << 3 << "";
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
        const QStringList arguments{QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\""),
                                    QStringLiteral("x"), QStringLiteral("$(echo no) ; * 'q'")};
        const CommandResult result = TestSupport::awaitTask(runCommand(shell, arguments));
        QCOMPARE(result.output, QStringLiteral("$(echo no) ; * 'q'"));
    }

    void checkedFailureMessages_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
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
        QTest::newRow("bare name is not looked up") << "sh";
        QTest::newRow("relative path") << "bin/sh";
    }
    void launchFailuresAreThePlatformsError() {
        QFETCH(QString, executable);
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
        QTest::newRow("empty: nothing at all") << Environment(QMap<QString, QString>()) << "";
        QTest::newRow("given: exactly that")
            << Environment(QMap<QString, QString>{{QStringLiteral("ONLY"), QStringLiteral("this")}})
            << "ONLY=this";
    }
    void environment() {
        QFETCH(Environment, environment);
        QFETCH(QString, output);
        qputenv("TOLVA_RUNNER_PROBE", "inherited-value");
        const QString env = QStringLiteral("/usr/bin/env");
        const CommandResult all = TestSupport::awaitTask(runCommand(env, {}, environment));
        qunsetenv("TOLVA_RUNNER_PROBE");
        QCOMPARE(all.status, 0);
        if (environment)
            QCOMPARE(all.output, output);
        else
            QVERIFY(all.output.split(u'\n').contains(QStringLiteral("TOLVA_RUNNER_PROBE=") + output));
    }

    void outputLargerThanAPipeBuffer() {
        const qsizetype size = 6 * 1024 * 1024;
        const CommandResult result = TestSupport::awaitTask(runCommand(
            shell, script(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x; echo end >&2").arg(size))));
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output.size(), size + 3);
        QVERIFY(result.output.endsWith(QStringLiteral("xxend")));
    }

    // Each command waits for the other's mark, so they can only both succeed when they run at once.
    void twoCommandsAtOnce() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString rendezvous =
            QStringLiteral("touch '%1/%2'; i=0; while [ ! -f '%1/%3' ]; do "
                           "i=$((i+1)); [ $i -gt 600 ] && exit 1; sleep 0.05; done; echo %2");
        QCoro::Task<CommandResult> first = runCommand(
            shell, script(rendezvous.arg(folder.path(), QStringLiteral("a"), QStringLiteral("b"))));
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

QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "test_command_runner.moc"
