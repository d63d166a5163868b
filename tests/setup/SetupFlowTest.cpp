/*
 * Exercises the setup program against a temporary home folder and a fabricated setup bundle, whose
 * install.sh is a small shell script written by the test. Files left behind by that script and by
 * fake manager processes tell what really ran. A test first changes the fixture's files or
 * environment, then builds the flow alone or the whole program with its window, queues answers for
 * the alerts, accepts the licence and clicks install. From there the work is asynchronous, so
 * tests poll the flow's state, the list of shown alerts or a file until a timeout. Checks placed
 * directly after a click cover what the flow decides before it waits for anything.
 */
#include "SetupFlow.h"
#include "AlertDialog.h"
#include "BuildSettings.h"
#include "Colours.h"
#include "Fixtures.h"
#include "FontChecks.h"
#include "InstalledManager.h"
#include "RunningApplications.h"
#include "Setup.h"
#include "SetupAlerts.h"
#include "Spinner.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <deque>

#include <sys/types.h>

namespace {

// An alert left open, together with its callback. As long as the callback is held here uncalled,
// the flow behind it has no answer and does not go on from that question.
struct Presented {
    AlertDescription description;
    std::function<void(int)> answered;
};

// Answers alerts from a queue at once; an alert without a queued answer stays open in `pending`.
class ScriptedAlerts : public AlertPresenter {
public:
    // Button indexes counted from 0 in the order of the alert's buttons. For the data question 0
    // keeps the data, 1 does not keep it and 2 cancels; the reset confirmation has its cancel
    // button at 0.
    std::deque<int> answers;
    // Holds answered and unanswered alerts alike, in the order they were presented, so its size is
    // what tests wait on to learn that the flow has reported something.
    QList<AlertDescription> shown;
    // Keeps just the latest unanswered alert: another one arriving with an empty queue replaces
    // it, and the earlier callback is dropped uncalled.
    std::optional<Presented> pending;

    void present(QWidget*, const AlertDescription& description, std::function<void(int)> answered) override {
        // Must come before the answer is given. The callback can present the next alert before it
        // returns, and that one would otherwise stand in front of this one in the list.
        shown.append(description);
        if (answers.empty()) {
            pending = Presented{description, std::move(answered)};
            return;
        }
        // The answer leaves the queue before the callback runs, because the callback may re-enter
        // present(). With {1, 1} the first call takes 1 and leaves {1}; its callback raises the
        // delete confirmation, which takes the second 1. Popping afterwards would hand the same
        // entry to both alerts.
        const int answer = answers.front();
        answers.pop_front();
        answered(answer);
    }
};

// Stands for an attempt to end the running managers that did not succeed. The flow has to stop on
// this result before the install script starts.
QCoro::Task<InstalledManager::Ended> managersRemain() {
    co_return InstalledManager::Ended{false, true};
}

// Stands for a setup that did not look for running managers before the update.
QCoro::Task<InstalledManager::Ended> managersNotLookedFor() {
    co_return InstalledManager::Ended{true, false};
}

// Read when the coroutine below runs, so a test sets it before it clicks install. At namespace
// scope it outlives the coroutine; a capturing lambda would keep its captures in the lambda
// object, not in the coroutine frame. The value stays set for later tests.
RunningApplication foreignAnswer;
// Starts nothing and ignores what it is asked to open: the flow is simply told that the
// application in foreignAnswer is the one that came up.
QCoro::Task<RunningApplication> answerForeign(QString, QStringList) {
    co_return foreignAnswer;
}

// A setup bundle and a home of their own for one test.
struct SetupFixture {
    // Has to stay the first member. The paths below are computed from it in declaration order, and
    // since members are destroyed in reverse, the folder is removed after everything that uses it.
    QTemporaryDir scratch;
    QString home = scratch.filePath(QStringLiteral("home"));
    InstallationLayout layout{home};
    QString bundle = scratch.filePath(QStringLiteral("Setup.app"));
    // The default install script writes its second argument here, and recorded() reads it back. As
    // long as the file does not exist, the script has not run.
    QString record = scratch.filePath(QStringLiteral("install-record"));
    // What start() hands to the setup; a test changes it before.
    SetupEnvironment environment;
    // The flow alone, or the whole program with its window.
    std::unique_ptr<SetupFlow> flowOnly;
    // Filled by startWindow(), while start() fills flowOnly instead. flow() prefers this one, so a
    // test uses one of the two ways of starting, not both.
    std::unique_ptr<Setup> setup;
    // A borrowed pointer; the environment's shared pointer owns the object. It is null until
    // prepare() has run, which is why tests queue their answers after starting the flow and before
    // clicking install.
    ScriptedAlerts* alerts = nullptr;

    // Lays out a complete bundle that can install, but starts nothing. Tests for missing or
    // different content then remove or overwrite single files before they start the flow.
    SetupFixture() {
        QDir().mkpath(home);
        environment.layout = layout;
        // The setup's own version is 1.0.0 in all tests. It appears in the version label and is
        // what an installed manager's version gets compared with, so 0.9.0 counts as a mismatch
        // and 1.0.0 as a match.
        writeFile(QDir(bundle).filePath(QStringLiteral("Contents/Info.plist")),
                  plistXml({{QStringLiteral("CFBundleIdentifier"), stringValue("audio.tolva.test.setup")},
                            {QStringLiteral("TolvaBridgeProductVersion"), stringValue("1.0.0")}}));
        resource(QStringLiteral("EULA-DE.txt"), "Deutsche Lizenz\n");
        resource(QStringLiteral("EULA-EN.txt"), "English licence\n");
        resource(QStringLiteral("THIRD-PARTY-NOTICES-DE.txt"), "Hinweise\n");
        resource(QStringLiteral("THIRD-PARTY-NOTICES-EN.txt"), "Notices\n");
        // Writes the data choice, "keep" or "reset", with no line end, so that recorded() can be
        // compared exactly. The path stands in single quotes in the shell text and must therefore
        // contain none itself.
        script("printf '%s' \"$2\" > '" + record.toUtf8() + "'\n");
    }
    // The program or flow goes first, so that it no longer acts while the processes it may have
    // opened are being ended. The scratch folder is still there at this point, as members are
    // destroyed after this body.
    ~SetupFixture() {
        setup.reset();
        flowOnly.reset();
        // Fake managers this test started in its own home.
        for (const auto& application : runningApplications(home)) {
            // The path may be absent and is checked before use. The search covers this fixture's
            // home, and the name narrows it to the manager's program. SIGKILL is used because a
            // fake manager can be told to ignore a request to quit.
            if (application.executableURL && application.executableURL->endsWith(QStringLiteral("/Kelvane")))
                ::kill(static_cast<pid_t>(application.processIdentifier), SIGKILL);
        }
    }

