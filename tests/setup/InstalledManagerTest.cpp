/*
 * Checks how the setup finds, reads, opens and ends installed managers, mostly against real
 * processes. A test builds a bundle in a temporary folder around the program at FAKE_MANAGER_PATH,
 * runs it with a chosen HOME, and then asks the code under test which processes it sees, which
 * version they run or whether they have ended. The home folder ties these steps together: it sets
 * the installed location and also decides which running managers count. Starting, recording and
 * ending happen in other processes, so many checks wait or poll before they judge.
 */
#include "InstalledManager.h"
#include "BuildSettings.h"
#include "BundleInfo.h"
#include "Failure.h"
#include "Fixtures.h"
#include "InstanceHolder.h"
#include "OpenApplication.h"
#include "RunningApplications.h"

#include "AwaitTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <plist/plist.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <utility>

#include <sys/types.h>

namespace {

// Builds an Info.plist with two keys in the binary format. The dictionary takes ownership of the
// string nodes, so freeing the root frees them as well.
QByteArray binaryPlist(const QString& identifier, const QString& version) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string(identifier.toUtf8().constData()));
    plist_dict_set_item(root, "CFBundleShortVersionString", plist_new_string(version.toUtf8().constData()));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // Copies the buffer by its length, because a binary property list may contain zero bytes. Only
    // after this copy may the buffer be freed.
    QByteArray result(bytes, static_cast<qsizetype>(length));
    std::free(bytes);
    plist_free(root);
    return result;
}

} // namespace

// The tests with rows build a fresh temporary folder, and fresh processes where they need them,
// for each row, so no row relies on what another one left behind.
class InstalledManagerTest : public QObject {
    Q_OBJECT

private slots:
    void versionAt_data();
    void versionAt();
    void versionOfMissingBundle();
    void matchesLocations_data();
    void matchesLocations();
    void runningApplicationsFromProcesses();
    void runningApplicationsAreThisSessionOnly_data();
    void runningApplicationsAreThisSessionOnly();
    void openApplicationLaunchesOrAnswersRunning();
    void openApplicationIgnoresAnotherHomesInstance();
    void quitMode_data();
    void quitMode();
    void endAsksThenEnds_data();
    void endAsksThenEnds();
    void runningVersionIsThatOfTheProgramThatRuns();
    void instancesOfTheInstalledManager_data();
    void instancesOfTheInstalledManager();
    void settlingOfAnOpenedManager_data();
    void settlingOfAnOpenedManager();
};

void InstalledManagerTest::versionAt_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("expected"); // empty: absent
    const QString id = BuildSettings::ManagerBundleIdentifier;
    const auto identifier = std::pair{QStringLiteral("CFBundleIdentifier"), stringValue(id)};
    QTest::newRow("both keys") << plistXml(
                                      {identifier,
                                       {QStringLiteral("CFBundleShortVersionString"), stringValue("1.0")},
                                       {QStringLiteral("TolvaBridgeProductVersion"), stringValue("1.0.7")}})
                               << "1.0.7";
    QTest::newRow("only short version")
        << plistXml({identifier, {QStringLiteral("CFBundleShortVersionString"), stringValue("2.1")}})
        << "2.1";
    // A product version that is not text is passed over and not converted, so the answer is the
    // short version 3.0 and not 3.
    QTest::newRow("numeric product version")
        << plistXml({identifier,
                     {QStringLiteral("TolvaBridgeProductVersion"), QStringLiteral("<integer>3</integer>")},
                     {QStringLiteral("CFBundleShortVersionString"), stringValue("3.0")}})
        << "3.0";
    QTest::newRow("no version keys") << plistXml({identifier}) << "";
    QTest::newRow("foreign identifier")
        << plistXml({{QStringLiteral("CFBundleIdentifier"), stringValue("com.example.other")},
                     {QStringLiteral("TolvaBridgeProductVersion"), stringValue("1.0.0")}})
        << "";
    QTest::newRow("identifier not text")
        << plistXml({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("<integer>1</integer>")},
                     {QStringLiteral("TolvaBridgeProductVersion"), stringValue("1.0.0")}})
        << "";
    QTest::newRow("missing identifier")
        << plistXml({{QStringLiteral("TolvaBridgeProductVersion"), stringValue("1.0.0")}}) << "";
    // An Info.plist may be XML or binary; the check of the identifier has to hold for both.
    QTest::newRow("binary plist") << binaryPlist(id, "4.2.0") << "4.2.0";
    QTest::newRow("binary plist, foreign") << binaryPlist("com.example.other", "4.2.0") << "";
    QTest::newRow("top level is an array")
        << QByteArray(
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>")
        << "";
    QTest::newRow("not a property list") << QByteArray("this is not a plist") << "";
    QTest::newRow("empty file") << QByteArray() << "";
}

