/*
 * Checks what the setup program would show and how it reads its command line, by calling plain
 * functions and comparing their results, so no window is opened here. Most tests are table-driven:
 * a slot ending in _data fills rows of inputs and expected values, and Qt Test runs the slot of
 * the same name once per row, where QFETCH reads the columns back by name. The version label and
 * error alert tests call their functions directly. runPresentationTests is the entry point that
 * runs the whole class.
 */
#include "SetupAlerts.h"
#include "SetupPresentation.h"

#include <QTest>

// Qt Test finds the tests through the meta-object, so a new test must be a private slot and its
// table must carry the same name plus _data. Because Q_OBJECT is used in a .cpp file, the
// generated .moc has to be included at the end.
class PresentationTest : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void controls_data();
    void controls();
    void refusedQuitIsShownWhileBusy_data();
    void refusedQuitIsShownWhileBusy();
    void versionLabel();
    void errorDetailsPlacement();
};

// arguments and preferred are the inputs; quitMode, repair and language are the expected results.
// Values must be streamed in column order and with the column's type; plain literals such as "en"
// work because Qt Test turns them into QString.
void PresentationTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<bool>("quitMode");
    QTest::addColumn<bool>("repair");
    QTest::addColumn<QString>("language");
    const QString program = QStringLiteral("/Apps/Setup.app/Contents/MacOS/TolvaBridgeSetup");
    const QStringList german{QStringLiteral("de-DE")};
    const QStringList english{QStringLiteral("en-GB"), QStringLiteral("de-DE")};
    QTest::newRow("english argument on a German system")
        << QStringList{program, "--language", "en"} << german << false << false << "en";
    // An unsupported value is not an error: "fr" is ignored and the preferred languages decide, as
    // if the flag were absent.
    QTest::newRow("other value: system decides, German")
        << QStringList{program, "--language", "fr"} << german << false << false << "de";
    // The list holds en-GB before de-DE, so this row also pins that the first preference wins.
    QTest::newRow("other value: system decides, English")
        << QStringList{program, "--language", "fr"} << english << false << false << "en";
    // The search stops at the first flag. Its "xx" is unusable, and the later "en" must not rescue
    // it, so the German system gives "de".
    QTest::newRow("only the first --language counts")
        << QStringList{program, "--language", "xx", "--language", "en"} << german << false << false << "de";
    QTest::newRow("case matters") << QStringList{program, "--language", "EN"} << german << false << false
                                  << "de";
    // With no value after the flag, the lookup must not read past the end of the list; en-GB then
    // yields "en".
    QTest::newRow("flag at the end") << QStringList{program, "--language"} << english << false << false
                                     << "en";
    // German is the default when neither the arguments nor the system give a language.
    QTest::newRow("no preferred languages")
        << QStringList{program} << QStringList{} << false << false << "de";
    QTest::newRow("system language starting with en")
        << QStringList{program} << QStringList{"en"} << false << false << "en";
    QTest::newRow("repair with language")
        << QStringList{program, "--repair", "--language", "de"} << english << false << true << "de";
    QTest::newRow("quit mode") << QStringList{program, "--quit-installed-managers"} << german << true << false
                               << "de";
    // Quit mode gives way when another flag is present: isQuitMode is false here while
    // repairRequested stays true.
    QTest::newRow("quit flag with repair starts the window")
        << QStringList{program, "--quit-installed-managers", "--repair"} << german << false << true << "de";
    // The first entry is taken as the program path, so a flag in that position does not count.
    QTest::newRow("quit flag without program path")
        << QStringList{"--quit-installed-managers"} << german << false << false << "de";
}

void PresentationTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, preferred);
    QFETCH(bool, quitMode);
    QFETCH(bool, repair);
    QFETCH(QString, language);
    QCOMPARE(isQuitMode(arguments), quitMode);
    QCOMPARE(repairRequested(arguments), repair);
    QCOMPARE(text(startLanguage(arguments, preferred)), language);
}

