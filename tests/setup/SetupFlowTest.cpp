#include "AlertDialog.h"
#include "BuildSettings.h"
#include "Fixtures.h"
#include "FontChecks.h"
#include "InstalledManager.h"
#include "RunningApplications.h"
#include "Setup.h"
#include "SetupWindow.h"
#include "Spinner.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <deque>

#include <sys/types.h>

namespace {

struct Presented {
    AlertDescription description;
    std::function<void(int)> answered;
};

// Answers alerts from a queue at once; an alert without a queued answer stays open in `pending`.
class ScriptedAlerts : public AlertPresenter {
public:
    std::deque<int> answers;
    QList<AlertDescription> shown;
    std::optional<Presented> pending;

    void present(QWidget*, const AlertDescription& description, std::function<void(int)> answered) override {
        shown.append(description);
        if (answers.empty()) {
            pending = Presented{description, std::move(answered)};
            return;
        }
        const int answer = answers.front();
        answers.pop_front();
        answered(answer);
    }
};

QCoro::Task<bool> managersRemain() {
    co_return false;
}

// Stands for a setup that did not look for running managers before the update.
QCoro::Task<bool> managersNotLookedFor() {
    co_return true;
}

RunningApplication foreignAnswer;
QCoro::Task<RunningApplication> answerForeign(QString, QStringList) {
    co_return foreignAnswer;
}

// A setup bundle and a home of their own for one test.
struct SetupFixture {
    QTemporaryDir scratch;
    QString home = scratch.filePath(QStringLiteral("home"));
    QString bundle = scratch.filePath(QStringLiteral("Setup.app"));
    QString record = scratch.filePath(QStringLiteral("install-record"));
    HomeOverride override{home};
    std::unique_ptr<Setup> setup;
    ScriptedAlerts* alerts = nullptr;

    SetupFixture() {
        QDir().mkpath(home);
        writeFile(QDir(bundle).filePath(QStringLiteral("Contents/Info.plist")),
                  plistXml({{QStringLiteral("CFBundleIdentifier"), stringValue("audio.tolva.test.setup")},
                            {QStringLiteral("TolvaBridgeProductVersion"), stringValue("1.0.0")}}));
        resource(QStringLiteral("EULA-DE.txt"), "Deutsche Lizenz\n");
        resource(QStringLiteral("EULA-EN.txt"), "English licence\n");
        resource(QStringLiteral("THIRD-PARTY-NOTICES-DE.txt"), "Hinweise\n");
        resource(QStringLiteral("THIRD-PARTY-NOTICES-EN.txt"), "Notices\n");
        script("printf '%s' \"$2\" > '" + record.toUtf8() + "'\n");
    }
    ~SetupFixture() {
        // Fake managers this test started from its own home.
        for (const auto& application :
             runningApplicationsWithBundleIdentifier(InstalledManager::bundleIdentifier)) {
            if (application.bundleURL &&
                application.bundleURL->startsWith(QFileInfo(home).canonicalFilePath()))
                ::kill(static_cast<pid_t>(application.processIdentifier), SIGKILL);
        }
    }

    void resource(const QString& name, const QByteArray& content) {
        writeFile(QDir(bundle).filePath(QStringLiteral("Contents/Resources/") + name), content);
    }
    void removeResource(const QString& name) {
        QFile::remove(QDir(bundle).filePath(QStringLiteral("Contents/Resources/") + name));
    }
    void script(const QByteArray& body) { resource(QStringLiteral("install.sh"), body); }
    void existingData() {
        writeFile(QDir(home).filePath(
                      QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge/.hidden")),
                  "x");
    }
    void installedManager(const QString& version, bool runnable = false) {
        makeManagerBundle(InstalledManager::url(), managerInfo(version),
                          runnable ? QStringLiteral(FAKE_MANAGER_PATH) : QString());
    }

    Setup& start(QStringList arguments = {QStringLiteral("--language"), QStringLiteral("en")}) {
        arguments.prepend(QStringLiteral("/Setup.app/Contents/MacOS/TolvaBridgeSetup"));
        setup = std::make_unique<Setup>(Setup::Options{arguments, {QStringLiteral("de-DE")}, home, bundle});
        auto presenter = std::make_unique<ScriptedAlerts>();
        alerts = presenter.get();
        setup->alerts = std::move(presenter);
        setup->start();
        return *setup;
    }
    SetupWindow& window() { return *setup->window(); }
    QString recorded() const {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                              : QStringLiteral("<not run>");
    }
    void accept() { window().acceptance->setChecked(true); }
};

} // namespace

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
};