void InstalledManagerTest::versionAt() {
    QFETCH(QByteArray, info);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString bundle = dir.filePath(InstalledManager::bundleName);
    makeManagerBundle(bundle, info);
    const auto version = InstalledManager::version(bundle);
    // An empty expectation stands for no version at all. A version that is present but empty would
    // therefore fail here, and the message shows whatever text was found.
    if (expected.isEmpty())
        QVERIFY2(!version, qPrintable(version.value_or(QString())));
    else
        QCOMPARE(version.value_or(QStringLiteral("<absent>")), expected);
}

// Here even the bundle folder is absent; the answer is again no version, not an exception.
void InstalledManagerTest::versionOfMissingBundle() {
    QTemporaryDir dir;
    QVERIFY(!InstalledManager::version(dir.filePath(QStringLiteral("nothing.app"))));
}

// Two places are accepted: the installed bundle, however its path is spelled, and a translocated
// copy below the given temporary folder, at AppTranslocation, a UUID in either case, "d" and the
// bundle name. The refused rows get one part of this wrong, and the last two point to a wrong
// program in the right bundle.
void InstalledManagerTest::matchesLocations_data() {
    QTest::addColumn<QString>("bundle");     // relative to the scratch folder
    QTest::addColumn<QString>("executable"); // relative to the bundle
    QTest::addColumn<bool>("expected");
    const QString name = InstalledManager::bundleName;
    const QString kelvane = InstalledManager::executablePath;
    QTest::newRow("installed") << "home/Applications/" + name << kelvane << true;
    QTest::newRow("installed, dot components") << "home/Applications/./x/../" + name << kelvane << true;
    QTest::newRow("installed through a link") << "link/" + name << kelvane << true;
    QTest::newRow("download folder") << "home/Downloads/" + name << kelvane << false;
    QTest::newRow("translocated") << "tmp/AppTranslocation/0F3C2D1E-5A6B-4C7D-8E9F-A0B1C2D3E4F5/d/" + name
                                  << kelvane << true;
    QTest::newRow("translocated, lower-case UUID")
        << "tmp/AppTranslocation/0f3c2d1e-5a6b-4c7d-8e9f-a0b1c2d3e4f5/d/" + name << kelvane << true;
    QTest::newRow("translocated, invalid UUID")
        << "tmp/AppTranslocation/not-a-uuid/d/" + name << kelvane << false;
    // QUuid also reads a UUID in braces, so parsing the folder name would not be enough to refuse
    // this one.
    QTest::newRow("translocated, braced UUID")
        << "tmp/AppTranslocation/{0F3C2D1E-5A6B-4C7D-8E9F-A0B1C2D3E4F5}/d/" + name << kelvane << false;
    QTest::newRow("translocated, no d")
        << "tmp/AppTranslocation/0F3C2D1E-5A6B-4C7D-8E9F-A0B1C2D3E4F5/e/" + name << kelvane << false;
    QTest::newRow("translocated elsewhere")
        << "home/AppTranslocation/0F3C2D1E-5A6B-4C7D-8E9F-A0B1C2D3E4F5/d/" + name << kelvane << false;
    QTest::newRow("translocated, other name")
        << "tmp/AppTranslocation/0F3C2D1E-5A6B-4C7D-8E9F-A0B1C2D3E4F5/d/Other.app" << kelvane << false;
    QTest::newRow("wrong executable") << "home/Applications/" + name << "Contents/MacOS/Helper" << false;
    // This leads out of the bundle to home/Applications/Kelvane; a program lying next to the
    // bundle does not belong to it.
    QTest::newRow("executable outside") << "home/Applications/" + name << "../Kelvane" << false;
}