    // Also replaces a file the constructor has written, which is how tests swap the licence text
    // or the install script.
    void resource(const QString& name, const QByteArray& content) {
        writeFile(QDir(bundle).filePath(QStringLiteral("Contents/Resources/") + name), content);
    }
    void removeResource(const QString& name) {
        QFile::remove(QDir(bundle).filePath(QStringLiteral("Contents/Resources/") + name));
    }
    // The bodies carry no interpreter line and several of them use [[ ]], so they rely on the
    // setup running the file with a shell that knows this syntax.
    void script(const QByteArray& body) { resource(QStringLiteral("install.sh"), body); }
    // One hidden file is enough to make the data folder count as an existing installation, whereas
    // an empty folder does not count, as firstInstallKeepsDataWithoutAsking shows.
    void existingData() {
        writeFile(QDir(home).filePath(
                      QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge/.hidden")),
                  "x");
    }
    // Puts a manager bundle where the layout expects the installed one. Without `runnable` the
    // program path is empty, which suffices for tests that read the version; tests in which a
    // manager really starts need the fake program inside.
    void installedManager(const QString& version, bool runnable = false) {
        makeManagerBundle(InstalledManager::url(layout), managerInfo(version),
                          runnable ? QStringLiteral(FAKE_MANAGER_PATH) : QString());
    }

    // Runs right before the flow is built and overwrites arguments, languages, bundle and alerts,
    // so a value a test put there earlier is lost. Hooks such as openDocument, openApplication and
    // endRunningManagers are left as the test set them.
    void prepare(QStringList arguments) {
        arguments.prepend(QStringLiteral("/Setup.app/Contents/MacOS/TolvaBridgeSetup"));
        environment.arguments = arguments;
        // The system language is German while the default arguments ask for English. The English
        // texts expected by most tests therefore also show that --language wins over the system's
        // preference.
        environment.preferredLanguages = {QStringLiteral("de-DE")};
        environment.bundle = bundle;
        auto presenter = std::make_shared<ScriptedAlerts>();
        alerts = presenter.get();
        environment.alerts = presenter;
    }
    // The flow without any window.
    SetupFlow& start(QStringList arguments = {QStringLiteral("--language"), QStringLiteral("en")}) {
        prepare(std::move(arguments));
        flowOnly = std::make_unique<SetupFlow>(environment);
        return *flowOnly;
    }
    // The program as it runs, window and all.
    SetupFlow& startWindow(QStringList arguments = {QStringLiteral("--language"), QStringLiteral("en")}) {
        prepare(std::move(arguments));
        setup = std::make_unique<Setup>(environment);
        setup->start();
        return setup->flow();
    }
    // Needs start() or startWindow() to have run; before that both pointers are null and the
    // dereference is undefined.
    SetupFlow& flow() { return setup ? setup->flow() : *flowOnly; }
    const SetupView& view() { return flow().view(); }
    QWidget& window() { return *setup->window(); }
    // Looks a widget up by object name and type, so both are fixed points between the window and
    // these tests. A miss ends the whole test program with the name in the message, where a null
    // pointer would crash at the caller without saying which widget was absent.
    template<typename Widget> Widget* widget(const QString& name) {
        auto* found = setup->window()->findChild<Widget*>(name);
        if (!found)
            qFatal("no %s in the setup window", qPrintable(name));
        return found;
    }
    // A file that cannot be opened gives "<not run>", which keeps a script that never started
    // apart from one that wrote nothing. The file is read afresh on each call, so the result can
    // be polled while a script is working.
    QString recorded() const {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                              : QStringLiteral("<not run>");
    }
    // Goes to the flow directly, so it works without a window too. The flow ignores it when the
    // licence text is blank or missing.
    void accept() { flow().setAccepted(true); }
};

} // namespace

// Qt Test runs the private slots as test functions, and a slot named like a test plus _data fills
// the rows for it. A new test must be declared among these slots or it is not run. Tests share no
// fixture: they build their own, with its own home and bundle.
class SetupFlowTest : public QObject {
    Q_OBJECT

private slots:
    void windowShape();
    void languageSwitchUnchecksAcceptanceAndLoadsTheOtherLicence();
    void blankOrMissingLicenceKeepsTheCheckboxDisabled();
    void notices();
    void firstInstallKeepsDataWithoutAsking();
    void existingDataAsks_data();
    void existingDataAsks();
    void repairKeepsDataWithoutAsking();
    void failedScriptLeavesReadyUnchecked();
    void missingScriptCannotBegin();
    void versionMismatchLeadsToInstalled();
    void differentInstanceIsReported();
    void installedManagerIsOpenedAndTheSetupEnds();
    void busyRefusesClosingAndButtons();
    void alertDialogKeys();
    void sheetClosedWithoutAButtonAnswersItsEscapeButton_data();
    void sheetClosedWithoutAButtonAnswersItsEscapeButton();
    void longDetailsGoIntoTheBox();
    void versionsAreShownAsPlainTextThatWraps_data();
    void versionsAreShownAsPlainTextThatWraps();
    void alertTextsArePlainTextThatWraps_data();
    void alertTextsArePlainTextThatWraps();
    void runningManagerIsEndedBeforeTheUpdate_data();
    void runningManagerIsEndedBeforeTheUpdate();
    void managerThatCannotBeEndedKeepsTheOldBundle_data();
    void managerThatCannotBeEndedKeepsTheOldBundle();
    void oldProcessOfAReplacedBundleIsNotTheNewManager();
    void requestsToEndWhileInstallingAreRefused_data();
    void requestsToEndWhileInstallingAreRefused();
    void managerStartedWhileTheScriptCopiesIsNoSuccess();
    void oldManagerWithAnUnreadableInfoPlistIsEnded();
    void secondSetupIntoTheSameHomeIsRefused();
    void failedUpdateReopensThePreviousManager();
};

namespace {

// Texts from outside: markup must show as it is, a long word must wrap.
void addOutsideTexts(int longWord) {
    // The markup rows look like rich text to a label left on automatic detection, which would then
    // swallow the tags. The long word has no spaces, so breaking lines between words alone could
    // not make it fit. Its length is the caller's choice, since the version label and the alerts
    // have different limits.
    QTest::addColumn<QString>("text");
    QTest::newRow("bold") << QStringLiteral("<b>fett</b> 1.0");
    QTest::newRow("font") << QStringLiteral("<font color=red size=6>1.0</font>");
    QTest::newRow("html") << QStringLiteral("<html><i>1.0</i></html>");
    QTest::newRow("long word") << QString(longWord, u'x');
}

// Returns the name a screen reader would be given. An object without an accessibility interface
// yields an empty string, so the comparison at the caller fails instead of the test crashing.
QString spokenName(QObject* object) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QString();
}

} // namespace