void PresentationTest::controls_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("repair");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("eula");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("installTitle");
    QTest::addColumn<bool>("installEnabled");
    QTest::addColumn<bool>("acceptanceEnabled");
    QTest::addColumn<QString>("cancelTitle");
    QTest::addColumn<QString>("status");
    // The state column is an int, so the enum values are cast here and cast back in controls().
    const int ready = int(SetupState::ready);
    const int installing = int(SetupState::installing);
    const int launching = int(SetupState::launchingManager);
    const int installed = int(SetupState::installed);
    const QString readyDe =
        QStringLiteral("Die Bridge richtet eine lokale Zertifizierungsstelle (CA) für HTTPS ein. "
                       "Sie dient ausschließlich der Authentifizierung der Bridge im Heimnetz.");
    const QString readyEn =
        QStringLiteral("The Bridge sets up a local certificate authority (CA) for HTTPS. It is "
                       "used exclusively to authenticate the Bridge on your network.");
    // After the language come repair, existing, eula and accepted, then the expected values. Here
    // false, false, true, false leaves Install disabled while the acceptance control stays usable,
    // so the user can still agree.
    QTest::newRow("first install, not accepted") << ready << "en" << false << false << true << false
                                                 << "Install" << false << true << "Cancel" << readyEn;
    QTest::newRow("first install, accepted") << ready << "de" << false << false << true << true
                                             << "Installieren" << true << true << "Abbrechen" << readyDe;
    // The version in the title is the one being set up, supplied as setupVersion in controls(),
    // not the installed one.
    QTest::newRow("existing, en") << ready << "en" << false << true << true << true << "Install 1.0.0" << true
                                  << true << "Cancel" << readyEn;
    QTest::newRow("existing, de") << ready << "de" << false << true << true << true
                                  << "Auf 1.0.0 installieren" << true << true << "Abbrechen" << readyDe;
    QTest::newRow("repair wins over existing")
        << ready << "en" << true << true << true << true << "Repair" << true << true << "Cancel" << readyEn;
    QTest::newRow("repair, de") << ready << "de" << true << false << true << true << "Reparieren" << true
                                << true << "Abbrechen" << readyDe;
    // Acceptance alone is not enough: accepted is true, but without a licence text both the button
    // and the acceptance control are off.
    QTest::newRow("blank licence") << ready << "en" << false << false << false << true << "Install" << false
                                   << false << "Cancel" << readyEn;
    // "<kept>" is the current title that controls() passes in. Getting it back shows that the
    // button keeps its wording while work is running, whether that was Install or Repair.
    QTest::newRow("installing keeps the title")
        << installing << "en" << false << false << true << true << "<kept>" << false << false << "Cancel"
        << "Installing Bridge …";
    QTest::newRow("installing, de") << installing << "de" << false << false << true << true << "<kept>"
                                    << false << false << "Abbrechen"
                                    << "Bridge wird installiert …";
    QTest::newRow("launching") << launching << "en" << false << false << true << true << "<kept>" << false
                               << false << "Cancel"
                               << "Installation complete. Opening Bridge Server Manager …";
    QTest::newRow("launching, de") << launching << "de" << false << false << true << true << "<kept>" << false
                                   << false << "Abbrechen"
                                   << "Installation abgeschlossen. Der Bridge Server Manager wird geöffnet …";
    // The button now opens the manager, so it is enabled although accepted is false; the German
    // row drops the licence as well.
    QTest::newRow("installed") << installed << "en" << false << false << true << false << "Open Manager"
                               << true << false << "Close"
                               << "The Bridge is installed.";
    QTest::newRow("installed, de") << installed << "de" << false << false << false << false
                                   << "Manager öffnen" << true << false << "Schließen"
                                   << "Die Bridge ist installiert.";
}

void PresentationTest::controls() {
    QFETCH(int, state);
    QFETCH(QString, language);
    QFETCH(bool, repair);
    QFETCH(bool, existing);
    QFETCH(bool, eula);
    QFETCH(bool, accepted);
    QFETCH(QString, installTitle);
    QFETCH(bool, installEnabled);
    QFETCH(bool, acceptanceEnabled);
    QFETCH(QString, cancelTitle);
    QFETCH(QString, status);
    ControlsInput input;
    input.state = SetupState(state);
    // The result is dereferenced unchecked, so table rows may only use codes that setupLanguage
    // recognises.
    input.language = *setupLanguage(language);
    input.repair = repair;
    input.existingInstallation = existing;
    input.eulaAvailable = eula;
    input.accepted = accepted;
    // Fixed to true so that the noticesEnabled check below depends on the busy state alone.
    input.noticesAvailable = true;
    input.setupVersion = QStringLiteral("1.0.0");
    input.currentInstallTitle = QStringLiteral("<kept>");
    const ControlsView view = controlsView(input);
    // These expectations are derived from the state instead of filling more columns: language,
    // cancel, close and notices are locked exactly when the spinner runs.
    const bool busy = isBusy(SetupState(state));
    QCOMPARE(view.installTitle, installTitle);
    QCOMPARE(view.installEnabled, installEnabled);
    QCOMPARE(view.acceptanceEnabled, acceptanceEnabled);
    QCOMPARE(view.cancelTitle, cancelTitle);
    QCOMPARE(view.status, status);
    QCOMPARE(view.languageEnabled, !busy);
    QCOMPARE(view.cancelEnabled, !busy);
    QCOMPARE(view.closeEnabled, !busy);
    QCOMPARE(view.noticesEnabled, !busy);
    QCOMPARE(view.spinning, busy);
}

