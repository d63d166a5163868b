/*
 * Builds the alerts that the setup flow shows: the two questions about existing data and the error
 * message. They are plain descriptions without widgets; a presenter shows them and answers with
 * the index of the chosen button. The order of the buttons is therefore part of the contract with
 * the flow, and changing it here means changing the flow's checks of the answers.
 */
#include "SetupAlerts.h"

#include "Installation.h"
#include "TextPair.h"

namespace {

QString in(const TextPair& pair, SetupLanguage language) {
    return pair.in(text(language));
}

} // namespace

AlertDescription dataQuestion(SetupLanguage language) {
    AlertDescription alert;
    alert.message =
        in({QStringLiteral("Vorhandene Bridge-Daten gefunden"), QStringLiteral("Existing Bridge data found")},
           language);
    alert.informativeText = in(
        {QStringLiteral("Sollen Konfiguration, Favoriten, Ranking-Daten und die Bridge-CA erhalten bleiben?"),
         QStringLiteral("Keep configuration, favorites, ranking data and the Bridge CA?")},
        language);
    // The index is the answer: 0 installs and keeps the data, 1 leads on to resetConfirmation(), 2
    // stops. The return and escape buttons below name the same indexes.
    alert.buttons = {
        {in({QStringLiteral("Daten behalten"), QStringLiteral("Keep data")}, language), false},
        {in({QStringLiteral("Daten nicht behalten"), QStringLiteral("Do not keep data")}, language), true},
        {in({QStringLiteral("Abbrechen"), QStringLiteral("Cancel")}, language), false},
    };
    alert.returnButton = 0;
    alert.escapeButton = 2;
    return alert;
}

AlertDescription resetConfirmation(SetupLanguage language) {
    AlertDescription alert;
    alert.style = AlertDescription::Style::warning;
    alert.message =
        in({QStringLiteral("Bridge-Daten löschen?"), QStringLiteral("Delete Bridge data?")}, language);
    alert.informativeText = in(
        {QStringLiteral("Die bisherigen Bridge-Daten werden bei der Installation gelöscht. Geräte, die der "
                        "bisherigen Bridge-CA vertrauen, benötigen anschließend das neue CA-Zertifikat."),
         QStringLiteral(
             "The installation will delete the existing Bridge data. Devices that trust the previous "
             "Bridge CA will need the new CA certificate.")},
        language);
    // Cancel comes first here, unlike in dataQuestion(), so 1 is the answer that deletes.
    alert.buttons = {
        {in({QStringLiteral("Abbrechen"), QStringLiteral("Cancel")}, language), false},
        {in({QStringLiteral("Daten löschen und installieren"), QStringLiteral("Delete data and install")},
            language),
         true},
    };
    // Return answers nothing here: deleting the data takes a deliberate click.
    alert.escapeButton = 0;
    return alert;
}

AlertDescription errorAlert(const QString& message, const QString& details) {
    AlertDescription alert;
    alert.style = AlertDescription::Style::critical;
    alert.message = message;
    // Counted in user-perceived characters, not UTF-16 units: 319 go into the alert's text, 320
    // into the scrolling box.
    if (characterCount(details) >= detailsBoxThreshold)
        alert.accessoryText = details;
    else
        alert.informativeText = details;
    alert.buttons = {{QStringLiteral("OK"), false}};
    alert.returnButton = 0;
    return alert;
}
