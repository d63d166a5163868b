/*
 * Works out the setup's start options, texts and control states as plain values, touching no
 * widget and keeping nothing between calls. languageTexts covers what changes only with the
 * language and the two versions in the header, while controlsView covers what also depends on the
 * current step. Both take their bilingual texts as German and English pairs and pick one through
 * in(). The command line functions expect the program path as the first argument.
 */
#include "SetupPresentation.h"

namespace {

// TextPair is asked by language code, so the enum first becomes "de" or "en" through text().
QString in(const TextPair& pair, SetupLanguage language) {
    return pair.in(text(language));
}

} // namespace

// The option must be the sole argument after the program path: with "--repair" added the size is 3
// and the answer is no. The size test comes first because it guards the access to arguments[1].
bool isQuitMode(const QStringList& arguments) {
    return arguments.size() == 2 && arguments[1] == QLatin1String("--quit-installed-managers");
}

// Found at any position, so it combines with other options such as "--language en".
bool repairRequested(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--repair"));
}

SetupLanguage startLanguage(const QStringList& arguments, const QStringList& preferredLanguages) {
    // The dereference relies on languageArgument returning only codes that setupLanguage accepts;
    // any other text would yield an empty optional here.
    if (const std::optional<QString> chosen = languageArgument(arguments))
        return *setupLanguage(*chosen);
    // Only the first preference counts, matched by its beginning: "en-GB" gives English, while
    // "fr" followed by "en" gives German.
    if (!preferredLanguages.isEmpty() && preferredLanguages.first().startsWith(QLatin1String("en")))
        return SetupLanguage::en;
    return SetupLanguage::de;
}

LanguageTexts languageTexts(SetupLanguage language, const std::optional<QString>& installedVersion,
                            const std::optional<QString>& setupVersion) {
    const QString setup = setupVersion.value_or(QString());
    LanguageTexts texts;
    texts.windowTitle = QStringLiteral("Tolva Audio Lumaro Bridge Setup");
    // With 1.2 installed and a 1.3 setup the English label reads "Installed: 1.2   ·   Setup:
    // 1.3"; with nothing installed it is "Setup 1.3". An unknown setup version leaves its place
    // blank.
    if (installedVersion)
        texts.versionLabel = in({QStringLiteral("Installiert: "), QStringLiteral("Installed: ")}, language) +
                             *installedVersion + QStringLiteral("   \u00B7   Setup: ") + setup;
    else
        texts.versionLabel = QStringLiteral("Setup ") + setup;
    // Must match the button ids the window gives its DE and EN segments.
    texts.languageSegment = language == SetupLanguage::de ? 0 : 1;
    texts.languageAccessibility = in({QStringLiteral("Sprache"), QStringLiteral("Language")}, language);
    texts.licenseTitle =
        in({QStringLiteral("Endbenutzer-Lizenzvereinbarung"), QStringLiteral("End User License Agreement")},
           language);
    texts.acceptanceTitle = in({QStringLiteral("Ich akzeptiere die Lizenzbedingungen (EULA)."),
                                QStringLiteral("I accept the license terms (EULA).")},
                               language);
    texts.noticesTitle =
        in({QStringLiteral("Drittanbieter-Lizenzen"), QStringLiteral("Third-party licenses")}, language);
    texts.missingLicense = in({QStringLiteral("Die Lizenzdatei fehlt oder kann nicht gelesen werden."),
                               QStringLiteral("The license file is missing or cannot be read.")},
                              language);
    texts.quitTitle = in({QStringLiteral("Setup beenden"), QStringLiteral("Quit Setup")}, language);
    texts.editTitle = in({QStringLiteral("Bearbeiten"), QStringLiteral("Edit")}, language);
    texts.copyTitle = in({QStringLiteral("Kopieren"), QStringLiteral("Copy")}, language);
    texts.selectAllTitle = in({QStringLiteral("Alles auswählen"), QStringLiteral("Select All")}, language);
    return texts;
}

ControlsView controlsView(const ControlsInput& input) {
    const bool busy = isBusy(input.state);
    const bool ready = input.state == SetupState::ready;
    const SetupLanguage language = input.language;
    const QString version = input.setupVersion.value_or(QString());

    ControlsView view;
    view.languageEnabled = !busy;
    // Consent can change only before the installation; once installed, the box stays locked.
    view.acceptanceEnabled = ready && input.eulaAvailable;
    view.noticesEnabled = !busy && input.noticesAvailable;
    view.cancelEnabled = !busy;
    view.closeEnabled = !busy;
    // One button has two jobs: in ready it needs a readable licence and the user's consent, in
    // installed it opens the manager and neither counts any more.
    view.installEnabled =
        (ready && input.eulaAvailable && input.accepted) || input.state == SetupState::installed;
    view.spinning = busy;

    // There is no default branch, so a state added to SetupState would show an empty title and
    // status until it gets its own case.
    switch (input.state) {
    case SetupState::ready:
        // Repair wins over an existing installation. Otherwise an existing one names the target,
        // as in "Install 1.3", and a first installation says just "Install".
        if (input.repair)
            view.installTitle = in({QStringLiteral("Reparieren"), QStringLiteral("Repair")}, language);
        else if (input.existingInstallation)
            view.installTitle = in({QStringLiteral("Auf ") + version + QStringLiteral(" installieren"),
                                    QStringLiteral("Install ") + version},
                                   language);
        else
            view.installTitle = in({QStringLiteral("Installieren"), QStringLiteral("Install")}, language);
        view.status =
            in({QStringLiteral(
                    "Die Bridge richtet eine lokale Zertifizierungsstelle (CA) für HTTPS ein. Sie dient "
                    "ausschließlich der Authentifizierung der Bridge im Heimnetz."),
                QStringLiteral("The Bridge sets up a local certificate authority (CA) for HTTPS. It is used "
                               "exclusively to authenticate the Bridge on your network.")},
               language);
        break;
    case SetupState::installing:
        // Nothing is remembered between calls, so the caller must hand the old title in; left
        // empty, it would blank the button.
        view.installTitle = input.currentInstallTitle;
        view.status = in({QStringLiteral("Bridge wird installiert …"), QStringLiteral("Installing Bridge …")},
                         language);
        break;
    case SetupState::launchingManager:
        view.installTitle = input.currentInstallTitle;
        view.status =
            in({QStringLiteral("Installation abgeschlossen. Der Bridge Server Manager wird geöffnet …"),
                QStringLiteral("Installation complete. Opening Bridge Server Manager …")},
               language);
        break;
    case SetupState::installed:
        view.installTitle = in({QStringLiteral("Manager öffnen"), QStringLiteral("Open Manager")}, language);
        view.status =
            in({QStringLiteral("Die Bridge ist installiert."), QStringLiteral("The Bridge is installed.")},
               language);
        break;
    }
    // Tied to busy as well as to the flag, so a refusal still set after the step has ended no
    // longer shows.
    if (busy && input.quitRefused)
        view.status += u' ' + in(SetupTexts::quitRefused, language);
    // Once installed there is nothing left to cancel, so the same button then reads as closing the
    // window.
    view.cancelTitle = input.state == SetupState::installed
                           ? in({QStringLiteral("Schließen"), QStringLiteral("Close")}, language)
                           : in({QStringLiteral("Abbrechen"), QStringLiteral("Cancel")}, language);
    return view;
}
