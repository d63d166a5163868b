/*
 * Hands small bash scripts, written to a temporary folder, to install and checks what they leave
 * there or how the call fails. A script reports through files or through its output, which comes
 * back inside a DeploymentFailure. Most failing runs go through one helper that turns the
 * exception into an optional text, while the hung-script and shell tests catch for themselves.
 * Variables set for a script belong to the whole test process, so the tests that set them clear
 * them again before comparing anything.
 */
#include "Installation.h"
#include "DeploymentFailure.h"
#include "Failure.h"

#include "AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Creates the folders above the script too, so a name may contain a path. The file is closed, and
// so flushed, when it goes out of scope, which puts the whole body on disk before bash opens it.
// An empty result means the file could not be opened.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(body);
    return path;
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Keeps three outcomes apart: no value for success, a placeholder for a DeploymentFailure without
// a description, otherwise the description. Other exceptions pass through. The language is German,
// which is why a silent failure is expected to read "Exit-Status 3" below.
std::optional<QString> failureOf(const QString& script) {
    try {
        TestSupport::awaitTask(install(script, DataChoice::keep, SetupLanguage::de));
    } catch (const DeploymentFailure& failure) {
        return failure.errorDescription.value_or(QStringLiteral("<no description>"));
    }
    return std::nullopt;
}

} // namespace

// QTest runs the private slots in the order of their declaration. A slot ending in _data is not a
// test of its own but fills the table of rows for the slot of the same name.
class InstallationTest : public QObject {
    Q_OBJECT

private slots:
    void runsBashWithArgumentsFolderEnvironmentAndNoInput();
    void failureKeepsTheLast6000Characters();
    void failureCountsUserPerceivedCharacters();
    void silentFailureReportsTheExitCode();
    void successDiscardsTheOutput();
    void shellThatCannotStartIsAPlatformError_data();
    void shellThatCannotStartIsAPlatformError();
    void outputOfWhatTheScriptStartedIsReadToItsEnd();
    void tail_data();
    void tail();
    void hungScriptIsStoppedWithAClearError_data();
    void hungScriptIsStoppedWithAClearError();
    void scriptRunsInASessionOfItsOwn();
};

void InstallationTest::runsBashWithArgumentsFolderEnvironmentAndNoInput() {
    QTemporaryDir dir;
    const QString script =
        writeScript(dir, QStringLiteral("Setup Bundle/Contents/Resources/install.sh"),
                    "out=\"$HOME_RECORD\"\n"
                    "printf '%s\\n' \"$0\" \"$@\" > \"$out/arguments\"\n"
                    "pwd -P > \"$out/folder\"\n"
                    "printf '%s' \"$TOLVA_BRIDGE_SETUP_LANGUAGE\" > \"$out/language\"\n"
                    "printf '%s' \"$TOLVA_TEST_PASSED_ON\" > \"$out/passed\"\n"
                    "if read -r line; then echo got > \"$out/stdin\"; else echo eof > \"$out/stdin\"; fi\n");
    qputenv("HOME_RECORD", dir.path().toLocal8Bit());
    // The parent says "de" while install is asked for English, so reading "en" back shows that the
    // inherited value is replaced and not just passed on.
    qputenv("TOLVA_BRIDGE_SETUP_LANGUAGE", "de");
    qputenv("TOLVA_TEST_PASSED_ON", "unchanged value");
    TestSupport::awaitTask(install(script, DataChoice::reset, SetupLanguage::en));
    // Cleared before the first comparison, because a failing QCOMPARE returns from the function at
    // once.
    qunsetenv("HOME_RECORD");
    qunsetenv("TOLVA_BRIDGE_SETUP_LANGUAGE");
    qunsetenv("TOLVA_TEST_PASSED_ON");

    QCOMPARE(readText(dir.filePath(QStringLiteral("arguments"))),
             script + QStringLiteral("\n--data\nreset\n"));
    QCOMPARE(readText(dir.filePath(QStringLiteral("folder"))).trimmed(), QFileInfo(script).canonicalPath());
    QCOMPARE(readText(dir.filePath(QStringLiteral("language"))), QStringLiteral("en"));
    QCOMPARE(readText(dir.filePath(QStringLiteral("passed"))), QStringLiteral("unchanged value"));
    // read fails at the end of input, which the script records as eof; an inherited terminal would
    // make it wait instead.
    QCOMPARE(readText(dir.filePath(QStringLiteral("stdin"))).trimmed(), QStringLiteral("eof"));
}

