/*
 * Describes what the setup window shows and permits as plain values, worked out by free functions
 * from their arguments alone. A ControlsInput goes into controlsView and a ControlsView comes out,
 * while languageTexts supplies the texts that stay the same from step to step. isBusy draws the
 * line between steps that may be interrupted and those that may not. The bilingual messages for
 * failures and refusals stand at the end, German first in each pair.
 */
#pragma once

#include "SetupLanguage.h"
#include "TextPair.h"

#include <QString>
#include <QStringList>

#include <optional>

// Each value has its own case in controlsView. In installed the install button stays usable and
// offers to open the manager.
enum class SetupState { ready, installing, launchingManager, installed };

// The single definition of "under way": SetupFlow::mayTerminate and controlsView both rely on it,
// so the permission to end and the enabled buttons agree. A new state that must not be interrupted
// has to be added here.
inline bool isBusy(SetupState state) {
    return state == SetupState::installing || state == SetupState::launchingManager;
}

// Command line (the program path first, as the platform hands it over).
bool isQuitMode(const QStringList& arguments);
bool repairRequested(const QStringList& arguments);
// The first "--language" decides when "de" or "en" follows it; otherwise the first preferred language.
SetupLanguage startLanguage(const QStringList& arguments, const QStringList& preferredLanguages);

// Texts that change only with the language (and the versions shown in the header).
struct LanguageTexts {
    QString windowTitle;
    QString versionLabel;
    // 0 is German and 1 is English, the ids of the window's language buttons.
    int languageSegment = 0;
    QString languageAccessibility;
    QString licenseTitle;
    QString acceptanceTitle;
    QString noticesTitle;
    // The window draws SetupView::licenseText and does not read this field, so the text appears in
    // the licence area only when it is put there.
    QString missingLicense;
    // The window rebuilds its menus only when this text differs from the one last shown, so the
    // three menu texts below must change together with it.
    QString quitTitle;
    QString editTitle;
    QString copyTitle;
    QString selectAllTitle;
};
// Without an installed version the header label names the setup's version alone.
LanguageTexts languageTexts(SetupLanguage language, const std::optional<QString>& installedVersion,
                            const std::optional<QString>& setupVersion);

// Everything controlsView may depend on; whatever is to influence a control has to be added here
// first.
struct ControlsInput {
    SetupState state = SetupState::ready;
    SetupLanguage language = SetupLanguage::de;
    // Changes only the install button's title in ready; it does not loosen the demand for a
    // licence and consent.
    bool repair = false;
    bool existingInstallation = false;
    // While false, the consent box is locked and an installation cannot start, even if accepted is
    // true.
    bool eulaAvailable = false;
    bool accepted = false;
    bool noticesAvailable = false;
    // Read only for the title "Install <version>", which appears in ready over an existing
    // installation when not repairing.
    std::optional<QString> setupVersion;
    // Busy states keep the title the install button had before.
    QString currentInstallTitle;
    // A request to end the setup came while busy and was refused.
    bool quitRefused = false;
};

// controlsView sets each field anew on every call. A default-constructed value has all controls
// disabled and no texts.
struct ControlsView {
    bool languageEnabled = false;
    bool acceptanceEnabled = false;
    bool noticesEnabled = false;
    bool cancelEnabled = false;
    // Follows the same rule as cancelEnabled: false exactly while busy.
    bool closeEnabled = false;
    bool installEnabled = false;
    bool spinning = false;
    QString installTitle;
    QString cancelTitle;
    // Kept short on purpose of the layout: the window limits this label to about two lines,
    // including a refusal that may be appended.
    QString status;
};
// Equal input gives equal output, so it can be called again at any time.
ControlsView controlsView(const ControlsInput& input);

namespace SetupTexts {
// German comes first and English second, as in all pairs here. Being inline, each constant is one
// object shared by all sources that include this header.
inline const TextPair installCouldNotBegin{QStringLiteral("Die Installation kann nicht begonnen werden"),
                                           QStringLiteral("Installation could not begin")};
inline const TextPair installFileMissing{QStringLiteral("Die Installationsdatei fehlt."),
                                         QStringLiteral("The installation file is missing.")};
inline const TextPair installFailed{QStringLiteral("Installation fehlgeschlagen"),
                                    QStringLiteral("Installation failed")};
inline const TextPair managerNotOpened{
    QStringLiteral("Der Bridge Server Manager konnte nicht geöffnet werden"),
    QStringLiteral("Bridge Server Manager could not be opened")};
inline const TextPair versionMismatch{
    QStringLiteral("Die installierte Manager-Version entspricht nicht dieser Setup-Version."),
    QStringLiteral("The installed Manager version does not match this setup version.")};
// Quotes the install button's title in the installed state, so a change to that title in
// controlsView must be made here too.
inline const TextPair differentInstance{
    QStringLiteral("macOS hat eine andere Manager-Instanz geöffnet. Bitte die alte Instanz schließen und "
                   "„Manager öffnen“ wählen."),
    QStringLiteral(
        "macOS opened a different Manager instance. Close the old instance and choose Open Manager.")};
inline const TextPair managerStillRunning{
    QStringLiteral("Der Bridge Server Manager läuft noch und konnte nicht beendet werden. Bitte den Manager "
                   "beenden und die Installation erneut starten."),
    QStringLiteral("Bridge Server Manager is still running and could not be quit. Quit the Manager and start "
                   "the installation again.")};
inline const TextPair anotherInstallation{
    QStringLiteral(
        "Ein anderes Setup installiert gerade in diesen Benutzerordner. Bitte warten, bis es fertig "
        "ist, und die Installation dann erneut starten."),
    QStringLiteral(
        "Another setup is installing into this home folder. Wait until it has finished, then start "
        "the installation again.")};
// Ends with a colon because the particular reason is meant to follow it.
inline const TextPair lockNotMade{
    QStringLiteral("Die Sperrdatei der Installation kann nicht angelegt werden:"),
    QStringLiteral("The installation's lock file could not be created:")};
inline const TextPair managerEndedAtStart{
    QStringLiteral("Der Manager hat sich gleich nach dem Start wieder beendet."),
    QStringLiteral("The Manager ended right after it started.")};
inline const TextPair managerDidNotSettle{
    QStringLiteral("Der Manager hat seinen Start nicht rechtzeitig abgeschlossen."),
    QStringLiteral("The Manager did not finish starting in time.")};
// controlsView appends this to the status after a space, so it has to stand as a full sentence.
inline const TextPair quitRefused{
    QStringLiteral("Das Setup kann erst beendet werden, wenn dieser Schritt abgeschlossen ist."),
    QStringLiteral("The setup can be quit once this step has finished.")};
// The failure of a script that ended without a word.
inline const TextPair scriptExitStatus{QStringLiteral("Exit-Status %1"), QStringLiteral("Exit code %1")};
inline const TextPair scriptTimedOut{
    QStringLiteral("Das Installationsskript ist nicht rechtzeitig fertig geworden und wurde abgebrochen."),
    QStringLiteral("The installation script did not finish in time and was stopped.")};
inline const TextPair noticesNotOpened{QStringLiteral("Drittanbieter-Lizenzen können nicht geöffnet werden"),
                                       QStringLiteral("Third-party licenses could not be opened")};
} // namespace SetupTexts