void InstalledManagerTest::matchesLocations() {
    QFETCH(QString, bundle);
    QFETCH(QString, executable);
    QFETCH(bool, expected);
    QTemporaryDir scratch;
    const QDir root(scratch.path());
    const QString installed =
        root.filePath(QStringLiteral("home/Applications/") + InstalledManager::bundleName);
    // The folder x has to exist for the row with dot components, whose path goes into it and back
    // out.
    QVERIFY(root.mkpath(QStringLiteral("home/Applications/x")));
    QVERIFY(root.mkpath(QStringLiteral("tmp")));
    // Only this bundle is created. The download and translocated paths name nothing on disk, so
    // those rows are decided by the path alone.
    makeManagerBundle(installed, managerInfo(QStringLiteral("1.0.0")));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("home/Applications")),
                        root.filePath(QStringLiteral("link"))));
    const QString bundlePath = root.filePath(bundle);
    QCOMPARE(InstalledManager::matches(bundlePath, QDir(bundlePath).filePath(executable), installed,
                                       root.filePath(QStringLiteral("tmp"))),
             expected);
}

void InstalledManagerTest::runningApplicationsFromProcesses() {
    QTemporaryDir home;
    const InstallationLayout layout(home.path());
    const QString bundle = InstalledManager::url(layout);
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    FakeManagerProcess manager(QDir(bundle).filePath(InstalledManager::executablePath), home.path(), false,
                               home.filePath(QStringLiteral("record")));

    const auto found =
        runningApplicationsWithBundleIdentifier(InstalledManager::bundleIdentifier, home.path());
    // Picked by process id, so that no other manager in the list can stand in for the one started
    // here.
    const auto ours = std::find_if(found.begin(), found.end(), [&](const RunningApplication& application) {
        return application.processIdentifier == manager.pid();
    });
    QVERIFY(ours != found.end());
    // Compared in canonical form, because the temporary folder may itself be reached through a
    // link.
    QCOMPARE(ours->bundleURL.value_or(QString()), QFileInfo(bundle).canonicalFilePath());
    QVERIFY(InstalledManager::matches(*ours, layout));
    // The same RunningApplication value is asked before and after the end, so the second answer
    // has to come from a new look at the process and not from what was known when it was found.
    QVERIFY(!isTerminated(*ours));
    QVERIFY(terminate(*ours));
    QVERIFY(manager.waitForEnd(20000));
    QVERIFY(isTerminated(*ours));
}

// What counts is the folder, not how HOME spells it: a link or a trailing slash makes no
// difference, while a folder inside the home is a different home. A manager with no HOME, or with
// a relative one, is not listed.
void InstalledManagerTest::runningApplicationsAreThisSessionOnly_data() {
    QTest::addColumn<QString>("home"); // the fake manager's HOME, relative to the scratch folder; "-": none
    QTest::addColumn<bool>("listed");
    QTest::newRow("this home") << "home" << true;
    QTest::newRow("this home through a link") << "link" << true;
    QTest::newRow("this home with a trailing slash") << "home/" << true;
    QTest::newRow("another home") << "other" << false;
    QTest::newRow("a home inside this one") << "home/Applications" << false;
    QTest::newRow("no home") << "-" << false;
    QTest::newRow("a relative home") << "relative:home" << false;
}

