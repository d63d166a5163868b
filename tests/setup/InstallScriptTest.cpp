/*
 * Runs the setup bundle's install.sh and its exchange helper as real processes against a temporary
 * home, then inspects the files and the launchctl state they leave. A fixture copies the built
 * bundle, swaps its server for a waiting program and provides the calls that install and query.
 * The simpler tests run the script to its end with different arguments. The others break it off:
 * wrapper tools placed ahead in PATH pause or fail at a chosen step, so that the test can kill the
 * script there and check that the old or the new installation is whole. Recovery is checked
 * through the exchange journal and the marker for a pending agent load.
 */
#include "AgentLoadPending.h"
#include "AwaitTask.h"
#include "BuildSettings.h"
#include "Fixtures.h"
#include "InstalledManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int status = -1;
    QString output;
};

// The built setup bundle, copied so that its Bridge Server can be a harmless waiting program.
struct ScriptFixture {
    // Has to stay the first member: the initialisers below take their paths from it, and being
    // destroyed last it still exists while the destructor unloads the agent.
    QTemporaryDir scratch;
    // The space in the name makes each path below this home one that the script has to quote.
    QString home = scratch.filePath(QStringLiteral("home dir"));
    QString bundle = scratch.filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app"));
    // Holds the user's data. It differs from the setup folder below only by the ending " Setup",
    // and a reset must delete this one alone.
    QString dataDir =
        QDir(home).filePath(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge"));
    QString setupDir =
        QDir(home).filePath(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge Setup"));

    // Copies the bundle, then puts the fake manager in the place of the server. The copied server
    // is removed first because QFile::copy does not overwrite. Under the name tolva-bridge-server
    // the fake program skips its single-instance part, which is tied to the name Kelvane, and just
    // waits until a signal ends it.
    ScriptFixture() {
        QDir().mkpath(home);
        QProcess copy;
        copy.start(QStringLiteral("/bin/cp"),
                   {QStringLiteral("-R"), QStringLiteral(SETUP_BUNDLE_PATH), bundle});
        copy.waitForFinished(60000);
        const QString server =
            QDir(bundle).filePath(QStringLiteral("Contents/Resources/payload/tolva-bridge-server"));
        QFile::remove(server);
        QFile::copy(QStringLiteral(FAKE_MANAGER_PATH), server);
        QFile::setPermissions(server,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Runs before the members are destroyed, so HOME still points to an existing folder. The
    // result is ignored: in many tests no agent was ever loaded.
    ~ScriptFixture() { launchctl({QStringLiteral("bootout"), service()}); }

    // The service target of the current user, for user 501 gui/501/ followed by the agent label.
    QString service() const {
        return QStringLiteral("gui/%1/%2").arg(::getuid()).arg(BuildSettings::AgentLabel);
    }
    // HOME moves the whole installation into the scratch folder. The language is set explicitly,
    // so the expected messages do not depend on the machine's own settings.
    QProcessEnvironment environment(const QString& language) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("TOLVA_BRIDGE_SETUP_LANGUAGE"), language);
        return environment;
    }
    // Uses the same HOME as the script, so both deal with the agents of the same home. Output and
    // errors are merged, since a failure's text may come on either channel.
    Run launchctl(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment(QStringLiteral("en")));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(BuildSettings::LaunchctlPath, arguments);
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
    // The data argument is passed on unchecked, which lets a test send a wrong one. An empty
    // fromBundle means the fixture's own copy. Standard input is the null device, so a question
    // from the script would meet the end of input instead of blocking the test.
    Run install(const QString& data, const QString& language = QStringLiteral("en"),
                const QString& fromBundle = QString()) const {
        QProcess process;
        process.setProcessEnvironment(environment(language));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        const QString script = QDir(fromBundle.isEmpty() ? bundle : fromBundle)
                                   .filePath(QStringLiteral("Contents/Resources/install.sh"));
        process.start(BuildSettings::BashPath, {script, QStringLiteral("--data"), data});
        process.waitForFinished(120000);
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
    QString managerBundle() const {
        return QDir(home).filePath(QStringLiteral("Applications/") + InstalledManager::bundleName);
    }
};

// A file that cannot be opened reads as empty, so a comparison with non-empty text also proves
// that the file exists.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class InstallScriptTest : public QObject {
    Q_OBJECT

private slots:
    void freshInstallPutsEverythingInPlace();
    void keepLeavesDataAndResetDeletesIt();
    void runningAgentIsStoppedAndStartedAgain();
    void repairFromTheKeptCopy();
    void badArgumentsFailInTheChosenLanguage();
    void closedReaderDoesNotStopTheInstallation();
    void endedAtAnyStepLeavesAWholeBundle();
    void failedCopyLeavesNoStagingCopy_data();
    void failedCopyLeavesNoStagingCopy();
    void severalExchangedAsOne_data();
    void severalExchangedAsOne();
    void interruptedExchangeIsTurnedBack();
    void agentLeftUnloadedIsLoadedAtTheNextStart();
    void sessionEndedWhileTheAgentIsUnloaded();
};

void InstallScriptTest::freshInstallPutsEverythingInPlace() {
    ScriptFixture fixture;
    // An older manager with a file the new one lacks must be replaced as a whole.
    writeFile(QDir(fixture.managerBundle()).filePath(QStringLiteral("Contents/Resources/old-file")), "old");
    const Run run = fixture.install(QStringLiteral("keep"), QStringLiteral("de"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("Installation abgeschlossen.")));
    QCOMPARE(InstalledManager::version(fixture.managerBundle()).value_or(QString()),
             BuildSettings::ProductVersion);
    QVERIFY(
        QFileInfo(QDir(fixture.managerBundle()).filePath(InstalledManager::executablePath)).isExecutable());
    // Copying the new bundle over the old one would have left this file behind, so its absence
    // proves a replacement.
    QVERIFY(!QFile::exists(
        QDir(fixture.managerBundle()).filePath(QStringLiteral("Contents/Resources/old-file"))));
    const QString server = QDir(fixture.setupDir).filePath(QStringLiteral("tolva-bridge-server"));
    QVERIFY(QFileInfo(server).isExecutable());
    QVERIFY(QFile::exists(
        QDir(fixture.setupDir)
            .filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app/Contents/Resources/install.sh"))));
    // The agent must start the server installed in the setup folder and not the one in the bundle
    // the script ran from, which the user may delete after the installation.
    const QString agent =
        readText(QDir(fixture.setupDir).filePath(QStringLiteral("BridgeLaunchAgent.plist")));
    QVERIFY2(agent.contains(QStringLiteral("<string>") + server + QStringLiteral("</string>")),
             qPrintable(agent));
    QVERIFY(agent.contains(BuildSettings::AgentLabel));
    // Nothing was loaded that was not loaded before.
    QCOMPARE(fixture.launchctl({QStringLiteral("print"), fixture.service()}).status, 113);
}

void InstallScriptTest::keepLeavesDataAndResetDeletesIt() {
    ScriptFixture fixture;
    // Any file in the data folder would do; its content shows whether the folder was left alone or
    // made anew.
    const QString ca = QDir(fixture.dataDir).filePath(QStringLiteral("bridge-ca.cer"));
    writeFile(ca, "certificate");
    Run run = fixture.install(QStringLiteral("keep"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QCOMPARE(readText(ca), QStringLiteral("certificate"));

    run = fixture.install(QStringLiteral("reset"), QStringLiteral("de"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("Bisherige Bridge-Daten werden gelöscht")));
    // The whole folder must be gone, not just the file, while the program itself stays installed.
    QVERIFY(!QFile::exists(fixture.dataDir));
    QVERIFY(QFile::exists(fixture.managerBundle()));
}

void InstallScriptTest::runningAgentIsStoppedAndStartedAgain() {
    ScriptFixture fixture;
    Run run = fixture.install(QStringLiteral("keep"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    const QString agentTemplate = QDir(fixture.setupDir).filePath(QStringLiteral("BridgeLaunchAgent.plist"));
    // The test loads the agent itself, because an installation does not load one that was not
    // loaded before.
    Run loaded = fixture.launchctl(
        {QStringLiteral("bootstrap"), QStringLiteral("gui/%1").arg(::getuid()), agentTemplate});
    QVERIFY2(loaded.status == 0, qPrintable(loaded.output));
    Run before = fixture.launchctl({QStringLiteral("print"), fixture.service()});
    // Checked before the process number is taken, so that the later comparison starts from a
    // process that really ran.
    QVERIFY2(before.output.contains(QStringLiteral("state = running")), qPrintable(before.output));
    // Takes the text after the first "pid = " up to the end of that line: from "pid = 4711" and
    // whatever lines follow it keeps "4711".
    const QString pidBefore = before.output.section(QStringLiteral("pid = "), 1).section(u'\n', 0, 0);

    run = fixture.install(QStringLiteral("keep"), QStringLiteral("en"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("Stopping the Bridge Server")));
    QVERIFY(run.output.contains(QStringLiteral("Starting the Bridge Server again")));
    const Run after = fixture.launchctl({QStringLiteral("print"), fixture.service()});
    QVERIFY2(after.output.contains(QStringLiteral("state = running")), qPrintable(after.output));
    // A different process number proves that the server was really replaced; the running state
    // alone would also fit a process that was never stopped.
    QVERIFY(after.output.section(QStringLiteral("pid = "), 1).section(u'\n', 0, 0) != pidBefore);
    // The marker says that the agent still has to be loaded. Once the script has loaded it again
    // the marker must go, or the manager's next start would take the load as still pending.
    QVERIFY(!QFile::exists(agentLoadPendingMarker(InstallationLayout(fixture.home))));
}

void InstallScriptTest::repairFromTheKeptCopy() {
    ScriptFixture fixture;
    Run run = fixture.install(QStringLiteral("keep"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    // The first installation leaves this copy of the setup in the setup folder. Running the script
    // from it makes the copy both the source and one of the things to be installed.
    const QString kept =
        QDir(fixture.setupDir).filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app"));
    // Damages the installation by taking away the manager's program, which the repair has to bring
    // back.
    QFile::remove(QDir(fixture.managerBundle()).filePath(InstalledManager::executablePath));
    run = fixture.install(QStringLiteral("keep"), QStringLiteral("en"), kept);
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(QFile::exists(QDir(fixture.managerBundle()).filePath(InstalledManager::executablePath)));
    // The script must not destroy the copy it is running from, or a second repair would be
    // impossible.
    QVERIFY(QFile::exists(QDir(kept).filePath(QStringLiteral("Contents/Resources/install.sh"))));
}

void InstallScriptTest::badArgumentsFailInTheChosenLanguage() {
    ScriptFixture fixture;
    // The value is neither keep nor reset. The script has to refuse it before it installs
    // anything, as the absent manager bundle shows.
    Run run = fixture.install(QStringLiteral("maybe"), QStringLiteral("de"));
    QCOMPARE(run.status, 1);
    QVERIFY2(run.output.contains(QStringLiteral("Fehler: Aufruf")), qPrintable(run.output));
    QVERIFY(!QFile::exists(fixture.managerBundle()));
    run = fixture.install(QStringLiteral("maybe"), QStringLiteral("en"));
    QVERIFY2(run.output.contains(QStringLiteral("Error: usage")), qPrintable(run.output));
}

// The setup is killed while the script runs: every later line of output goes to a pipe nobody reads.
void InstallScriptTest::closedReaderDoesNotStopTheInstallation() {
    ScriptFixture fixture;
    int channel[2];
    // Close-on-exec keeps the two original descriptors out of the script. The copies that dup2
    // makes on its standard channels do not inherit the flag and stay open.
    QCOMPARE(::pipe2(channel, O_CLOEXEC), 0);
    ::close(channel[0]);
    // With the read end closed in the test as well, no reader is left, so each write by the script
    // raises SIGPIPE or fails with EPIPE.
    const int writeEnd = channel[1];
    QProcess process;
    process.setProcessEnvironment(fixture.environment(QStringLiteral("de")));
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only async-signal-safe calls such as dup2 and
    // signal are allowed.
    process.setChildProcessModifier([writeEnd] {
        ::dup2(writeEnd, STDOUT_FILENO);
        ::dup2(writeEnd, STDERR_FILENO);
        // As the setup leaves it to its children.
        ::signal(SIGPIPE, SIG_DFL);
    });
    process.start(BuildSettings::BashPath,
                  {QDir(fixture.bundle).filePath(QStringLiteral("Contents/Resources/install.sh")),
                   QStringLiteral("--data"), QStringLiteral("keep")});
    QVERIFY(process.waitForFinished(120000));
    ::close(writeEnd);
    // A script ended by SIGPIPE would be reported as a crash. The files are checked as well, since
    // the output cannot tell how far it got.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(InstalledManager::version(fixture.managerBundle()).value_or(QString()),
             BuildSettings::ProductVersion);
    QVERIFY(QFile::exists(QDir(fixture.setupDir).filePath(QStringLiteral("BridgeLaunchAgent.plist"))));
    QVERIFY(QFile::exists(
        QDir(fixture.setupDir)
            .filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app/Contents/Info.plist"))));
}

namespace {

// Lists the files by path relative to the folder, so that trees in different places can be
// compared. Sorting is needed because the iterator promises no order. Contents and empty folders
// are not compared, and a missing folder gives an empty list.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

// The script is killed after each step it takes with a tool (cp, rm, mv, chmod, mkdir) in turn. Whatever the
// step, the manager bundle in place is the old installation or the new one, each complete.
void InstallScriptTest::endedAtAnyStepLeavesAWholeBundle() {
    ScriptFixture fixture;
    const Run first = fixture.install(QStringLiteral("keep"));
    QVERIFY2(first.status == 0, qPrintable(first.output));
    // The expected list comes from the payload itself, so it does not have to be kept up to date
    // by hand.
    const QString payload =
        QDir(fixture.bundle)
            .filePath(QStringLiteral("Contents/Resources/payload/") + InstalledManager::bundleName);
    const QStringList newFiles = filesBelow(payload);
    // Old and new installation come from the same bundle and would have the same files. This extra
    // file is what tells them apart: present means old, absent means new.
    const QString markerName = QStringLiteral("Contents/Resources/previous-installation");
    // Sorted again after the addition, because filesBelow returns sorted lists and the comparison
    // depends on order.
    QStringList oldFiles = newFiles + QStringList{markerName};
    oldFiles.sort();

    QTemporaryDir tools;
    // The wrappers are separate processes, so they share their count through this file. The other
    // file appears when the chosen step has been reached.
    const QString counter = tools.filePath(QStringLiteral("count"));
    const QString paused = tools.filePath(QStringLiteral("paused"));
    for (const QString tool : {"cp", "rm", "mv", "chmod", "mkdir"}) {
        // The full path goes into the wrapper. A bare name would be looked up in the changed PATH
        // and find the wrapper itself again.
        const QString real = QStandardPaths::findExecutable(tool);
        QVERIFY(!real.isEmpty());
        const QString wrapper = tools.filePath(tool);
        // The real tool does its work first; then the call is counted, and at the chosen number
        // the wrapper reports itself and never returns. With TOLVA_TEST_PAUSE_AT at 3, two calls
        // pass with their own status and the third hangs after its work is done. The counting uses
        // shell builtins, so the wrapper does not call one of the wrapped tools and count itself.
        writeFile(wrapper, "#!" + BuildSettings::BashPath.toUtf8() + "\n\"" + real.toUtf8() +
                               "\" \"$@\"\nstatus=$?\n"
                               "count=$(( $(< \"$TOLVA_TEST_COUNTER\") + 1 ))\n"
                               "printf '%s' \"$count\" > \"$TOLVA_TEST_COUNTER\"\n"
                               "if (( count == TOLVA_TEST_PAUSE_AT )); then\n"
                               "    : > \"$TOLVA_TEST_PAUSED\"\n"
                               "    while :; do sleep 1; done\n"
                               "fi\nexit $status\n");
        QVERIFY(QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    // Counts from 1 and has no upper limit; the loop ends with the first run that finishes before
    // reaching its step. Were the wrappers not used at all, that would happen at step 1, which the
    // check for more than 5 steps after the loop rules out.
    int step = 1;
    for (;; ++step) {
        // Each round starts from an old installation again, because the killed round before may
        // already have put the new one in place.
        writeFile(QDir(fixture.managerBundle()).filePath(markerName), "old");
        writeFile(counter, "0");
        // A file left from the round before would look like a pause already reached.
        QFile::remove(paused);
        QProcessEnvironment environment = fixture.environment(QStringLiteral("en"));
        // Set for the script alone. The test's own PATH stays as it is, so findExecutable does not
        // meet the wrappers.
        environment.insert(QStringLiteral("PATH"),
                           tools.path() + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("TOLVA_TEST_COUNTER"), counter);
        environment.insert(QStringLiteral("TOLVA_TEST_PAUSED"), paused);
        environment.insert(QStringLiteral("TOLVA_TEST_PAUSE_AT"), QString::number(step));
        QProcess script;
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.setStandardInputFile(QProcess::nullDevice());
        // A group of its own, to kill the script together with the tool it waits for.
        script.setChildProcessModifier([] { ::setsid(); });
        script.start(BuildSettings::BashPath,
                     {QDir(fixture.bundle).filePath(QStringLiteral("Contents/Resources/install.sh")),
                      QStringLiteral("--data"), QStringLiteral("keep")});
        // The process number used for the kill below is valid only once the process has started.
        QVERIFY(script.waitForStarted(20000));
        // Two ends are possible: the chosen step was reached, or the script made fewer steps and
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused) || script.state() == QProcess::NotRunning, 120000);
        // No pause means that this round ran undisturbed, after kills at each of the earlier
        // steps. It must succeed despite what they left behind, and the checks after the loop look
        // at its result.
        if (!QFile::exists(paused)) {
            script.waitForFinished(20000);
            QVERIFY2(script.exitCode() == 0, qPrintable(QString::fromUtf8(script.readAll())));
            break;
        }
        ::kill(-static_cast<pid_t>(script.processId()), SIGKILL);
        // The negative number in the kill above addresses the process group, whose id is the
        // script's own because of setsid. Killing the shell alone would leave the paused wrapper
        // running.
        QVERIFY(script.waitForFinished(20000));
        // A half-copied bundle would match neither list, nor would a missing one, which gives an
        // empty list.
        const QStringList found = filesBelow(fixture.managerBundle());
        QVERIFY2(found == oldFiles || found == newFiles,
                 qPrintable(
                     QStringLiteral("killed after step %1: %2 files in place").arg(step).arg(found.size())));
    }
    // Every tool step of the script was tried, and the complete run left no copy of an ended one behind.
    QVERIFY2(step > 5, qPrintable(QString::number(step)));
    QCOMPARE(filesBelow(fixture.managerBundle()), newFiles);
    // Staged copies are put beside their target, hidden entries included here, so anything next to
    // the manager bundle would be the leftover of a killed round.
    QCOMPARE(QDir(QDir(fixture.home).filePath(QStringLiteral("Applications")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{InstalledManager::bundleName});
    for (const QString& entry :
         QDir(fixture.setupDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY2(!entry.contains(QStringLiteral(".installing-")), qPrintable(entry));
}

// The number refers to the order in which the script calls cp, so the rows have to follow if that
// order changes.
void InstallScriptTest::failedCopyLeavesNoStagingCopy_data() {
    QTest::addColumn<int>("failingCopy"); // the copy that runs out of space, counted from 1
    QTest::newRow("the manager") << 1;
    QTest::newRow("the Bridge Server") << 2;
    QTest::newRow("the kept setup") << 3;
}

// A full disk: a copy stops half-way. Whatever was staged goes, and the previous installation stays whole.
void InstallScriptTest::failedCopyLeavesNoStagingCopy() {
    QFETCH(int, failingCopy);
    ScriptFixture fixture;
    const Run first = fixture.install(QStringLiteral("keep"));
    QVERIFY2(first.status == 0, qPrintable(first.output));
    // Marks the present installation as the old one; it must still be there after the failed run.
    const QString marker =
        QDir(fixture.managerBundle()).filePath(QStringLiteral("Contents/Resources/previous"));
    writeFile(marker, "old");
    const QStringList before = filesBelow(fixture.managerBundle());

    QTemporaryDir tools;
    const QString counter = tools.filePath(QStringLiteral("count"));
    writeFile(counter, "0");
    const QString real = QStandardPaths::findExecutable(QStringLiteral("cp"));
    // Lets the real copy finish and then reports failure from the chosen call on, so there is a
    // staged copy to clean up. For failingCopy 2 the first call counts 1 and succeeds, while the
    // second counts 2, prints the message and exits with 1. A genuine failure of cp is passed on
    // uncounted.
    writeFile(tools.filePath(QStringLiteral("cp")),
              "#!" + BuildSettings::BashPath.toUtf8() + "\n\"" + real.toUtf8() +
                  "\" \"$@\" || exit $?\n"
                  "count=$(( $(< '" +
                  counter.toUtf8() + "') + 1 ))\nprintf '%s' \"$count\" > '" + counter.toUtf8() +
                  "'\n"
                  "(( count < " +
                  QByteArray::number(failingCopy) +
                  " )) || { echo 'cp: No space left on device' >&2; exit 1; }\n");
    QVERIFY(QFile::setPermissions(tools.filePath(QStringLiteral("cp")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcess process;
    QProcessEnvironment environment = fixture.environment(QStringLiteral("en"));
    environment.insert(QStringLiteral("PATH"),
                       tools.path() + u':' + environment.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(BuildSettings::BashPath,
                  {QDir(fixture.bundle).filePath(QStringLiteral("Contents/Resources/install.sh")),
                   QStringLiteral("--data"), QStringLiteral("keep")});
    QVERIFY(process.waitForFinished(120000));
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(process.exitCode() == 1, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("No space left on device")), qPrintable(output));
    // Staging happens in both folders, so both are searched. For the third row the manager and the
    // server had already been staged when the copy failed.
    for (const QString& folder :
         {QDir(fixture.home).filePath(QStringLiteral("Applications")), fixture.setupDir}) {
        for (const QString& entry :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(!entry.contains(QStringLiteral(".installing-")), qPrintable(folder + u'/' + entry));
    }
    // The marker file is part of this list, so a new bundle put in place despite the error would
    // be noticed.
    QCOMPARE(filesBelow(fixture.managerBundle()), before);
}

void InstallScriptTest::severalExchangedAsOne_data() {
    QTest::addColumn<bool>("lastPossible");
    QTest::newRow("every pair can be exchanged") << true;
    QTest::newRow("the last pair cannot") << false;
}

// Three copies are put in place as one: all new, or, when one cannot be, all old.
void InstallScriptTest::severalExchangedAsOne() {
    QFETCH(bool, lastPossible);
    QTemporaryDir scratch;
    const QString helper =
        QStringLiteral(SETUP_BUNDLE_PATH) + QStringLiteral("/Contents/Resources/replace-atomically");
    // The helper takes its journal first and then pairs of staged copy and target.
    QStringList arguments{QStringLiteral("--journal"), scratch.filePath(QStringLiteral("journal"))};
    for (const QString name : {"bundle", "file", "last"}) {
        const QString target = scratch.filePath(name);
        writeFile(QDir(target).filePath(QStringLiteral("version")), "old");
        // Each target holds "old" and its staged neighbour "new", so the word read back from a
        // target tells whether the exchange took place.
        writeFile(QDir(target + QStringLiteral(".new")).filePath(QStringLiteral("version")), "new");
        arguments << target + QStringLiteral(".new") << target;
    }
    if (!lastPossible) {
        // A target below a file: no exchange can put anything there.
        writeFile(scratch.filePath(QStringLiteral("plain")), "x");
        // The first two pairs could still be exchanged, so the helper has to leave them as they
        // were or turn them back when the third fails.
        arguments.last() = scratch.filePath(QStringLiteral("plain/last"));
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(helper, arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), lastPossible ? 0 : 1);
    const QString expected = lastPossible ? QStringLiteral("new") : QStringLiteral("old");
    // The third target is left out because in the failing row its path was replaced by an
    // impossible one.
    for (const QString name : {"bundle", "file"})
        QCOMPARE(readText(QDir(scratch.filePath(name)).filePath(QStringLiteral("version"))), expected);
    // The journal has to go in both outcomes. One left behind would describe an exchange that is
    // already settled.
    QVERIFY(!QFile::exists(scratch.filePath(QStringLiteral("journal"))));
}

// The session ended after the first of three exchanges: the journal left behind turns that one back.
void InstallScriptTest::interruptedExchangeIsTurnedBack() {
    QTemporaryDir scratch;
    const QString helper =
        QStringLiteral(SETUP_BUNDLE_PATH) + QStringLiteral("/Contents/Resources/replace-atomically");
    QByteArray journal;
    QStringList targets;
    for (const QString name : {"bundle", "file", "setup"}) {
        const QString target = scratch.filePath(name);
        const QString staged = target + QStringLiteral(".installing-1");
        writeFile(QDir(target).filePath(QStringLiteral("version")), "old");
        writeFile(QDir(staged).filePath(QStringLiteral("version")), "new");
        // The staged copy is identified by device and inode. These move with it in an exchange, so
        // recovery can tell from them whether the new copy already lies at the target.
        struct stat copy {};
        QCOMPARE(::lstat(QFile::encodeName(staged).constData(), &copy), 0);
        // One record is four fields, each ended by a zero byte: device, inode, staged path and
        // target path. Zero cannot occur in a path, so spaces or line breaks in names do no harm.
        journal += QByteArray::number(quint64(copy.st_dev)) + '\0' +
                   QByteArray::number(quint64(copy.st_ino)) + '\0' + QFile::encodeName(staged) + '\0' +
                   QFile::encodeName(target) + '\0';
        targets << target;
    }
    writeFile(scratch.filePath(QStringLiteral("journal")), journal);
    // Exchanges the first pair in a call without a journal, so the hand-written one stays as an
    // interrupted run would leave it: three pairs recorded, one of them done.
    QProcess first;
    first.start(helper, {targets[0] + QStringLiteral(".installing-1"), targets[0]});
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(readText(QDir(targets[0]).filePath(QStringLiteral("version"))), QStringLiteral("new"));

    QProcess recover;
    recover.setProcessChannelMode(QProcess::MergedChannels);
    recover.start(helper, {QStringLiteral("--recover"), scratch.filePath(QStringLiteral("journal"))});
    QVERIFY(recover.waitForFinished(60000));
    QVERIFY2(recover.exitCode() == 0, recover.readAll().constData());
    // The first target must be turned back, while the other two must be left alone. Exchanging all
    // three blindly would put "new" into those two.
    for (const QString& target : targets)
        QCOMPARE(readText(QDir(target).filePath(QStringLiteral("version"))), QStringLiteral("old"));
    QVERIFY(!QFile::exists(scratch.filePath(QStringLiteral("journal"))));
}

// The session ended after the script unloaded the running agent and before it loaded it again: the manager's
// next start loads it from the installed template.
void InstallScriptTest::agentLeftUnloadedIsLoadedAtTheNextStart() {
    ScriptFixture fixture;
    const Run run = fixture.install(QStringLiteral("keep"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    const InstallationLayout layout(fixture.home);
    // Without the marker nothing may be loaded, even though an installed template is there: the
    // user may have left the agent off on purpose.
    QCOMPARE(TestSupport::awaitTask(resumeAgentLoad(layout)), AgentLoadResume::nothingPending);
    // The marker's presence is the message, so an empty file is enough.
    writeFile(agentLoadPendingMarker(layout), "");
    QCOMPARE(TestSupport::awaitTask(resumeAgentLoad(layout)), AgentLoadResume::loaded);
    QVERIFY(!QFile::exists(agentLoadPendingMarker(layout)));
    const Run after = fixture.launchctl({QStringLiteral("print"), fixture.service()});
    QVERIFY2(after.output.contains(QStringLiteral("state = running")), qPrintable(after.output));

    // Now the agent is already running. The marker must be cleared without a second load, which
    // launchctl would refuse.
    writeFile(agentLoadPendingMarker(layout), "");
    QCOMPARE(TestSupport::awaitTask(resumeAgentLoad(layout)), AgentLoadResume::alreadyLoaded);
    QVERIFY(!QFile::exists(agentLoadPendingMarker(layout)));
}

// The script is killed while it copies, after it stopped the running Bridge Server: the old installation
// stays, and the marker it left makes the manager's next start load the agent again.
void InstallScriptTest::sessionEndedWhileTheAgentIsUnloaded() {
    ScriptFixture fixture;
    const Run first = fixture.install(QStringLiteral("keep"));
    QVERIFY2(first.status == 0, qPrintable(first.output));
    const InstallationLayout layout(fixture.home);
    // The script leaves a marker when it unloads a running agent, so one has to be loaded before
    // it starts.
    const Run loaded = fixture.launchctl(
        {QStringLiteral("bootstrap"), QStringLiteral("gui/%1").arg(::getuid()), layout.agentTemplate()});
    QVERIFY2(loaded.status == 0, qPrintable(loaded.output));

    QTemporaryDir tools;
    const QString paused = tools.filePath(QStringLiteral("paused"));
    // This cp copies nothing: the first call creates the file and then hangs. The script is thus
    // caught before any new file has been copied, but after it has stopped the server.
    writeFile(tools.filePath(QStringLiteral("cp")), "#!" + BuildSettings::BashPath.toUtf8() + "\n: > '" +
                                                        paused.toUtf8() + "'\nwhile :; do sleep 1; done\n");
    QVERIFY(QFile::setPermissions(tools.filePath(QStringLiteral("cp")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = fixture.environment(QStringLiteral("en"));
    environment.insert(QStringLiteral("PATH"),
                       tools.path() + u':' + environment.value(QStringLiteral("PATH")));
    QProcess script;
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.setStandardInputFile(QProcess::nullDevice());
    // Makes the script the leader of its own process group, so that the kill below reaches the
    // hanging cp as well.
    script.setChildProcessModifier([] { ::setsid(); });
    script.start(BuildSettings::BashPath,
                 {QDir(fixture.bundle).filePath(QStringLiteral("Contents/Resources/install.sh")),
                  QStringLiteral("--data"), QStringLiteral("keep")});
    QVERIFY(script.waitForStarted(20000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused) || script.state() == QProcess::NotRunning, 120000);
    // If the script ended without calling cp, there was nothing to interrupt, and its output is
    // shown as the explanation.
    QVERIFY2(QFile::exists(paused), script.readAll().constData());
    ::kill(-static_cast<pid_t>(script.processId()), SIGKILL);
    QVERIFY(script.waitForFinished(20000));

    // The marker must already be there although the script was killed without a chance to clean
    // up, so it has to be written before the copying begins.
    QVERIFY(QFile::exists(agentLoadPendingMarker(layout)));
    // Confirms that the agent really is unloaded; otherwise the resume below would find it loaded
    // and prove nothing.
    QCOMPARE(fixture.launchctl({QStringLiteral("print"), fixture.service()}).status, 113);
    QCOMPARE(TestSupport::awaitTask(resumeAgentLoad(layout)), AgentLoadResume::loaded);
    const Run after = fixture.launchctl({QStringLiteral("print"), fixture.service()});
    QVERIFY2(after.output.contains(QStringLiteral("state = running")), qPrintable(after.output));
}

// Lets a test program run this class, which is visible in this file alone. The result is that of
// qExec: 0 when nothing failed, otherwise the number of failed tests.
int runInstallScriptTests(int argc, char** argv) {
    InstallScriptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InstallScriptTest.moc"