namespace {

// Texts from outside: markup must show as it is, a long word must wrap.
void addOutsideTexts(int longWord) {
    QTest::addColumn<QString>("text");
    QTest::newRow("bold") << QStringLiteral("<b>fett</b> 1.0");
    QTest::newRow("font") << QStringLiteral("<font color=red size=6>1.0</font>");
    QTest::newRow("html") << QStringLiteral("<html><i>1.0</i></html>");
    QTest::newRow("long word") << QString(longWord, u'x');
}

QString spokenName(QObject* object) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QString();
}

} // namespace

void SetupFlowTest::windowShape() {
    SetupFixture fixture;
    fixture.start();
    SetupWindow& window = fixture.window();
    QCOMPARE(window.windowTitle(), QStringLiteral("Tolva Audio Lumaro Bridge Setup"));
    QCOMPARE(window.size(), QSize(772, 600));
    QCOMPARE(window.minimumSize(), QSize(650, 475));
    QCOMPARE(window.title->palette().color(QPalette::WindowText), accentColour());
    QCOMPARE(window.eula->accessibleName(), QStringLiteral("End User License Agreement"));
    QCOMPARE(window.installButton->text(), QStringLiteral("Install"));
    QVERIFY(!window.installButton->isEnabled());
    QCOMPARE(window.versionLabel->text(), QStringLiteral("Setup 1.0.0"));
    QVERIFY(window.palette().color(QPalette::Window).lightness() < 80);
}

void SetupFlowTest::languageSwitchUnchecksAcceptanceAndLoadsTheOtherLicence() {
    SetupFixture fixture;
    fixture.start();
    SetupWindow& window = fixture.window();
    QCOMPARE(window.eula->toPlainText(), QStringLiteral("English licence\n"));
    fixture.accept();
    QVERIFY(window.installButton->isEnabled());
    window.languageControl->button(0)->click();
    QCOMPARE(fixture.setup->language(), SetupLanguage::de);
    QVERIFY(!window.acceptance->isChecked());
    QVERIFY(!window.installButton->isEnabled());
    QCOMPARE(window.eula->toPlainText(), QStringLiteral("Deutsche Lizenz\n"));
    QCOMPARE(window.licenseTitle->text(), QStringLiteral("Endbenutzer-Lizenzvereinbarung"));
    QCOMPARE(window.installButton->text(), QStringLiteral("Installieren"));
    QCOMPARE(window.eula->accessibleName(), QStringLiteral("Endbenutzer-Lizenzvereinbarung"));
}

void SetupFlowTest::blankOrMissingLicenceKeepsTheCheckboxDisabled() {
    SetupFixture fixture;
    fixture.resource(QStringLiteral("EULA-EN.txt"), "\n   \n\t\n");
    fixture.removeResource(QStringLiteral("EULA-DE.txt"));
    fixture.start();
    SetupWindow& window = fixture.window();
    QVERIFY(!fixture.setup->eulaAvailable());
    QCOMPARE(window.eula->toPlainText(), QStringLiteral("\n   \n\t\n"));
    QVERIFY(!window.acceptance->isEnabled());
    window.acceptance->setChecked(true);
    fixture.setup->updateControls();
    QVERIFY(!window.installButton->isEnabled());
    fixture.setup->installClicked();
    QCOMPARE(fixture.setup->state(), SetupState::ready);

    window.languageControl->button(0)->click();
    QCOMPARE(window.eula->toPlainText(),
             QStringLiteral("Die Lizenzdatei fehlt oder kann nicht gelesen werden."));
    QVERIFY(!window.acceptance->isEnabled());
}

void SetupFlowTest::notices() {
    SetupFixture fixture;
    fixture.removeResource(QStringLiteral("THIRD-PARTY-NOTICES-DE.txt"));
    fixture.start();
    QStringList opened;
    bool openSucceeds = true;
    fixture.setup->openDocument = [&](const QString& path) {
        opened.append(path);
        return openSucceeds;
    };
    SetupWindow& window = fixture.window();
    QVERIFY(window.noticesButton->isEnabled());
    window.noticesButton->click();
    QCOMPARE(opened,
             QStringList{QDir(fixture.bundle).filePath("Contents/Resources/THIRD-PARTY-NOTICES-EN.txt")});
    QVERIFY(fixture.alerts->shown.isEmpty());

    openSucceeds = false;
    window.noticesButton->click();
    QCOMPARE(fixture.alerts->shown.size(), 1);
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Third-party licenses could not be opened"));
    QVERIFY(fixture.alerts->shown[0].informativeText.isEmpty());

    window.languageControl->button(0)->click();
    QVERIFY(!window.noticesButton->isEnabled());
}