// The numbers 0 to 999 take ten characters each, so the last 6000 are the numbers 400 to 999. Even
// ones go to stdout and odd ones to stderr: the text matches only if both streams are collected in
// the order they were written.
void InstallationTest::failureKeepsTheLast6000Characters() {
    QTemporaryDir dir;
    // 10,000 characters on both streams, numbered so that a cut anywhere else shows.
    const QString script =
        writeScript(dir, QStringLiteral("install.sh"),
                    "for i in $(seq 0 999); do\n"
                    "  if (( i % 2 )); then printf '%09d|' \"$i\" >&2; else printf '%09d|' \"$i\"; fi\n"
                    "done\nexit 1\n");
    QString expected;
    for (int i = 0; i < 1000; ++i)
        expected += QStringLiteral("%1|").arg(i, 9, 10, QLatin1Char('0'));
    const auto description = failureOf(script);
    QVERIFY(description);
    QCOMPARE(description->size(), 6000);
    QCOMPARE(*description, expected.right(6000));
}

// 7000 accented letters and one flag make 7001 characters; the last 6000 are 5999 letters and the
// flag. That is 12,002 code units, so a cut by QString::size() would keep too little.
void InstallationTest::failureCountsUserPerceivedCharacters() {
    QTemporaryDir dir;
    // "e" with a combining acute accent is one character of two code units; a flag is one of four.
    const QString script = writeScript(dir, QStringLiteral("install.sh"),
                                       "for i in $(seq 1 7000); do printf 'e\\xcc\\x81'; done; printf "
                                       "'\\xf0\\x9f\\x87\\xa9\\xf0\\x9f\\x87\\xaa'; exit 1\n");
    const auto description = failureOf(script);
    QVERIFY(description);
    const QString accented = QStringLiteral("e\u0301");
    const QString flag = QString::fromUtf8("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa");
    QCOMPARE(characterCount(*description), 6000);
    QCOMPARE(*description, accented.repeated(5999) + flag);
}

void InstallationTest::silentFailureReportsTheExitCode() {
    QTemporaryDir dir;
    const QString script =
        writeScript(dir, QStringLiteral("install.sh"), "printf '\\n  \\n\\t\\n'\nexit 3\n");
    QCOMPARE(failureOf(script).value_or(QString()), QStringLiteral("Exit-Status 3"));
}

void InstallationTest::successDiscardsTheOutput() {
    QTemporaryDir dir;
    const QString script =
        writeScript(dir, QStringLiteral("install.sh"), "echo 'all went well'\necho 'note' >&2\n");
    QVERIFY(!failureOf(script));
}

void InstallationTest::shellThatCannotStartIsAPlatformError_data() {
    QTest::addColumn<QString>("shell");
    QTest::newRow("missing") << "no-bash";
    // Would be looked up on the search path.
    QTest::newRow("bare name") << "bash";
    QTest::newRow("relative path") << "bin/bash";
}

void InstallationTest::shellThatCannotStartIsAPlatformError() {
    QFETCH(QString, shell);
    QTemporaryDir dir;
    const QString script = writeScript(dir, QStringLiteral("install.sh"), "exit 0\n");
    // Only the first row becomes an absolute path, to a file that does not exist. The others reach
    // install as they are, and since the script exits with 0, a shell that did start would lead to
    // QFAIL.
    const QString path = shell == QLatin1String("no-bash") ? dir.filePath(shell) : shell;
    try {
        TestSupport::awaitTask(install(script, DataChoice::keep, SetupLanguage::de, path));
        QFAIL("a shell that cannot start must fail");
    } catch (const PlatformError& error) {
        QCOMPARE(error.domain(), PlatformError::Domain::launch);
        QVERIFY(!error.description().isEmpty());
    }
}

// A child that writes after the script has ended still has its say in the failure.
void InstallationTest::outputOfWhatTheScriptStartedIsReadToItsEnd() {
    // The background subshell inherits the script's output and holds it open for about half a
    // second after exit 1, so reading has to go on to the end of the stream and not stop when bash
    // ends.
    QTemporaryDir dir;
    const QString script = writeScript(dir, QStringLiteral("install.sh"),
                                       "(sleep 0.5; echo 'late words') &\necho early\nexit 1\n");
    QCOMPARE(failureOf(script).value_or(QString()), QStringLiteral("early\nlate words"));
}