void SetupFlowTest::windowShape() {
    SetupFixture fixture;
    fixture.startWindow();
    QWidget& window = fixture.window();
    QCOMPARE(window.windowTitle(), QStringLiteral("Tolva Audio Lumaro Bridge Setup"));
    QCOMPARE(window.size(), QSize(772, 600));
    QCOMPARE(window.minimumSize(), QSize(650, 475));
    QCOMPARE(fixture.widget<QLabel>("title")->palette().color(QPalette::WindowText), accentColour());
    QCOMPARE(fixture.widget<QPlainTextEdit>("eula")->accessibleName(),
             QStringLiteral("End User License Agreement"));
    QCOMPARE(fixture.widget<QPushButton>("installButton")->text(), QStringLiteral("Install"));
    // Nothing has been accepted yet, so installing must not be possible from the first moment the
    // window exists.
    QVERIFY(!fixture.widget<QPushButton>("installButton")->isEnabled());
    QCOMPARE(fixture.widget<QLabel>("versionLabel")->text(), QStringLiteral("Setup 1.0.0"));
    // Lightness runs from 0 to 255, so a value below 80 means a dark window background.
    QVERIFY(window.palette().color(QPalette::Window).lightness() < 80);
}

void SetupFlowTest::languageSwitchUnchecksAcceptanceAndLoadsTheOtherLicence() {
    SetupFixture fixture;
    fixture.startWindow();
    auto* eula = fixture.widget<QPlainTextEdit>("eula");
    auto* acceptance = fixture.widget<QCheckBox>("acceptance");
    auto* install = fixture.widget<QPushButton>("installButton");
    QCOMPARE(eula->toPlainText(), QStringLiteral("English licence\n"));
    // Clicks the real checkbox instead of calling the flow, so the path from widget to flow and
    // back to the install button is covered as well.
    acceptance->click();
    QVERIFY(fixture.flow().accepted());
    QVERIFY(install->isEnabled());
    // Acceptance belongs to the licence text that was on screen. Switching the language brings in
    // another text, so the tick has to go and the install button has to lock again until the new
    // text is accepted.
    fixture.widget<QPushButton>("DE")->click();
    QCOMPARE(fixture.flow().language(), SetupLanguage::de);
    QVERIFY(!acceptance->isChecked());
    QVERIFY(!install->isEnabled());
    QCOMPARE(eula->toPlainText(), QStringLiteral("Deutsche Lizenz\n"));
    QCOMPARE(fixture.widget<QLabel>("licenseTitle")->text(),
             QStringLiteral("Endbenutzer-Lizenzvereinbarung"));
    QCOMPARE(install->text(), QStringLiteral("Installieren"));
    QCOMPARE(eula->accessibleName(), QStringLiteral("Endbenutzer-Lizenzvereinbarung"));
}

void SetupFlowTest::blankOrMissingLicenceKeepsTheCheckboxDisabled() {
    SetupFixture fixture;
    // Whitespace alone is displayed as it is but does not count as a licence. The German file is
    // removed altogether, so the two languages cover the two ways a licence can be unusable.
    fixture.resource(QStringLiteral("EULA-EN.txt"), "\n   \n\t\n");
    fixture.removeResource(QStringLiteral("EULA-DE.txt"));
    SetupFlow& flow = fixture.start();
    QVERIFY(!flow.eulaAvailable());
    QCOMPARE(fixture.view().licenseText, QStringLiteral("\n   \n\t\n"));
    QVERIFY(!fixture.view().controls.acceptanceEnabled);
    // The flow itself has to refuse here. A disabled checkbox would not be enough, since
    // setAccepted() and installClicked() can be called without the window.
    flow.setAccepted(true);
    QVERIFY(!fixture.view().accepted);
    QVERIFY(!fixture.view().controls.installEnabled);
    flow.installClicked();
    QCOMPARE(flow.state(), SetupState::ready);

    // The error sentence takes the place of the licence text. It is not blank, yet it must not
    // unlock the checkbox.
    flow.chooseLanguage(SetupLanguage::de);
    QCOMPARE(fixture.view().licenseText,
             QStringLiteral("Die Lizenzdatei fehlt oder kann nicht gelesen werden."));
    QVERIFY(!fixture.view().controls.acceptanceEnabled);
}

void SetupFlowTest::notices() {
    SetupFixture fixture;
    fixture.removeResource(QStringLiteral("THIRD-PARTY-NOTICES-DE.txt"));
    QStringList opened;
    bool openSucceeds = true;
    // Captures by reference, so that the test can read the opened paths and turn success into
    // failure between two calls without building a new flow.
    fixture.environment.openDocument = [&](const QString& path) {
        opened.append(path);
        return openSucceeds;
    };
    fixture.start();
    QVERIFY(fixture.view().controls.noticesEnabled);
    fixture.flow().showNotices();
    QCOMPARE(opened,
             QStringList{QDir(fixture.bundle).filePath("Contents/Resources/THIRD-PARTY-NOTICES-EN.txt")});
    QVERIFY(fixture.alerts->shown.isEmpty());

    // A failed opening raises one alert with no details. The list was empty until now, so a size
    // of 1 also proves that the successful opening before it was silent.
    openSucceeds = false;
    fixture.flow().showNotices();
    QCOMPARE(fixture.alerts->shown.size(), 1);
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Third-party licenses could not be opened"));
    QVERIFY(fixture.alerts->shown[0].informativeText.isEmpty());

    // Availability follows the language: the English notices exist and the German ones were
    // removed, so the switch alone must disable the button.
    fixture.flow().chooseLanguage(SetupLanguage::de);
    QVERIFY(!fixture.view().controls.noticesEnabled);
}