void SetupFlowTest::firstInstallKeepsDataWithoutAsking() {
    SetupFixture fixture;
    // An empty data folder is no existing installation.
    QDir().mkpath(
        QDir(fixture.home).filePath(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge")));
    fixture.start();
    QCOMPARE(fixture.window().installButton->text(), QStringLiteral("Install"));
    fixture.accept();
    fixture.window().installButton->click();
    QCOMPARE(fixture.setup->state(), SetupState::installing);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.setup->state(), SetupState::installed, 30000);
    QCOMPARE(fixture.recorded(), QStringLiteral("keep"));
    // No question was asked; the one alert is the manager that is not there.
    QCOMPARE(fixture.alerts->shown.size(), 1);
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Bridge Server Manager could not be opened"));
}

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
    QCOMPARE(fixture.window().installButton->text(), QStringLiteral("Install 1.0.0"));
    fixture.accept();
    for (int answer : answers)
        fixture.alerts->answers.push_back(answer);
    fixture.window().installButton->click();
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Existing Bridge data found"));
    if (alertsBeforeOutcome == 2)
        QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Delete Bridge data?"));
    if (recorded == QLatin1String("<not run>")) {
        QCOMPARE(fixture.setup->state(), SetupState::ready);
        QVERIFY(fixture.window().acceptance->isChecked());
        QVERIFY(fixture.window().installButton->isEnabled());
        QCOMPARE(fixture.alerts->shown.size(), alertsBeforeOutcome);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.setup->state(), SetupState::installed, 30000);
    QCOMPARE(fixture.recorded(), recorded);
}

void SetupFlowTest::repairKeepsDataWithoutAsking() {
    SetupFixture fixture;
    fixture.existingData();
    fixture.start({QStringLiteral("--repair"), QStringLiteral("--language"), QStringLiteral("de")});
    QCOMPARE(fixture.window().installButton->text(), QStringLiteral("Reparieren"));
    fixture.accept();
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.setup->state(), SetupState::installed, 30000);
    QCOMPARE(fixture.recorded(), QStringLiteral("keep"));
    QCOMPARE(fixture.alerts->shown[0].message,
             QStringLiteral("Der Bridge Server Manager konnte nicht geöffnet werden"));
}

void SetupFlowTest::failedScriptLeavesReadyUnchecked() {
    SetupFixture fixture;
    fixture.script("echo 'Fehler: kein Platz' >&2\nexit 1\n");
    fixture.start();
    fixture.accept();
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 1, 30000);
    QCOMPARE(fixture.setup->state(), SetupState::ready);
    QVERIFY(!fixture.window().acceptance->isChecked());
    QVERIFY(!fixture.window().installButton->isEnabled());
    QVERIFY(fixture.window().acceptance->isEnabled());
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Installation failed"));
    QCOMPARE(fixture.alerts->shown[0].informativeText, QStringLiteral("Fehler: kein Platz"));
}

void SetupFlowTest::missingScriptCannotBegin() {
    SetupFixture fixture;
    fixture.removeResource(QStringLiteral("install.sh"));
    fixture.start();
    fixture.accept();
    fixture.window().installButton->click();
    QCOMPARE(fixture.setup->state(), SetupState::ready);
    QCOMPARE(fixture.alerts->shown.size(), 1);
    QCOMPARE(fixture.alerts->shown[0].message, QStringLiteral("Installation could not begin"));
    QCOMPARE(fixture.alerts->shown[0].informativeText, QStringLiteral("The installation file is missing."));
}

void SetupFlowTest::versionMismatchLeadsToInstalled() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("0.9.0"));
    fixture.start();
    QCOMPARE(fixture.window().versionLabel->text(),
             QStringLiteral("Installed: 0.9.0   \u00B7   Setup: 1.0.0"));
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.setup->state(), SetupState::installed, 30000);
    QCOMPARE(fixture.alerts->shown.size(), 2);
    QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Bridge Server Manager could not be opened"));
    QCOMPARE(fixture.alerts->shown[1].informativeText,
             QStringLiteral("The installed Manager version does not match this setup version."));
    QCOMPARE(fixture.window().installButton->text(), QStringLiteral("Open Manager"));
    QVERIFY(fixture.window().installButton->isEnabled());
    QCOMPARE(fixture.window().cancelButton->text(), QStringLiteral("Close"));

    // "Open Manager" tries again.
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 3, 30000);
    QCOMPARE(fixture.setup->state(), SetupState::installed);
}