// Same user, same executable file, same bundle: only the home tells a manager of another session apart.
void InstalledManagerTest::runningApplicationsAreThisSessionOnly() {
    QFETCH(QString, home);
    QFETCH(bool, listed);
    QTemporaryDir scratch;
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("other"))));
    // The link has to be there before the manager starts, since one row gives it as HOME and it
    // must lead to the session's folder.
    QVERIFY(QFile::link(scratch.filePath(QStringLiteral("home")), scratch.filePath(QStringLiteral("link"))));
    const QString sessionHome = scratch.filePath(QStringLiteral("home"));
    const QString bundle = InstalledManager::url(InstallationLayout(sessionHome));
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    FakeManagerProcess manager(
        QDir(bundle).filePath(InstalledManager::executablePath), sessionHome, false,
        scratch.filePath(QStringLiteral("record")), [&](QProcessEnvironment& environment) {
            // "-" takes HOME away, "relative:home" loses its first nine characters and becomes
            // plain "home", and the other values are put below the scratch folder, so "link" names
            // the link made above.
            if (home == QLatin1String("-"))
                environment.remove(QStringLiteral("HOME"));
            else if (home.startsWith(QLatin1String("relative:")))
                environment.insert(QStringLiteral("HOME"), home.mid(9));
            else
                environment.insert(QStringLiteral("HOME"), scratch.path() + u'/' + home);
        });
    // Without this check, a manager that failed to start would pass every row that expects it not
    // to be listed.
    QVERIFY(manager.running());

    const auto found =
        runningApplicationsWithBundleIdentifier(InstalledManager::bundleIdentifier, sessionHome);
    const bool seen = std::any_of(found.begin(), found.end(), [&](const RunningApplication& application) {
        return application.processIdentifier == manager.pid();
    });
    QCOMPARE(seen, listed);
}

void InstalledManagerTest::openApplicationLaunchesOrAnswersRunning() {
    QTemporaryDir home;
    const QString bundle = home.filePath(QStringLiteral("Apps/") + InstalledManager::bundleName);
    // An identifier of its own, so that managers of other tests never count as running here.
    const QString identifier =
        QStringLiteral("audio.tolva.test.open-") + QString::number(QCoreApplication::applicationPid());
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0"), identifier),
                      QStringLiteral(FAKE_MANAGER_PATH));
    const QString record = home.filePath(QStringLiteral("record"));
    // openApplication is given no environment here, so the path of the record reaches the started
    // manager through the environment of the test process.
    qputenv("FAKE_MANAGER_RECORD", record.toLocal8Bit());

    const RunningApplication first = TestSupport::awaitTask(
        openApplication(bundle, {QStringLiteral("--language"), QStringLiteral("en")}, home.path()));
    QVERIFY(first.processIdentifier > 0);
    QCOMPARE(first.bundleIdentifier.value_or(QString()), identifier);
    QCOMPARE(first.bundleURL.value_or(QString()), QFileInfo(bundle).canonicalFilePath());
    // Waits until the first start has written its arguments. Only then is the order of the two
    // lines in the record certain.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 20000);

    // A second opening answers the running instance and hands it the arguments by a second start.
    const RunningApplication second = TestSupport::awaitTask(
        openApplication(bundle, {QStringLiteral("--language"), QStringLiteral("de")}, home.path()));
    QCOMPARE(second.processIdentifier, first.processIdentifier);
    // The macro evaluates the lambda again on each try, so the file is read anew until both lines
    // are there. Comparing the whole text also shows that the first line was kept and that neither
    // start wrote twice.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QFile file(record);
            file.open(QIODevice::ReadOnly);
            return QString::fromUtf8(file.readAll());
        }(),
        QStringLiteral("--language en\n--language de\n"), 20000);
    qunsetenv("FAKE_MANAGER_RECORD");

    // No FakeManagerProcess stands behind these managers, so the test ends them itself. It can
    // kill whatever it finds, because the identifier contains the process id of this test run.
    for (const RunningApplication& application :
         runningApplicationsWithBundleIdentifier(identifier, home.path()))
        ::kill(static_cast<pid_t>(application.processIdentifier), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(isTerminated(first), 20000);

    // An empty folder holds neither an Info.plist nor a program, so opening it has to throw
    // instead of answering with an application that has no process.
    QTemporaryDir empty;
    QVERIFY_THROWS_EXCEPTION(PlatformError, TestSupport::awaitTask(openApplication(empty.path(), {})));
}