void SetupFlowTest::firstInstallKeepsDataWithoutAsking() {
    SetupFixture fixture;
    // An empty data folder is no existing installation.
    QDir().mkpath(
        QDir(fixture.home).filePath(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge")));
    // No answers are queued. If the flow asked about data, the question would stay open and the
    // state would not reach `installing` right after the click.
    fixture.start();
    QCOMPARE(fixture.view().controls.installTitle, QStringLiteral("Install"));
    fixture.accept();
    fixture.flow().installClicked();
    QCOMPARE(fixture.flow().state(), SetupState::installing);
    // Here the script ends with success but installs no manager, so the flow arrives at
    // `installed` and then reports that the manager cannot be opened.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::installed, 30000);
    QCOMPARE(fixture.recorded(), QStringLiteral("keep"));
    // No question was asked; the one alert is the manager that is not there.
    QCOMPARE(fixture.alerts->shown.size(), 1);
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Bridge Server Manager could not be opened"));
}

// Index 0 means different things in the two alerts. In the row {1, 0} the 1 declines to keep the
// data, which brings up the delete confirmation, and the 0 then presses that alert's cancel
// button, so no script runs. With {1, 1} the second 1 confirms the deletion and the script
// receives "reset".
void SetupFlowTest::existingDataAsks_data() {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<int>("alertsBeforeOutcome");
    QTest::newRow("keep data") << QList<int>{0} << "keep" << 1;
    QTest::newRow("do not keep, delete") << QList<int>{1, 1} << "reset" << 2;
    QTest::newRow("do not keep, then cancel") << QList<int>{1, 0} << "<not run>" << 2;
    QTest::newRow("cancel") << QList<int>{2} << "<not run>" << 1;
}

void SetupFlowTest::existingDataAsks() {
    QFETCH(QList<int>, answers);
    QFETCH(QString, recorded);
    QFETCH(int, alertsBeforeOutcome);
    SetupFixture fixture;
    fixture.existingData();
    fixture.start();
    // Existing data changes the button's title from "Install" to one that names the version.
    QCOMPARE(fixture.view().controls.installTitle, QStringLiteral("Install 1.0.0"));
    fixture.accept();
    for (int answer : answers)
        fixture.alerts->answers.push_back(answer);
    // The queued answers are used up before this call returns, so the messages can be compared
    // without waiting. The answers must be in the queue by now, or the question would stay open.
    fixture.flow().installClicked();
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Existing Bridge data found"));
    if (alertsBeforeOutcome == 2)
        QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Delete Bridge data?"));
    // Cancelling counts as a change of mind and not as a failure: the licence stays accepted and
    // the user can click install again at once. A failing script, by contrast, clears the
    // acceptance.
    if (recorded == QLatin1String("<not run>")) {
        QCOMPARE(fixture.flow().state(), SetupState::ready);
        QVERIFY(fixture.view().accepted);
        QVERIFY(fixture.view().controls.installEnabled);
        QCOMPARE(fixture.alerts->shown.size(), alertsBeforeOutcome);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::installed, 30000);
    QCOMPARE(fixture.recorded(), recorded);
}

void SetupFlowTest::repairKeepsDataWithoutAsking() {
    SetupFixture fixture;
    fixture.existingData();
    // --repair turns off the question even though data exists. No answer is queued, so a question
    // would leave the flow waiting and the test would time out.
    fixture.start({QStringLiteral("--repair"), QStringLiteral("--language"), QStringLiteral("de")});
    QCOMPARE(fixture.view().controls.installTitle, QStringLiteral("Reparieren"));
    fixture.accept();
    fixture.flow().installClicked();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::installed, 30000);
    QCOMPARE(fixture.recorded(), QStringLiteral("keep"));
    // The first alert shown is already the one about opening the manager, so no question came
    // before it.
    QCOMPARE(fixture.alerts->shown[0].message,
             QStringLiteral("Der Bridge Server Manager konnte nicht geöffnet werden"));
}

void SetupFlowTest::failedScriptLeavesReadyUnchecked() {
    SetupFixture fixture;
    // What the script writes to standard error becomes the alert's details, with the line end
    // removed. The exit status of 1 is what makes the run count as failed.
    fixture.script("echo 'Fehler: kein Platz' >&2\nexit 1\n");
    fixture.start();
    fixture.accept();
    fixture.flow().installClicked();
    // Waits for the alert and not for `ready`, since the alert's text is what the last checks
    // read. No question comes first here, because this home holds neither data nor a manager.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 1, 30000);
    QCOMPARE(fixture.flow().state(), SetupState::ready);
    QVERIFY(!fixture.view().accepted);
    QVERIFY(!fixture.view().controls.installEnabled);
    QVERIFY(fixture.view().controls.acceptanceEnabled);
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Installation failed"));
    QCOMPARE(fixture.alerts->shown[0].informativeText, QStringLiteral("Fehler: kein Platz"));
}

void SetupFlowTest::missingScriptCannotBegin() {
    SetupFixture fixture;
    fixture.removeResource(QStringLiteral("install.sh"));
    fixture.start();
    fixture.accept();
    fixture.flow().installClicked();
    // The missing file is noticed before the flow enters `installing`, so state and alert are
    // checked without waiting. The message also differs from that of a script that ran and failed.
    QCOMPARE(fixture.flow().state(), SetupState::ready);
    QCOMPARE(fixture.alerts->shown.size(), 1);
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Installation could not begin"));
    QCOMPARE(fixture.alerts->shown[0].informativeText, QStringLiteral("The installation file is missing."));
}

void SetupFlowTest::versionMismatchLeadsToInstalled() {
    SetupFixture fixture;
    // The default script only records its argument and leaves this bundle alone, so version 0.9.0
    // is still installed when the 1.0.0 setup tries to open the manager.
    fixture.installedManager(QStringLiteral("0.9.0"));
    fixture.start();
    QCOMPARE(fixture.view().texts.versionLabel, QStringLiteral("Installed: 0.9.0   \u00B7   Setup: 1.0.0"));
    // An installed manager is enough to bring up the data question, even with no data folder. The
    // 0 keeps the data; the alert that follows finds the queue empty and stays open.
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::installed, 30000);
    // The files count as installed although the manager was not opened, so the flow stays in
    // `installed`, where the install button turns into "Open Manager" and cancel into "Close".
    QCOMPARE(fixture.alerts->shown.size(), 2);
    QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Bridge Server Manager could not be opened"));
    QCOMPARE(fixture.alerts->shown[1].informativeText,
             QStringLiteral("The installed Manager version does not match this setup version."));
    QCOMPARE(fixture.view().controls.installTitle, QStringLiteral("Open Manager"));
    QVERIFY(fixture.view().controls.installEnabled);
    QCOMPARE(fixture.view().controls.cancelTitle, QStringLiteral("Close"));

    // "Open Manager" tries again.
    fixture.flow().installClicked();
    // A third alert shows that the second click made a new attempt to open the manager. Had it
    // started the installation again, the data question would have been the alert to appear.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 3, 30000);
    QCOMPARE(fixture.flow().state(), SetupState::installed);
}

void SetupFlowTest::differentInstanceIsReported() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("1.0.0"));
    const QString download =
        QDir(fixture.home).filePath(QStringLiteral("Downloads/") + InstalledManager::bundleName);
    makeManagerBundle(download, managerInfo(QStringLiteral("1.0.0")));
    // Bundle identifier and version both fit the installed manager; only the path, inside
    // Downloads, gives the other copy away. The flow therefore has to compare where the
    // application runs from.
    foreignAnswer = RunningApplication{4242, 1, InstalledManager::bundleIdentifier, download,
                                       QDir(download).filePath(InstalledManager::executablePath)};
    fixture.environment.openApplication = answerForeign;
    fixture.start({QStringLiteral("--language"), QStringLiteral("de")});
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::installed, 30000);
    QCOMPARE(
        fixture.alerts->shown.last().informativeText,
        QStringLiteral("macOS hat eine andere Manager-Instanz geöffnet. Bitte die alte Instanz schließen und "
                       "„Manager öffnen“ wählen."));
}

void SetupFlowTest::installedManagerIsOpenedAndTheSetupEnds() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("1.0.0"), true);
    const QString managerRecord = fixture.scratch.filePath(QStringLiteral("manager-record"));
    // Child processes inherit the environment, so the manager opened by the setup finds this
    // variable and records its arguments in the file. It must be set before the click and may be
    // removed once the manager has been started.
    qputenv("FAKE_MANAGER_RECORD", managerRecord.toLocal8Bit());
    fixture.start();
    QSignalSpy ended(&fixture.flow(), &SetupFlow::terminateRequested);
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    qunsetenv("FAKE_MANAGER_RECORD");
    QCOMPARE(fixture.flow().state(), SetupState::installed);
    // One alert means that just the data question was shown and opening the manager raised none.
    QCOMPARE(fixture.alerts->shown.size(), 1);
    // The manager writes its record in its own time, possibly after the setup has asked to end,
    // hence the polling. A new QFileInfo is made each time, as an existing one may cache the size.
    // The expected line "--language en" has 13 characters, 14 with its line end.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(managerRecord).size(), qint64(strlen("--language en\n")), 20000);
}