void PresentationTest::refusedQuitIsShownWhileBusy_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("status");
    QTest::newRow("installing, de") << int(SetupState::installing) << "de"
                                    << "Bridge wird installiert … Das Setup kann erst beendet werden, wenn "
                                       "dieser Schritt abgeschlossen ist.";
    QTest::newRow("launching, en")
        << int(SetupState::launchingManager) << "en"
        << "Installation complete. Opening Bridge Server Manager … The setup can be "
           "quit once this step has finished.";
    // quitRefused is still set for this row, yet the plain status is expected, since the hint
    // belongs to running steps only.
    QTest::newRow("installed: nothing to refuse any more") << int(SetupState::installed) << "en"
                                                           << "The Bridge is installed.";
}

void PresentationTest::refusedQuitIsShownWhileBusy() {
    QFETCH(int, state);
    QFETCH(QString, language);
    QFETCH(QString, status);
    ControlsInput input;
    input.state = SetupState(state);
    input.language = *setupLanguage(language);
    input.eulaAvailable = true;
    // Only the status is compared, so the remaining fields keep their defaults.
    input.quitRefused = true;
    QCOMPARE(controlsView(input).status, status);
}

void PresentationTest::versionLabel() {
    QCOMPARE(languageTexts(SetupLanguage::de, QStringLiteral("0.9.1"), QStringLiteral("1.0.0")).versionLabel,
             QStringLiteral("Installiert: 0.9.1   \u00B7   Setup: 1.0.0"));
    QCOMPARE(languageTexts(SetupLanguage::en, QStringLiteral("0.9.1"), QStringLiteral("1.0.0")).versionLabel,
             QStringLiteral("Installed: 0.9.1   \u00B7   Setup: 1.0.0"));
    // Without an installed version the label loses its first half and the separator, and the colon
    // after "Setup" goes too.
    QCOMPARE(languageTexts(SetupLanguage::en, std::nullopt, QStringLiteral("1.0.0")).versionLabel,
             QStringLiteral("Setup 1.0.0"));
    // With neither version known the label keeps its trailing space.
    QCOMPARE(languageTexts(SetupLanguage::de, std::nullopt, std::nullopt).versionLabel,
             QStringLiteral("Setup "));
    QCOMPARE(languageTexts(SetupLanguage::en, std::nullopt, std::nullopt).languageSegment, 1);
}

// Pins the length limit from both sides: 319 characters stay in the informative text, 320 move to
// the accessory text, and the other field is empty each time.
void PresentationTest::errorDetailsPlacement() {
    const AlertDescription shortDetails =
        errorAlert(QStringLiteral("Installation failed"), QString(319, u'x'));
    QCOMPARE(shortDetails.informativeText.size(), 319);
    QVERIFY(shortDetails.accessoryText.isEmpty());
    const AlertDescription longDetails =
        errorAlert(QStringLiteral("Installation failed"), QString(320, u'x'));
    QVERIFY(longDetails.informativeText.isEmpty());
    QCOMPARE(longDetails.accessoryText.size(), 320);
    QCOMPARE(longDetails.style, AlertDescription::Style::critical);
    QCOMPARE(longDetails.buttons.size(), 1);
    QCOMPARE(longDetails.buttons[0].title, QStringLiteral("OK"));
}

// Returns the qExec result, which is 0 when no test failed, so a caller can use it as an exit
// status.
int runPresentationTests(int argc, char** argv) {
    PresentationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PresentationTest.moc"