void SetupFlowTest::differentInstanceIsReported() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("1.0.0"));
    const QString download =
        QDir(fixture.home).filePath(QStringLiteral("Downloads/") + InstalledManager::bundleName);
    makeManagerBundle(download, managerInfo(QStringLiteral("1.0.0")));
    foreignAnswer = RunningApplication{4242, 1, InstalledManager::bundleIdentifier, download,
                                       QDir(download).filePath(InstalledManager::executablePath)};
    fixture.start({QStringLiteral("--language"), QStringLiteral("de")});
    fixture.setup->applicationOpener = answerForeign;
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.setup->state(), SetupState::installed, 30000);
    QCOMPARE(
        fixture.alerts->shown.last().informativeText,
        QStringLiteral("macOS hat eine andere Manager-Instanz geöffnet. Bitte die alte Instanz schließen und "
                       "„Manager öffnen“ wählen."));
}

void SetupFlowTest::installedManagerIsOpenedAndTheSetupEnds() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("1.0.0"), true);
    const QString managerRecord = fixture.scratch.filePath(QStringLiteral("manager-record"));
    qputenv("FAKE_MANAGER_RECORD", managerRecord.toLocal8Bit());
    fixture.start();
    QSignalSpy ended(fixture.setup.get(), &Setup::terminateRequested);
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    qunsetenv("FAKE_MANAGER_RECORD");
    QCOMPARE(fixture.setup->state(), SetupState::installed);
    QCOMPARE(fixture.alerts->shown.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(managerRecord).size(), qint64(strlen("--language en\n")), 20000);
}

void SetupFlowTest::busyRefusesClosingAndButtons() {
    SetupFixture fixture;
    const QString release = fixture.scratch.filePath(QStringLiteral("release"));
    // Also ends when the test's folder goes, so that a failed test leaves no script behind.
    fixture.script("while [[ ! -e '" + release.toUtf8() + "' && -d '" + fixture.scratch.path().toUtf8() +
                   "' ]]; do sleep 0.05; done\nexit 1\n");
    fixture.start();
    fixture.accept();
    fixture.window().installButton->click();
    QCOMPARE(fixture.setup->state(), SetupState::installing);
    SetupWindow& window = fixture.window();
    QVERIFY(window.isVisible());
    QCOMPARE(window.status->text(), QStringLiteral("Installing Bridge …"));
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(!fixture.setup->mayTerminate());
    QVERIFY(!window.cancelButton->isEnabled());
    QVERIFY(!window.installButton->isEnabled());
    QVERIFY(!window.languageBox->isEnabled());
    QVERIFY(!window.acceptance->isEnabled());
    QVERIFY(window.progress->isSpinning());
    QCOMPARE(window.installButton->text(), QStringLiteral("Install"));
    QCOMPARE(window.status->text(),
             QStringLiteral("Installing Bridge … The setup can be quit once this step has finished."));
    fixture.setup->closeSetup();
    QVERIFY(window.isVisible());

    writeFile(release, "go");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.setup->state(), SetupState::ready, 30000);
    QVERIFY(!window.progress->isSpinning());
    fixture.window().cancelButton->click();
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
        QVERIFY(question.buttons()[0]->isDefault());
        QVERIFY(!question.buttons()[1]->isDefault() && !question.buttons()[2]->isDefault());
        QVERIFY(question.buttons()[1]->property("destructive").toBool());
        QCOMPARE(question.windowModality(), Qt::WindowModal);
        question.show();
        QTest::keyClick(&question, Qt::Key_Escape);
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
        QCOMPARE(confirmation.answer(), -1);
        QVERIFY(confirmation.isVisible());
        QTest::keyClick(&confirmation, Qt::Key_Escape);
        QCOMPARE(confirmation.answer(), 0);
    }
}

