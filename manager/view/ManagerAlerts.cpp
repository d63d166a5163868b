#include "ManagerAlerts.h"

#include "Alert.h"
#include "Colours.h"
#include "ConnectionMonitor.h"
#include "PopUpButton.h"

#include <QFileDialog>
#include <QLineEdit>

namespace {

// A monitor window lives as long as the manager counts it.
class ConnectionMonitorWindow : public MonitorWindow {
public:
    explicit ConnectionMonitorWindow(ConnectionMonitor* monitor) : monitor(monitor) {}
    ~ConnectionMonitorWindow() override { delete monitor.data(); }

    bool isOpen() const override { return monitor && monitor->isWindowVisible(); }
    void bringToFront() override {
        if (!monitor)
            return;
        monitor->showWindow();
        monitor->window()->raise();
        monitor->window()->activateWindow();
    }

private:
    QPointer<ConnectionMonitor> monitor;
};

} // namespace

QString chooseFolderWithDialog(QWidget* parent, const QString& message, const QString& confirm) {
    QFileDialog dialog(parent, message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, confirm);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

ManagerAlerts::ManagerAlerts(QWidget* parent, FolderChooser chooseFolder)
    : parent(parent), chooseFolder(std::move(chooseFolder)) {}

std::optional<QString> ManagerAlerts::askHqPlayerHost() {
    auto* field = new QLineEdit;
    field->setFixedSize(365, 23);
    field->setPlaceholderText(QStringLiteral("localhost"));
    field->setAccessibleName(TextPair{"HQPlayer-Adresse", "HQPlayer address"}.in(language));
    const std::unique_ptr<QLineEdit> owned(field);
    const int answer = Alert::run(AlertRequest{
        TextPair{"HQPlayer manuell hinzufügen", "Add HQPlayer manually"}.in(language),
        TextPair{"IP-Adresse oder Hostname des HQPlayers eingeben.",
                 "Enter the IP address or hostname of HQPlayer."}
            .in(language),
        field,
        {QStringLiteral("OK"), TextPair{"Abbrechen", "Cancel"}.in(language)},
        0,
        1,
        parent,
    });
    if (answer != 0)
        return std::nullopt;
    return field->text();
}

std::optional<AddressChoice> ManagerAlerts::chooseAddress(const QStringList& addresses,
                                                          const std::optional<QString>& pinned) {
    auto* picker = new PopUpButton;
    picker->setFixedSize(310, 27);
    picker->addItem(TextPair{"Automatisch", "Automatic"}.in(language));
    picker->addItems(addresses);
    picker->setAccessibleName(QStringLiteral("IPv4"));
    const std::unique_ptr<QComboBox> owned(picker);
    if (pinned && addresses.contains(*pinned))
        picker->setCurrentIndex(int(addresses.indexOf(*pinned)) + 1);
    const int answer = Alert::run(AlertRequest{
        TextPair{"Bridge-Server IPv4", "Bridge Server IPv4"}.in(language),
        TextPair{"Aktive Adresse auswählen. Bei einer Änderung startet ein laufender Bridge Server neu.",
                 "Select an active address. Changing it restarts a running Bridge Server."}
            .in(language),
        picker,
        {TextPair{"Speichern", "Save"}.in(language), TextPair{"Abbrechen", "Cancel"}.in(language)},
        0,
        1,
        parent,
    });
    if (answer != 0)
        return std::nullopt;
    const int index = picker->currentIndex();
    if (index <= 0 || index > addresses.size())
        return AddressChoice{std::nullopt};
    return AddressChoice{addresses[index - 1]};
}

std::optional<QString> ManagerAlerts::chooseExportFolder() {
    const QString folder =
        chooseFolder(parent,
                     TextPair{"Ordner für CA-Zertifikat und SHA-256-Prüfsumme auswählen.",
                              "Select a folder for the CA certificate and SHA-256 checksum."}
                         .in(language),
                     TextPair{"Bereitstellen", "Export"}.in(language));
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

bool ManagerAlerts::confirm(const TextPair& message, const TextPair& informative, const TextPair& action) {
    return Alert::run(AlertRequest{
               message.in(language),
               informative.in(language),
               nullptr,
               {TextPair{"Abbrechen", "Cancel"}.in(language), action.in(language)},
               0,
               0,
               parent,
           }) == 1;
}

bool ManagerAlerts::confirmReplaceExport() {
    return confirm({"Vorhandene Dateien ersetzen?", "Replace existing files?"},
                   {"Der Zielordner enthält bereits ein Bridge-CA-Zertifikat oder eine Prüfsumme.",
                    "The destination contains a Bridge CA certificate or a checksum."},
                   {"Ersetzen", "Replace"});
}

bool ManagerAlerts::confirmTrustCA() {
    return confirm(
        {"Bridge-CA vertrauen", "Trust the Bridge CA"},
        {"Dem öffentlichen Root-Zertifikat dieser Bridge im Anmeldeschlüsselbund für HTTPS vertrauen? "
         "macOS kann das Kennwort des Schlüsselbunds anfordern.",
         "Trust this Bridge's public root certificate for HTTPS in your login Keychain? macOS may ask "
         "for your Keychain password."},
        {"Vertrauen", "Trust"});
}

bool ManagerAlerts::confirmRepair() {
    return confirm(
        {"Bridge reparieren", "Repair Bridge"},
        {"Das Setup derselben Version wird geöffnet. Die Reparatur übernimmt Konfiguration, Favoriten "
         "und die vorhandene Bridge-CA.",
         "The setup for this version will open. Repair retains your configuration, favorites and "
         "existing Bridge CA."},
        {"Setup öffnen", "Open Setup"});
}

std::optional<DataChoice> ManagerAlerts::confirmUninstall() {
    const int answer = Alert::run(AlertRequest{
        TextPair{"Bridge deinstallieren", "Uninstall Bridge"}.in(language),
        TextPair{
            "Sollen Konfiguration, Favoriten und die Bridge-CA nach der Deinstallation erhalten bleiben?",
            "Keep the configuration, favorites and Bridge CA after uninstalling?"}
            .in(language),
        nullptr,
        {TextPair{"Daten behalten", "Keep data"}.in(language),
         TextPair{"Daten nicht behalten", "Do not keep data"}.in(language),
         TextPair{"Abbrechen", "Cancel"}.in(language)},
        0,
        2,
        parent,
    });
    if (answer == 0)
        return DataChoice::keep;
    if (answer == 1)
        return DataChoice::remove;
    return std::nullopt;
}

bool ManagerAlerts::confirmDeleteData() {
    return confirm({"Bridge-Daten löschen?", "Delete Bridge data?"},
                   {"Damit werden auch Konfiguration und Favoriten entfernt.",
                    "This also removes configuration and favorites."},
                   {"Daten löschen", "Delete data"});
}

void ManagerAlerts::tellUninstalled(const UninstalledMessage& message) {
    Alert::run(AlertRequest{message.message.in(language),
                            message.informative.in(language),
                            nullptr,
                            {QStringLiteral("OK")},
                            0,
                            0,
                            parent});
}

std::unique_ptr<MonitorWindow> ManagerAlerts::openMonitor(BridgeAPI api, const QString& language,
                                                          std::shared_ptr<ConnectionHistory> history) {
    auto* monitor = new ConnectionMonitor(std::move(api), language, nullptr,
                                          ConnectionMonitor::defaultPollInterval, std::move(history));
    monitor->setColourApplier(applyColour);
    monitor->window()->addActions(windowActions);
    return std::make_unique<ConnectionMonitorWindow>(monitor);
}