// Both managers come from the same bundle with the same identifier and differ only in HOME. A
// search by identifier alone would answer the one already running and start nothing.
void InstalledManagerTest::openApplicationIgnoresAnotherHomesInstance() {
    QTemporaryDir scratch;
    const QString sessionHome = scratch.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(sessionHome));
    const QString bundle = scratch.filePath(QStringLiteral("Apps/") + InstalledManager::bundleName);
    const QString identifier =
        QStringLiteral("audio.tolva.test.other-home-") + QString::number(QCoreApplication::applicationPid());
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0"), identifier),
                      QStringLiteral(FAKE_MANAGER_PATH));
    FakeManagerProcess elsewhere(QDir(bundle).filePath(InstalledManager::executablePath), sessionHome, false,
                                 scratch.filePath(QStringLiteral("record-elsewhere")),
                                 [&](QProcessEnvironment& environment) {
                                     environment.insert(QStringLiteral("HOME"), scratch.filePath("other"));
                                 });
    QVERIFY(elsewhere.running());

    const QString record = scratch.filePath(QStringLiteral("record"));
    qputenv("FAKE_MANAGER_RECORD", record.toLocal8Bit());
    const RunningApplication opened = TestSupport::awaitTask(
        openApplication(bundle, {QStringLiteral("--language"), QStringLiteral("en")}, sessionHome));
    // Can be cleared at once, since a started process has its own copy of the environment.
    qunsetenv("FAKE_MANAGER_RECORD");
    QVERIFY(opened.processIdentifier > 0);
    QVERIFY(opened.processIdentifier != elsewhere.pid());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 20000);
    // The manager of the other home must have been neither replaced nor ended by the opening.
    QVERIFY(elsewhere.running());
    ::kill(static_cast<pid_t>(opened.processIdentifier), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(isTerminated(opened), 20000);
}

// Exit status 0 covers both finding no manager and seeing all of them quit; 1 tells that one still
// runs after being asked.
void InstalledManagerTest::quitMode_data() {
    QTest::addColumn<int>("managers"); // 0: none
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("expectedStatus");
    QTest::newRow("no manager") << 0 << false << 0;
    QTest::newRow("two managers that quit") << 2 << false << 0;
    QTest::newRow("a manager that refuses") << 1 << true << 1;
}