void SetupFlowTest::longDetailsGoIntoTheBox() {
    QWidget parent;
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
    fixture.start();
    SetupWindow& window = fixture.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString expected = QStringLiteral("Installed: ") + text + QStringLiteral("   ·   Setup: 1.0.0");
    QCOMPARE(window.versionLabel->text(), expected);
    QCOMPARE(window.versionLabel->textFormat(), Qt::PlainText);
    QCOMPARE(spokenName(window.versionLabel), expected);
    QCOMPARE(window.size(), QSize(772, 600));
    const QRect language(window.languageBox->mapTo(&window, QPoint(0, 0)), window.languageBox->size());
    QVERIFY(window.rect().contains(language));
    for (QLabel* label : window.findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void SetupFlowTest::alertTextsArePlainTextThatWraps_data() {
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
    if (text.size() > 100)
        QVERIFY(informative->height() > 3 * informative->fontMetrics().lineSpacing());
}

void SetupFlowTest::runningManagerIsEndedBeforeTheUpdate_data() {
    QTest::addColumn<bool>("refuse");
    QTest::newRow("quits when asked") << false;
    QTest::newRow("ignores the request") << true;
}

void SetupFlowTest::runningManagerIsEndedBeforeTheUpdate() {
    QFETCH(bool, refuse);
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("0.9.0"), true);
    FakeManagerProcess manager(QDir(InstalledManager::url()).filePath(InstalledManager::executablePath),
                               refuse, fixture.scratch.filePath(QStringLiteral("manager-record")));
    QVERIFY(manager.running());
    // The script notes whether the manager still ran when the script began.
    fixture.script("if grep -qs '^State:[[:space:]]*[^ZX]' /proc/" + QByteArray::number(manager.pid()) +
                   "/status; then state=running; else state=ended; fi\n"
                   "printf '%s %s' \"$2\" \"$state\" > '" +
                   fixture.record.toUtf8() + "'\n");
    fixture.start();
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.window().installButton->click();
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
    fixture.start({QStringLiteral("--language"), language});
    fixture.setup->endRunningManagers = managersRemain;
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 2, 30000);
    QCOMPARE(fixture.alerts->shown[1].message, message);
    QCOMPARE(fixture.alerts->shown[1].informativeText, details);
    QCOMPARE(fixture.setup->state(), SetupState::ready);
    QVERIFY(!fixture.window().acceptance->isChecked());
    QCOMPARE(fixture.recorded(), QStringLiteral("<not run>"));
    QCOMPARE(InstalledManager::version(InstalledManager::url()).value_or(QString()), QStringLiteral("0.9.0"));
}

// The old manager keeps running while the script puts a new bundle of the same version in its place: opening
// the manager answers the old process, whose program file is gone, and that is no success.
void SetupFlowTest::oldProcessOfAReplacedBundleIsNotTheNewManager() {
    SetupFixture fixture;
    fixture.installedManager(QStringLiteral("1.0.0"), true);
    FakeManagerProcess old(QDir(InstalledManager::url()).filePath(InstalledManager::executablePath), false,
                           fixture.scratch.filePath(QStringLiteral("old-record")));
    QVERIFY(old.running());
    const QString update = fixture.scratch.filePath(QStringLiteral("update/") + InstalledManager::bundleName);
    makeManagerBundle(update, managerInfo(QStringLiteral("1.0.0")), QStringLiteral(FAKE_MANAGER_PATH));
    fixture.script("rm -rf '" + InstalledManager::url().toUtf8() + "'\ncp -R '" + update.toUtf8() + "' '" +
                   InstalledManager::url().toUtf8() + "'\n");
    fixture.start();
    fixture.setup->endRunningManagers = managersNotLookedFor;
    QSignalSpy ended(fixture.setup.get(), &Setup::terminateRequested);
    fixture.alerts->answers = {0};
    fixture.accept();
    fixture.window().installButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts->shown.size(), 2, 30000);
    QCOMPARE(fixture.alerts->shown[1].message, QStringLiteral("Bridge Server Manager could not be opened"));
    QCOMPARE(
        fixture.alerts->shown[1].informativeText,
        QStringLiteral(
            "macOS opened a different Manager instance. Close the old instance and choose Open Manager."));
    QCOMPARE(ended.size(), 0);
    QCOMPARE(fixture.setup->state(), SetupState::installed);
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
    const QString release = fixture.scratch.filePath(QStringLiteral("release"));
    // Also ends when the test's folder goes, so that a failed test leaves no script behind.
    fixture.script("while [[ ! -e '" + release.toUtf8() + "' && -d '" + fixture.scratch.path().toUtf8() +
                   "' ]]; do sleep 0.05; done\nexit 1\n");
    fixture.start();
    SetupWindow& window = fixture.window();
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
            for (QAction* action : window.menuBar->actions().first()->menu()->actions())
                if (action->shortcut() == QKeySequence(QKeySequence::Quit))
                    action->trigger();
    };
    fixture.accept();
    window.installButton->click();
    QCOMPARE(fixture.setup->state(), SetupState::installing);

    send();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.setup->quitRefused(), 20000);
    QVERIFY(window.isVisible());
    QCOMPARE(fixture.setup->state(), SetupState::installing);
    QCOMPARE(window.status->text(),
             QStringLiteral("Installing Bridge … The setup can be quit once this step has finished."));

    writeFile(release, "go");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.setup->state(), SetupState::ready, 30000);
    QVERIFY(!fixture.setup->quitRefused());
    QVERIFY(!window.status->text().contains(QStringLiteral("can be quit")));
    send();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
}

int runSetupFlowTests(int argc, char** argv) {
    SetupFlowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SetupFlowTest.moc"