void SetupFlowTest::busyRefusesClosingAndButtons() {
    SetupFixture fixture;
    // The script loops until this file exists, which lets the test hold the setup in `installing`
    // for as long as its checks take. The script then exits with 1, so the flow returns to `ready`
    // and not to `installed`.
    const QString release = fixture.scratch.filePath(QStringLiteral("release"));
    // Also ends when the test's folder goes, so that a failed test leaves no script behind.
    fixture.script("while [[ ! -e '" + release.toUtf8() + "' && -d '" + fixture.scratch.path().toUtf8() +
                   "' ]]; do sleep 0.05; done\nexit 1\n");
    fixture.startWindow();
    fixture.accept();
    fixture.flow().installClicked();
    QCOMPARE(fixture.flow().state(), SetupState::installing);
    QWidget& window = fixture.window();
    auto* status = fixture.widget<QLabel>("status");
    auto* install = fixture.widget<QPushButton>("installButton");
    auto* cancel = fixture.widget<QPushButton>("cancelButton");
    auto* progress = fixture.widget<Spinner>("progress");
    QVERIFY(window.isVisible());
    // The short status has to be read before the first attempt to close. A refused attempt adds
    // the sentence about quitting later, which the second status check expects.
    QCOMPARE(status->text(), QStringLiteral("Installing Bridge …"));
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    // Refusing the window's close event is not enough, as the program can also be ended by other
    // routes; those ask the flow through mayTerminate().
    QVERIFY(!fixture.flow().mayTerminate());
    QVERIFY(!cancel->isEnabled());
    QVERIFY(!install->isEnabled());
    QVERIFY(!fixture.widget<QWidget>("languageBox")->isEnabled());
    QVERIFY(!fixture.widget<QCheckBox>("acceptance")->isEnabled());
    QVERIFY(progress->isSpinning());
    QCOMPARE(install->text(), QStringLiteral("Install"));
    QCOMPARE(status->text(),
             QStringLiteral("Installing Bridge … The setup can be quit once this step has finished."));
    // The cancel button is disabled, so its action is called directly to show that the flow
    // refuses it too.
    fixture.flow().closeSetup();
    QVERIFY(window.isVisible());

    writeFile(release, "go");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::ready, 30000);
    QVERIFY(!progress->isSpinning());
    // The same button that was locked during the installation closes the window now that the flow
    // is ready again.
    cancel->click();
    QVERIFY(!window.isVisible());
}

void SetupFlowTest::alertDialogKeys() {
    QWidget parent;
    {
        AlertDialog question(dataQuestion(SetupLanguage::en), &parent);
        QStringList titles;
        for (QPushButton* button : question.buttons())
            titles.append(button->text());
        QCOMPARE(titles, (QStringList{"Keep data", "Do not keep data", "Cancel"}));
        // The default button is the one Return presses, so the harmless choice has to be it, and
        // neither of the other two may be default as well.
        QVERIFY(question.buttons()[0]->isDefault());
        QVERIFY(!question.buttons()[1]->isDefault() && !question.buttons()[2]->isDefault());
        QVERIFY(question.buttons()[1]->property("destructive").toBool());
        QCOMPARE(question.windowModality(), Qt::WindowModal);
        question.show();
        QTest::keyClick(&question, Qt::Key_Escape);
        // Escape answers with the index of Cancel, the third button, and not with a special value.
        QCOMPARE(question.answer(), 2);
    }
    {
        AlertDialog question(dataQuestion(SetupLanguage::de), &parent);
        question.show();
        QTest::keyClick(&question, Qt::Key_Return);
        QCOMPARE(question.answer(), 0);
    }
    {
        AlertDialog confirmation(resetConfirmation(SetupLanguage::de), &parent);
        QCOMPARE(confirmation.buttons()[0]->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(confirmation.buttons()[1]->text(), QStringLiteral("Daten löschen und installieren"));
        confirmation.show();
        QTest::keyClick(&confirmation, Qt::Key_Return);
        // Return must do nothing here: -1 means that no button has been chosen, and the dialog
        // stays open. A reflexive Return after the data question can thus not delete anything;
        // Escape still cancels with 0.
        QCOMPARE(confirmation.answer(), -1);
        QVERIFY(confirmation.isVisible());
        QTest::keyClick(&confirmation, Qt::Key_Escape);
        QCOMPARE(confirmation.answer(), 0);
    }
}

void SetupFlowTest::sheetClosedWithoutAButtonAnswersItsEscapeButton_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QList<int>>("answers");
    // The title bar's close button answers like the escape button; an alert without one answers `closed`.
    QTest::newRow("data question") << 0 << QList<int>{2};
    QTest::newRow("reset confirmation") << 1 << QList<int>{0};
    QTest::newRow("error") << 2 << QList<int>{AlertDialog::closed};
}

void SetupFlowTest::sheetClosedWithoutAButtonAnswersItsEscapeButton() {
    // Indexes the array of descriptions below, so the numbers in the data rows and the order of
    // that array have to change together.
    QFETCH(int, which);
    QFETCH(QList<int>, answers);
    const AlertDescription descriptions[] = {
        dataQuestion(SetupLanguage::en), resetConfirmation(SetupLanguage::en),
        errorAlert(QStringLiteral("Installation failed"), QStringLiteral("x"))};
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // A list instead of a single number, so that a callback run twice is noticed: {2, 2} would not
    // equal the expected {2}.
    QList<int> answered;
    // The presenter is a temporary that is gone after this statement, while the sheet lives on as
    // a child of the parent. Nothing the sheet needs for its answer may therefore depend on the
    // presenter object.
    SheetPresenter().present(&parent, descriptions[which],
                             [&answered](int answer) { answered.append(answer); });
    // Becomes null when the dialog is deleted, which the wait further down uses to see that a
    // closed sheet also cleans itself up.
    QPointer<AlertDialog> sheet = parent.findChild<AlertDialog*>();
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    if (which == 2) {
        // Escape belongs to no button here and leaves the alert open.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(sheet->isVisible());
    }
    // Sent to the native window's handle, so the dialog is closed by the route a title bar button
    // takes and not through one of its own buttons or a direct call to close().
    QCloseEvent event;
    QCoreApplication::sendEvent(sheet->windowHandle(), &event);
    QTRY_VERIFY(!sheet);
    QCOMPARE(answered, answers);
}