void InstallationTest::tail_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed both ends") << QByteArray("\n  Fehler: kaputt \n\n") << 1 << "Fehler: kaputt";
    QTest::newRow("blank") << QByteArray(" \r\n\t") << 2 << "Exit code 2";
    QTest::newRow("empty") << QByteArray() << 127 << "Exit code 127";
    QTest::newRow("invalid UTF-8 replaced")
        << QByteArray("bad \xff byte") << 1 << QStringLiteral("bad \uFFFD byte");
    // The limit is inclusive: 6000 characters stay whole, and one more costs the leading A.
    QTest::newRow("exactly 6000 whole") << QByteArray(6000, 'x') << 1 << QString(6000, u'x');
    QTest::newRow("6001 cut at the front")
        << (QByteArray("A") + QByteArray(6000, 'x')) << 1 << QString(6000, u'x');
}

void InstallationTest::tail() {
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(QString, expected);
    QCOMPARE(failureDescription(output, status, SetupLanguage::en), expected);
}

void InstallationTest::hungScriptIsStoppedWithAClearError_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The child far outlives the time limit, and wait keeps the script there with it. Its process
    // id is written without a newline, so it can be appended to /proc/ as it is.
    const QByteArray hangs = "sleep 600 & printf '%s' \"$!\" > \"$HOME_RECORD/child\"\nwait\n";
    QTest::newRow("de, stops when asked") << "de"
                                          << "echo gestartet\n" + hangs
                                          << "Das Installationsskript ist nicht rechtzeitig fertig geworden "
                                             "und wurde abgebrochen.\n\ngestartet";
    // A signal ignored by a shell stays ignored in the programs it starts, so sleep does not react
    // to TERM either, and both have to be ended more firmly.
    QTest::newRow("en, ignores the request to stop")
        << "en"
        << "trap '' TERM\necho started\n" + hangs
        << "The installation script did not finish in time and was stopped.\n\nstarted";
    QTest::newRow("en, silent") << "en" << hangs
                                << "The installation script did not finish in time and was stopped.";
}

// The script and what it started end together; the error says what happened in the chosen language.
void InstallationTest::hungScriptIsStoppedWithAClearError() {
    QFETCH(QString, language);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString script = writeScript(dir, QStringLiteral("install.sh"), body);
    qputenv("HOME_RECORD", dir.path().toLocal8Bit());
    std::optional<QString> description;
    try {
        TestSupport::awaitTask(
            install(script, DataChoice::keep, *setupLanguage(language), QString(), std::chrono::seconds(3)));
    } catch (const DeploymentFailure& failure) {
        description = failure.description();
    }
    qunsetenv("HOME_RECORD");
    QCOMPARE(description.value_or(QStringLiteral("<no failure>")), expected);
    const QString child = readText(dir.filePath(QStringLiteral("child")));
    QVERIFY(!child.isEmpty());
    // An ended process stays in /proc until it is reaped, and this one is not the test's own child
    // to wait for; hence the polling instead of a single look.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + child), 20000);
}

// A Ctrl+C or hang-up of the terminal the setup runs in goes to the setup's process group and session, which
// then refuses it; the script must not be part of them.
void InstallationTest::scriptRunsInASessionOfItsOwn() {
    QTemporaryDir dir;
    // The fifth and sixth fields of the stat file are the process group and the session. Splitting
    // at blanks works because the second field, the program's name in parentheses, has no space
    // for bash.
    const QString script =
        writeScript(dir, QStringLiteral("install.sh"),
                    "read -r _ _ _ _ group session _ < /proc/$$/stat\n"
                    "printf '%s %s %s' \"$$\" \"$group\" \"$session\" > \"$HOME_RECORD/session\"\n");
    qputenv("HOME_RECORD", dir.path().toLocal8Bit());
    TestSupport::awaitTask(install(script, DataChoice::keep, SetupLanguage::en));
    qunsetenv("HOME_RECORD");
    const QStringList ids = readText(dir.filePath(QStringLiteral("session"))).split(u' ');
    QCOMPARE(ids.size(), 3);
    // Three equal numbers mean that the script leads both its group and its session; the last
    // check rules out that this is the session of the test.
    QCOMPARE(ids[1], ids[0]);
    QCOMPARE(ids[2], ids[0]);
    QVERIFY(ids[2] != QString::number(::getsid(0)));
}

int runInstallationTests(int argc, char** argv) {
    InstallationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InstallationTest.moc"