void InstalledManagerTest::quitMode() {
    QFETCH(int, managers);
    QFETCH(bool, refuse);
    QFETCH(int, expectedStatus);
    QTemporaryDir home;
    const QString bundle = InstalledManager::url(InstallationLayout(home.path()));
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    // The same program at a download location must be left alone.
    const QString download = home.filePath(QStringLiteral("Downloads/") + InstalledManager::bundleName);
    makeManagerBundle(download, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    // This manager and the next one run in all rows, so even the row without an installed manager
    // offers the setup two processes that it has to pass over.
    FakeManagerProcess bystander(QDir(download).filePath(InstalledManager::executablePath), home.path(),
                                 false, home.filePath(QStringLiteral("record-bystander")));
    // So must the installed manager of another home, here from the very same bundle.
    FakeManagerProcess otherSession(QDir(bundle).filePath(InstalledManager::executablePath), home.path(),
                                    false, home.filePath(QStringLiteral("record-other-session")),
                                    [&](QProcessEnvironment& environment) {
                                        environment.insert(QStringLiteral("HOME"), home.filePath("other"));
                                    });
    std::vector<std::unique_ptr<FakeManagerProcess>> running;
    // besideOthers lets these managers run at the same time in one home. Without it, a manager
    // would hand over to the instance already there, as the settling test below expects, and there
    // would be nothing left to quit.
    for (int index = 0; index < managers; ++index)
        running.push_back(std::make_unique<FakeManagerProcess>(
            QDir(bundle).filePath(InstalledManager::executablePath), home.path(), refuse,
            home.filePath(QStringLiteral("record-%1").arg(index)), besideOthers));

    QProcess setup;
    // HOME points the setup at the temporary home. With the inherited value it would look for
    // managers in the home of whoever runs the tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    setup.setProcessEnvironment(environment);
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    setup.start(QStringLiteral(SETUP_EXECUTABLE_PATH), {QStringLiteral("--quit-installed-managers")});
    QVERIFY(setup.waitForFinished(60000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(setup.exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup.exitCode(), expectedStatus);
    if (refuse) {
        // The refusing manager must have been given about five seconds to quit; 4900 leaves a
        // little room for timing. It still runs afterwards, so this mode asks but ends nothing by
        // force.
        QVERIFY2(elapsed >= 4900, qPrintable(QString::number(elapsed)));
        for (auto& manager : running)
            QVERIFY(manager->running());
    } else {
        for (auto& manager : running)
            QVERIFY(manager->waitForEnd(20000));
    }
    QVERIFY(bystander.running());
    QVERIFY(otherSession.running());
}

// Ending takes two steps, a request and then a firm end. The rows stop after the first, need the
// second, or find that neither works.
void InstalledManagerTest::endAsksThenEnds_data() {
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>(
        "firmWorks"); // no: the firm request has no effect, as on a process stuck in the kernel
    QTest::addColumn<bool>("expected");
    QTest::newRow("quits when asked") << false << true << true;
    QTest::newRow("ignores the request, ended firmly") << true << true << true;
    QTest::newRow("cannot be ended") << true << false << false;
}

void InstalledManagerTest::endAsksThenEnds() {
    QFETCH(bool, refuse);
    QFETCH(bool, firmWorks);
    QFETCH(bool, expected);
    QTemporaryDir home;
    const InstallationLayout layout(home.path());
    const QString bundle = InstalledManager::url(layout);
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    FakeManagerProcess manager(QDir(bundle).filePath(InstalledManager::executablePath), home.path(), refuse,
                               home.filePath(QStringLiteral("record")));
    QVERIFY(manager.running());
    // Reports success without doing anything. The last row still expects noneLeft to be false, so
    // end has to look whether the process is gone and cannot go by what the firm step returns.
    const auto noEffect = [](const RunningApplication&) { return true; };
    const InstalledManager::Ended ended = TestSupport::awaitTask(
        InstalledManager::end(layout, std::chrono::milliseconds(500), std::chrono::seconds(5),
                              firmWorks ? std::function<bool(const RunningApplication&)>(forceTerminate)
                                        : std::function<bool(const RunningApplication&)>(noEffect)));
    QCOMPARE(ended.noneLeft, expected);
    // wereRunning tells that there was something to end, whatever came of it, so it is true even
    // in the row where the manager survives.
    QVERIFY(ended.wereRunning);
    if (expected)
        QVERIFY(manager.waitForEnd(20000));
    else
        QVERIFY(manager.running());
}

// The update replaces the bundle under a manager that still runs: the Info.plist on disk is the new one, the
// program the process runs is the old one.
void InstalledManagerTest::runningVersionIsThatOfTheProgramThatRuns() {
    QTemporaryDir home;
    const InstallationLayout layout(home.path());
    const QString bundle = InstalledManager::url(layout);
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    FakeManagerProcess old(QDir(bundle).filePath(InstalledManager::executablePath), home.path(), false,
                           home.filePath(QStringLiteral("record-old")), besideOthers);
    // Searches the running processes anew on each call, so the same process can be described
    // before and after the bundle is replaced. The match is returned as a copy, because the list
    // it comes from ends with the call.
    const auto running = [&home](qint64 pid) {
        for (const RunningApplication& application :
             runningApplicationsWithBundleIdentifier(InstalledManager::bundleIdentifier, home.path())) {
            if (application.processIdentifier == pid)
                return std::optional<RunningApplication>(application);
        }
        return std::optional<RunningApplication>();
    };
    auto before = running(old.pid());
    QVERIFY(before);
    QCOMPARE(InstalledManager::runningVersion(*before).value_or(QString()), QStringLiteral("1.0.0"));

    // Removed in place and copied anew, as the installation script did it.
    QVERIFY(QDir(bundle).removeRecursively());
    // The new program is a different file at the same path. Linux keeps the deleted one for as
    // long as a process runs it, so the old manager goes on undisturbed and its program is no
    // longer the one on disk.
    makeManagerBundle(bundle, managerInfo(QStringLiteral("2.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    // Looked up again after the replacement. The Info.plist that said 1.0.0 is gone, and 2.0.0
    // would be wrong for this process, so the check further down expects no version at all.
    const auto after = running(old.pid());
    QVERIFY(after);
    // Where it runs from still reads as the installed manager, and the file on disk has the new version ...
    QVERIFY(InstalledManager::matches(*after, layout));
    QCOMPARE(InstalledManager::version(bundle).value_or(QString()), QStringLiteral("2.0.0"));
    // ... but the process runs the old program.
    QVERIFY(!InstalledManager::runningVersion(*after));

    // Started after the replacement, this manager runs the program that is on disk now, so its
    // version can be read again. The old one is still running, hence besideOthers.
    FakeManagerProcess current(QDir(bundle).filePath(InstalledManager::executablePath), home.path(), false,
                               home.filePath(QStringLiteral("record-new")), besideOthers);
    const auto started = running(current.pid());
    QVERIFY(started);
    QCOMPARE(InstalledManager::runningVersion(*started).value_or(QString()), QStringLiteral("2.0.0"));
}

void InstalledManagerTest::instancesOfTheInstalledManager_data() {
    QTest::addColumn<QString>("bundle"); // below the home
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<bool>("listed");
    const QByteArray info = managerInfo(QStringLiteral("1.0.0"));
    const QString installed = QStringLiteral("Applications/") + InstalledManager::bundleName;
    QTest::newRow("installed") << installed << info << true;
    // A broken Info.plist gives no identifier, so a search that relied on it would miss this
    // manager and leave it running while its bundle is replaced.
    QTest::newRow("installed, Info.plist unreadable") << installed << QByteArray("<plist><dict>") << true;
    QTest::newRow("installed, another application's Info.plist")
        << installed << managerInfo(QStringLiteral("1.0.0"), QStringLiteral("audio.tolva.other")) << true;
    // The suffix after the bundle name still counts as the installed place, here even with no
    // Info.plist at all, while Other.app in the same folder does not.
    QTest::newRow("moved aside by the installation script")
        << installed + QStringLiteral(".installing-4711") << QByteArray() << true;
    QTest::newRow("a copy in the downloads")
        << QStringLiteral("Downloads/") + InstalledManager::bundleName << info << false;
    QTest::newRow("another bundle in Applications")
        << QStringLiteral("Applications/Other.app") << QByteArray("<plist><dict>") << false;
}

// The processes the setup ends before it replaces the bundle: every manager that runs from the installed
// place, however its Info.plist reads now.
void InstalledManagerTest::instancesOfTheInstalledManager() {
    QFETCH(QString, bundle);
    QFETCH(QByteArray, info);
    QFETCH(bool, listed);
    QTemporaryDir home;
    const QString path = home.filePath(bundle);
    // Empty info stands for a missing Info.plist: the bundle is first built with a valid one,
    // which is then removed. In versionAt the same empty value is handed to makeManagerBundle as
    // the content.
    makeManagerBundle(path, info.isEmpty() ? managerInfo(QStringLiteral("1.0.0")) : info,
                      QStringLiteral(FAKE_MANAGER_PATH));
    if (info.isEmpty())
        QVERIFY(QFile::remove(QDir(path).filePath(QStringLiteral("Contents/Info.plist"))));
    FakeManagerProcess manager(QDir(path).filePath(InstalledManager::executablePath), home.path(), false,
                               home.filePath(QStringLiteral("record")));
    // The rows that expect no listing would prove nothing if the manager had not started.
    QVERIFY(manager.running());
    const QList<RunningApplication> found = InstalledManager::instances(InstallationLayout(home.path()));
    const bool seen = std::any_of(found.begin(), found.end(), [&](const RunningApplication& application) {
        return application.processIdentifier == manager.pid();
    });
    QCOMPARE(seen, listed);
}

void InstalledManagerTest::settlingOfAnOpenedManager_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<Settled>("expected");
    QTest::newRow("alone, it becomes the instance") << "alone" << Settled::stayed;
    QTest::newRow("an instance runs already") << "another runs" << Settled::handedOver;
    QTest::newRow("it ends, nobody listens") << "ends" << Settled::ended;
    QTest::newRow("it never listens") << "never listens" << Settled::timedOut;
}

// Brings about the named situation before calling settle: no other manager, an earlier one that
// holds the instance, an opened one that has already ended, or one that runs without listening.
// The four rows expect four different values of Settled.
void InstalledManagerTest::settlingOfAnOpenedManager() {
    QFETCH(QString, situation);
    QFETCH(Settled, expected);
    QTemporaryDir home;
    const QString bundle = InstalledManager::url(InstallationLayout(home.path()));
    makeManagerBundle(bundle, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    const QString executable = QDir(bundle).filePath(InstalledManager::executablePath);
    std::unique_ptr<FakeManagerProcess> earlier;
    if (situation == QLatin1String("another runs")) {
        earlier = std::make_unique<FakeManagerProcess>(executable, home.path(), false,
                                                       home.filePath(QStringLiteral("record-earlier")));
        // The earlier manager must hold the instance before the other one starts. Otherwise the
        // two would race, and the opened manager could become the instance itself.
        QVERIFY(TestSupport::awaitTask(instanceHolder(home.path())) == earlier->pid());
    }
    // In the other two rows the manager is started with besideOthers and does not become the
    // instance: in one it is killed, in the other it simply goes on running until the limit is
    // reached.
    const bool listens = situation == QLatin1String("alone") || situation == QLatin1String("another runs");
    FakeManagerProcess opened(executable, home.path(), false, QString(),
                              listens ? std::function<void(QProcessEnvironment&)>() : besideOthers);
    // Read before the process may be killed below. If the lookup finds nothing, a value with
    // little more than the process id takes its place, so settle still has a process to follow.
    const RunningApplication application =
        runningApplication(opened.pid()).value_or(RunningApplication{opened.pid(), 0, {}, {}, {}});
    if (situation == QLatin1String("ends")) {
        ::kill(static_cast<pid_t>(opened.pid()), SIGKILL);
        // Waits for the end, so that settle meets a process that is already gone and not one that
        // is still ending.
        QVERIFY(opened.waitForEnd(20000));
    }
    // The row that times out uses up its whole limit, so that one is kept at 300 ms. The others
    // get a minute, which is a bound and not a delay, so that a slow machine does not turn them
    // into time-outs.
    const std::chrono::milliseconds limit =
        expected == Settled::timedOut ? std::chrono::milliseconds(300) : std::chrono::milliseconds(60000);
    QCOMPARE(TestSupport::awaitTask(settle(application, home.path(), limit)), expected);
}

// Passes on the result of qExec, which is 0 when all tests passed, so the caller can tell a
// failure in this class from the return value.
int runInstalledManagerTests(int argc, char** argv) {
    InstalledManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InstalledManagerTest.moc"