void SetupFlowTest::longDetailsGoIntoTheBox() {
    QWidget parent;
    // The two alerts sit on either side of the limit: 319 characters of details stay in the
    // ordinary text and there is no box, while 320 go into the scrolling box.
    AlertDialog shortAlert(errorAlert(QStringLiteral("Installation failed"), QString(319, u'x')), &parent);
    QVERIFY(!shortAlert.accessory());
    AlertDialog longAlert(errorAlert(QStringLiteral("Installation failed"), QString(320, u'x')), &parent);
    QVERIFY(longAlert.accessory());
    QCOMPARE(longAlert.accessory()->size(), QSize(430, 135));
    QVERIFY(longAlert.accessory()->isReadOnly());
    QCOMPARE(longAlert.accessory()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(isSystemFixedFont(longAlert.accessory()->font()));
    QVERIFY(glyphsHaveOneWidth(longAlert.accessory()->font()));
    QCOMPARE(longAlert.accessory()->toPlainText(), QString(320, u'x'));
}

void SetupFlowTest::versionsAreShownAsPlainTextThatWraps_data() {
    addOutsideTexts(2000);
}

void SetupFlowTest::versionsAreShownAsPlainTextThatWraps() {
    QFETCH(QString, text);
    SetupFixture fixture;
    fixture.installedManager(text);
    fixture.startWindow();
    QWidget& window = fixture.window();
    auto* versionLabel = fixture.widget<QLabel>("versionLabel");
    auto* languageBox = fixture.widget<QWidget>("languageBox");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Delivers layout requests that are still queued, so the sizes and positions checked below are
    // those after the long text was laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString expected = QStringLiteral("Installed: ") + text + QStringLiteral("   ·   Setup: 1.0.0");
    QCOMPARE(versionLabel->text(), expected);
    QCOMPARE(versionLabel->textFormat(), Qt::PlainText);
    QCOMPARE(spokenName(versionLabel), expected);
    // The text of 2000 characters without a space must wrap inside the window; a label demanding
    // its full width would push the window beyond its normal size.
    QCOMPARE(window.size(), QSize(772, 600));
    // Brings the language box into the window's coordinates. It has to lie completely inside, as a
    // wide version label could also push it out while the window keeps its size.
    const QRect language(languageBox->mapTo(&window, QPoint(0, 0)), languageBox->size());
    QVERIFY(window.rect().contains(language));
    for (QLabel* label : window.findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void SetupFlowTest::alertTextsArePlainTextThatWraps_data() {
    // One character below the limit, so that even the long word stays in the label under test and
    // does not move into the separate box.
    addOutsideTexts(int(detailsBoxThreshold) - 1);
}

void SetupFlowTest::alertTextsArePlainTextThatWraps() {
    QFETCH(QString, text);
    QWidget parent;
    AlertDialog alert(errorAlert(QStringLiteral("Installation failed"), text), &parent);
    alert.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alert));
    auto* informative = alert.findChild<QLabel*>(QStringLiteral("informativeText"));
    QVERIFY(informative);
    QCOMPARE(informative->text(), text);
    QCOMPARE(informative->textFormat(), Qt::PlainText);
    QCOMPARE(spokenName(informative), text);
    QCOMPARE(alert.findChild<QLabel*>(QStringLiteral("message"))->textFormat(), Qt::PlainText);
    // A dialog the size of a short paragraph, whatever the width of the word.
    QVERIFY2(alert.width() < 40 * informative->fontMetrics().averageCharWidth() + 300,
             qPrintable(QString::number(alert.width())));
    // Holds for the long word alone, since the markup rows are far shorter. A height of more than
    // three lines shows that the word was wrapped and not cut off at the edge of a narrow dialog.
    if (text.size() > 100)
        QVERIFY(informative->height() > 3 * informative->fontMetrics().lineSpacing());
}

// In both rows the manager must be gone before the script begins; a refusal may delay the update
// but must not let it run beside the old program.
void SetupFlowTest::runningManagerIsEndedBeforeTheUpdate_data() {
    QTest::addColumn<bool>("refuse");
    QTest::newRow("quits when asked") << false;
    QTest::newRow("ignores the request") << true;
}

void SetupFlowTest::runningManagerIsEndedBeforeTheUpdate() {
    QFETCH(bool, refuse);
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("0.9.0"), true);
    // Runs from the installed bundle's own path and with the fixture's home, which is how the
    // setup can recognise it as the manager to end.
    FakeManagerProcess manager(
        QDir(InstalledManager::url(fixture.layout)).filePath(InstalledManager::executablePath), fixture.home,
        refuse, fixture.scratch.filePath(QStringLiteral("manager-record")));
    // Without this check a manager that failed to start would look like one that was ended. The
    // script below reads the State line in /proc: a zombie (Z) or dead (X) process counts as
    // ended, because a finished child keeps its entry until its parent collects it, and a missing
    // file counts as ended too.
    QVERIFY(manager.running());
    // The script notes whether the manager still ran when the script began.
    fixture.script("if grep -qs '^State:[[:space:]]*[^ZX]' /proc/" + QByteArray::number(manager.pid()) +
                   "/status; then state=running; else state=ended; fi\n"
                   "printf '%s %s' \"$2\" \"$state\" > '" +
                   fixture.record.toUtf8() + "'\n");
    fixture.start();
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    // Both words matter: "keep" shows that the data choice reached the script, "ended" that the
    // manager had gone before the script looked.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.recorded(), QStringLiteral("keep ended"), 30000);
}

void SetupFlowTest::managerThatCannotBeEndedKeepsTheOldBundle_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    QTest::newRow("de") << "de"
                        << "Installation fehlgeschlagen"
                        << "Der Bridge Server Manager läuft noch und konnte nicht beendet werden. Bitte den "
                           "Manager beenden und die Installation erneut starten.";
    QTest::newRow("en")
        << "en"
        << "Installation failed"
        << "Bridge Server Manager is still running and could not be quit. Quit the Manager and "
           "start the installation again.";
}

void SetupFlowTest::managerThatCannotBeEndedKeepsTheOldBundle() {
    QFETCH(QString, language);
    QFETCH(QString, message);
    QFETCH(QString, details);
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("0.9.0"));
    // Replaces the real attempt, so no process is needed to produce this outcome. It has to be set
    // before start(), which builds the flow from the environment.
    fixture.environment.endRunningManagers = managersRemain;
    fixture.start({QStringLiteral("--language"), language});
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    // The data question is the first alert, the failure the second. No answer is queued for the
    // second, so it stays open.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 2, 30000);
    QCOMPARE(fixture.alerts->shown[1].message, message);
    QCOMPARE(fixture.alerts->shown[1].informativeText, details);
    QCOMPARE(fixture.flow().state(), SetupState::ready);
    QVERIFY(!fixture.view().accepted);
    // The script must not have been started at all, and the old bundle must still be readable with
    // its old version. An unreadable version becomes an empty string here and fails the
    // comparison.
    QCOMPARE(fixture.recorded(), QStringLiteral("<not run>"));
    QCOMPARE(InstalledManager::version(InstalledManager::url(fixture.layout)).value_or(QString()),
             QStringLiteral("0.9.0"));
}

// The old manager keeps running while the script puts a new bundle of the same version in its place: opening
// the manager answers the old process, whose program file is gone, and that is no success.
void SetupFlowTest::oldProcessOfAReplacedBundleIsNotTheNewManager() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("1.0.0"), true);
    FakeManagerProcess old(
        QDir(InstalledManager::url(fixture.layout)).filePath(InstalledManager::executablePath), fixture.home,
        false, fixture.scratch.filePath(QStringLiteral("old-record")));
    QVERIFY(old.running());
    const QString update = fixture.scratch.filePath(QStringLiteral("update/") + InstalledManager::bundleName);
    makeManagerBundle(update, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    // The target is removed before the copy because cp -R into an existing folder would place the
    // new bundle inside the old one. Deleting the files does not stop the running process, which
    // carries on without a program file.
    fixture.script("rm -rf '" + InstalledManager::url(fixture.layout).toUtf8() + "'\ncp -R '" +
                   update.toUtf8() + "' '" + InstalledManager::url(fixture.layout).toUtf8() + "'\n");
    // With the real step the old manager would be ended before the script, and the situation under
    // test would not come about.
    fixture.environment.endRunningManagers = managersNotLookedFor;
    fixture.start();
    QSignalSpy ended(&fixture.flow(), &SetupFlow::terminateRequested);
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 2, 30000);
    QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Bridge Server Manager could not be opened"));
    QCOMPARE(
        fixture.alerts->shown[1].informativeText,
        QStringLiteral(
            "macOS opened a different Manager instance. Close the old instance and choose Open Manager."));
    // The setup must not ask to end itself, as the user still has to close the old instance and
    // choose "Open Manager".
    QCOMPARE(ended.size(), 0);
    QCOMPARE(fixture.flow().state(), SetupState::installed);
}

void SetupFlowTest::requestsToEndWhileInstallingAreRefused_data() {
    QTest::addColumn<QString>("request");
    QTest::newRow("SIGTERM, as the session's end or kill sends it") << "SIGTERM";
    QTest::newRow("SIGINT, Ctrl+C in the terminal") << "SIGINT";
    QTest::newRow("SIGHUP, the terminal closed") << "SIGHUP";
    QTest::newRow("Quit in the menu") << "Quit";
    QTest::newRow("the window's close button") << "close";
}

// Every way of ending the setup is refused while the script runs and said so in the window; once the setup is
// no longer busy the same request ends it.
void SetupFlowTest::requestsToEndWhileInstallingAreRefused() {
    QFETCH(QString, request);
    SetupFixture fixture;
    // The script waits for this file and then fails, which gives the test a busy phase of its own
    // length followed by a return to `ready`.
    const QString release = fixture.scratch.filePath(QStringLiteral("release"));
    // Also ends when the test's folder goes, so that a failed test leaves no script behind.
    fixture.script("while [[ ! -e '" + release.toUtf8() + "' && -d '" + fixture.scratch.path().toUtf8() +
                   "' ]]; do sleep 0.05; done\nexit 1\n");
    fixture.startWindow();
    QWidget& window = fixture.window();
    auto* status = fixture.widget<QLabel>("status");
    // One lambda for both phases, so the request refused during the script is the very one that
    // succeeds afterwards. The signals rely on the setup having installed handlers, as their
    // default action would end the test program. The menu entry is found by its shortcut and not
    // by its text, which depends on the language.
    const auto send = [&] {
        if (request == QLatin1String("SIGTERM"))
            ::raise(SIGTERM);
        else if (request == QLatin1String("SIGINT"))
            ::raise(SIGINT);
        else if (request == QLatin1String("SIGHUP"))
            ::raise(SIGHUP);
        else if (request == QLatin1String("close"))
            window.close();
        else
            for (QAction* action : fixture.widget<QMenuBar>("menuBar")->actions().first()->menu()->actions())
                if (action->shortcut() == QKeySequence(QKeySequence::Quit))
                    action->trigger();
    };
    fixture.accept();
    fixture.widget<QPushButton>("installButton")->click();
    QCOMPARE(fixture.flow().state(), SetupState::installing);

    send();
    // Polls, because a signal may reach the flow only after the event loop has turned. The checks
    // after it would otherwise pass before the request had arrived.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.flow().quitRefused(), 20000);
    QVERIFY(window.isVisible());
    QCOMPARE(fixture.flow().state(), SetupState::installing);
    QCOMPARE(status->text(),
             QStringLiteral("Installing Bridge … The setup can be quit once this step has finished."));

    writeFile(release, "go");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::ready, 30000);
    // The refusal ends with the busy phase: neither the flag nor the hint in the status may
    // outlast it. The earlier request is not remembered either, so the window closes when the
    // request is sent again.
    QVERIFY(!fixture.flow().quitRefused());
    QVERIFY(!status->text().contains(QStringLiteral("can be quit")));
    send();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
}

namespace {

// The script's way of replacing the bundle: the old one moved aside under a staging name, the new one put in
// place, the old one removed (a manager still running from it then runs a program that has no file).
QByteArray replaceBundle(const QString& installed, const QString& update) {
    // The paths stand in single quotes in the shell text. That also keeps $$ as it is written, so
    // the mv and rm lines must spell the staging name alike for the old bundle to be found and
    // removed.
    const QByteArray target = installed.toUtf8();
    return "mv '" + target + "' '" + target + ".installing-$$'\ncp -R '" + update.toUtf8() + "' '" + target +
           "'\nrm -rf '" + target + ".installing-$$'\n";
}

// What the alerts said, for a failure message.
QString shownAlerts(const ScriptedAlerts& alerts) {
    QStringList texts;
    for (const AlertDescription& alert : alerts.shown)
        texts.append(alert.message + QStringLiteral(": ") + alert.informativeText);
    return texts.join(QStringLiteral("\n"));
}

} // namespace

// The installed manager is started while the script copies: it runs the old program when the setup opens the
// new one, which hands its start over to it and ends. That is no success.
void SetupFlowTest::managerStartedWhileTheScriptCopiesIsNoSuccess() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("1.0.0"), true);
    const QString installed = InstalledManager::url(fixture.layout);
    const QString update = fixture.scratch.filePath(QStringLiteral("update/") + InstalledManager::bundleName);
    makeManagerBundle(update, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    // The old manager fills this file once it is up, and the script waits for that before it
    // replaces the bundle: 400 rounds of 0.05 seconds, at most about 20 seconds. The background
    // process has its streams on /dev/null, so it does not hold the script's output open after the
    // script has ended.
    const QString oldRecord = fixture.scratch.filePath(QStringLiteral("old-record"));
    const QString handedOver = fixture.scratch.filePath(QStringLiteral("handed-over"));
    // Started in the background from the installed bundle, as a user's click would; the script goes on once
    // it listens.
    fixture.script("FAKE_MANAGER_RECORD='" + oldRecord.toUtf8() + "' '" +
                   QDir(installed).filePath(InstalledManager::executablePath).toUtf8() +
                   "' </dev/null >/dev/null 2>&1 &\n"
                   "for _ in $(seq 1 400); do [[ -s '" +
                   oldRecord.toUtf8() + "' ]] && break; sleep 0.05; done\n" +
                   replaceBundle(installed, update));
    // Reaches the newly opened manager through the inherited environment. The file it names
    // appears when a manager hands its start over to one already running.
    qputenv("FAKE_MANAGER_HANDED_OVER", handedOver.toLocal8Bit());
    fixture.start();
    QSignalSpy ended(&fixture.flow(), &SetupFlow::terminateRequested);
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    // Longer than in other tests, since the script alone may spend about 20 seconds waiting for
    // the old manager before it copies.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 2, 60000);
    qunsetenv("FAKE_MANAGER_HANDED_OVER");
    // Shows that the old manager really ran. Without it the alert could have another cause, so a
    // failure here prints the alerts that were shown.
    QVERIFY2(QFileInfo(oldRecord).size() > 0, qPrintable(shownAlerts(*fixture.alerts)));
    QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Bridge Server Manager could not be opened"));
    QCOMPARE(
        fixture.alerts->shown[1].informativeText,
        QStringLiteral(
            "macOS opened a different Manager instance. Close the old instance and choose Open Manager."));
    // Proves that the new program was started and passed its start on, so the alert comes from the
    // handover and not from a manager that never launched.
    QVERIFY(QFile::exists(handedOver));
    QCOMPARE(ended.size(), 0);
    QCOMPARE(fixture.flow().state(), SetupState::installed);
}

// The running manager's bundle has an Info.plist it cannot read: it is still the installed manager, ended
// before the update, and the new one then stays.
void SetupFlowTest::oldManagerWithAnUnreadableInfoPlistIsEnded() {
    SetupFixture fixture;
    const QString installed = InstalledManager::url(fixture.layout);
    // The property list breaks off in the middle of a key, so neither identifier nor version can
    // be read from it. The running program has to be recognised by where it lies.
    makeManagerBundle(installed, "<plist><dict><key>CFBundleIdentifier", QStringLiteral(FAKE_MANAGER_PATH));
    FakeManagerProcess old(QDir(installed).filePath(InstalledManager::executablePath), fixture.home, false,
                           fixture.scratch.filePath(QStringLiteral("old-record")));
    QVERIFY(old.running());
    const QString update = fixture.scratch.filePath(QStringLiteral("update/") + InstalledManager::bundleName);
    makeManagerBundle(update, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    fixture.script(replaceBundle(installed, update));
    fixture.start();
    QSignalSpy ended(&fixture.flow(), &SetupFlow::terminateRequested);
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    // Stops waiting on either outcome. The first alert is the data question, so a second one means
    // that something failed, and the test then ends at once with the alerts' text instead of using
    // up the minute.
    QVERIFY2(QTest::qWaitFor([&] { return ended.size() == 1 || fixture.alerts->shown.size() > 1; }, 60000),
             qPrintable(shownAlerts(*fixture.alerts)));
    QVERIFY2(ended.size() == 1, qPrintable(shownAlerts(*fixture.alerts)));
    QVERIFY(old.waitForEnd(20000));
}

// Two setups into one home at once: the second says so and installs nothing; once the first is done, it can.
void SetupFlowTest::secondSetupIntoTheSameHomeIsRefused() {
    SetupFixture fixture;
    const QString release = fixture.scratch.filePath(QStringLiteral("release"));
    // Appends one x per run that gets past the loop, so the record counts how often the script has
    // run: "x" after one run, "xx" after two.
    fixture.script("while [[ ! -e '" + release.toUtf8() + "' && -d '" + fixture.scratch.path().toUtf8() +
                   "' ]]; do sleep 0.05; done\nprintf x >> '" + fixture.record.toUtf8() + "'\nexit 1\n");
    fixture.start();
    fixture.accept();
    fixture.flow().installClicked();
    QCOMPARE(fixture.flow().state(), SetupState::installing);

    // The copy shares home, bundle and script with the first setup and differs in its alerts, so
    // messages of the two flows cannot be mixed up.
    SetupEnvironment secondEnvironment = fixture.environment;
    auto secondAlerts = std::make_shared<ScriptedAlerts>();
    secondEnvironment.alerts = secondAlerts;
    SetupFlow second(secondEnvironment);
    second.setAccepted(true);
    second.installClicked();
    // Checked without waiting: the refusal is decided during the click, before the second flow
    // enters `installing`.
    QCOMPARE(second.state(), SetupState::ready);
    QCOMPARE(secondAlerts->shown.size(), 1);
    QCOMPARE(secondAlerts->shown[0].message, QStringLiteral("Installation could not begin"));
    QCOMPARE(
        secondAlerts->shown[0].informativeText,
        QStringLiteral("Another setup is installing into this home folder. Wait until it has finished, then "
                       "start the installation again."));
    // Acceptance survives this refusal, unlike a failed script, and the second click further down
    // depends on that because it does not accept again.
    QVERIFY(second.accepted());

    writeFile(release, "go");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.flow().state(), SetupState::ready, 30000);
    // A single x shows that the refused click started no script.
    QCOMPARE(fixture.recorded(), QStringLiteral("x"));
    // The release file still exists, so this run passes the loop at once, adds its x and exits
    // with 1, which brings the second flow back to `ready`.
    second.installClicked();
    QCOMPARE(second.state(), SetupState::installing);
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), SetupState::ready, 30000);
    QCOMPARE(fixture.recorded(), QStringLiteral("xx"));
}

// The update fails after the running manager was ended: the previous installation is still in place, and the
// manager that ran on it comes back.
void SetupFlowTest::failedUpdateReopensThePreviousManager() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("0.9.0"), true);
    // Shared by both manager processes: the one started here gets the path directly, the reopened
    // one through the environment variable set below. Their lines end up one after the other in
    // the same file.
    const QString record = fixture.scratch.filePath(QStringLiteral("manager-record"));
    auto running = std::make_unique<FakeManagerProcess>(
        QDir(InstalledManager::url(fixture.layout)).filePath(InstalledManager::executablePath), fixture.home,
        false, record);
    QVERIFY(running->running());
    fixture.script("echo 'Fehler: kein Platz' >&2\nexit 1\n");
    qputenv("FAKE_MANAGER_RECORD", record.toLocal8Bit());
    fixture.start();
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.flow().installClicked();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 2, 30000);
    QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Installation failed"));
    // The old process must really have gone; otherwise the second line in the record would not
    // prove that a manager was opened anew.
    QVERIFY(running->waitForEnd(20000));
    // The first, empty line comes from the manager started by this test without arguments, the
    // second from the one the setup reopened with its language. The file is polled because that
    // process writes on its own schedule, and while it cannot be opened it reads as empty.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QFile file(record);
            file.open(QIODevice::ReadOnly);
            return QString::fromUtf8(file.readAll());
        }(),
        QStringLiteral("\n--language en\n"), 20000);
    qunsetenv("FAKE_MANAGER_RECORD");
}

// Entry point for a main program elsewhere, which must already have created the QApplication, as
// the tests make widgets. The result of qExec is passed on and is 0 when all tests have passed.
int runSetupFlowTests(int argc, char** argv) {
    SetupFlowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SetupFlowTest.moc"
