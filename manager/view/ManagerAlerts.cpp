/*
 * Asks the manager's questions as alerts and opens its monitor windows. Most questions go the same
 * way: `alert` builds a description in the current language, the shared presenter shows it, and
 * the awaited button index is turned into a typed answer. Button order therefore carries meaning,
 * and changing it means changing the comparisons after the await. Cancelling yields an empty
 * optional or false, so callers can tell it from a real choice. The export folder is the
 * exception, as it comes from a chooser function that is called directly.
 */
#include "ManagerAlerts.h"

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
    // This wrapper owns the monitor. The QPointer turns null if the monitor is destroyed earlier
    // by other means, and deleting null does nothing, so it is never deleted twice.
    ~ConnectionMonitorWindow() override { delete monitor.data(); }

    bool isOpen() const override { return monitor && monitor->isWindowVisible(); }
    void bringToFront() override {
        if (!monitor)
            return;
        // Shown first, since raising and activating have no effect on a window that is still
        // hidden.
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
    // Both a cancelled dialog and an accepted one without a selection give the empty text that
    // callers read as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

ManagerAlerts::ManagerAlerts(QWidget* parent, FolderChooser chooseFolder)
    : parent(parent), chooseFolder(std::move(chooseFolder)) {}

// Buttons are known by their position in `buttons`, and the same index comes back as the answer.
// Escape gets the last one: with three buttons that is index 2, with one button index 0. The list
// must not be empty, or the index would be -1. A caller whose cancel button is not last has to
// change `escapeButton` afterwards.
AlertDescription ManagerAlerts::alert(const TextPair& message, const TextPair& informative,
                                      QStringList buttons, int returnButton) const {
    AlertDescription description;
    description.style = AlertDescription::Style::plain;
    description.message = message.in(language);
    description.informativeText = informative.in(language);
    for (const QString& title : buttons)
        description.buttons.append(AlertButton{title});
    description.returnButton = returnButton;
    description.escapeButton = int(buttons.size()) - 1;
    description.escapeCloses = true;
    return description;
}

QCoro::Task<std::optional<QString>> ManagerAlerts::askHqPlayerHost() {
    // The coroutine frame owns the field and the description only gets a raw pointer to it. The
    // field must outlive the await, because its text is read after the alert has been answered.
    const auto field = std::make_unique<QLineEdit>();
    field->setFixedSize(365, 23);
    field->setPlaceholderText(QStringLiteral("localhost"));
    field->setAccessibleName(TextPair{"HQPlayer-Adresse", "HQPlayer address"}.in(language));
    AlertDescription description = alert(
        {"HQPlayer manuell hinzufügen", "Add HQPlayer manually"},
        {"IP-Adresse oder Hostname des HQPlayers eingeben.", "Enter the IP address or hostname of HQPlayer."},
        {QStringLiteral("OK"), TextPair{"Abbrechen", "Cancel"}.in(language)}, 0);
    description.accessory = field.get();
    const int answer = co_await ask(presenter, parent, std::move(description));
    if (answer != 0)
        co_return std::nullopt;
    // The text is returned as typed, without trimming or checking. An empty field confirmed with
    // OK gives an empty string, which differs from the nullopt of a cancelled question.
    co_return field->text();
}

QCoro::Task<std::optional<AddressChoice>> ManagerAlerts::chooseAddress(QStringList addresses,
                                                                       std::optional<QString> pinned) {
    const auto picker = std::make_unique<PopUpButton>();
    picker->setFixedSize(310, 27);
    picker->addItem(TextPair{"Automatisch", "Automatic"}.in(language));
    picker->addItems(addresses);
    picker->setAccessibleName(QStringLiteral("IPv4"));
    // "Automatic" occupies index 0, so each address sits one place further down: the second
    // address has list index 1 and picker index 2. A pinned address that is not in the list is not
    // selected.
    if (pinned && addresses.contains(*pinned))
        picker->setCurrentIndex(int(addresses.indexOf(*pinned)) + 1);
    AlertDescription description =
        alert({"Bridge-Server IPv4", "Bridge Server IPv4"},
              {"Aktive Adresse auswählen. Bei einer Änderung startet ein laufender Bridge Server neu.",
               "Select an active address. Changing it restarts a running Bridge Server."},
              {TextPair{"Speichern", "Save"}.in(language), TextPair{"Abbrechen", "Cancel"}.in(language)}, 0);
    description.accessory = picker.get();
    const int answer = co_await ask(presenter, parent, std::move(description));
    if (answer != 0)
        co_return std::nullopt;
    // Reverses the shift made when filling the picker: index 2 gives `addresses[1]`. Index 0, or
    // one out of range, gives an AddressChoice without an address, meaning automatic; the outer
    // nullopt above means that the question was cancelled. Callers have to keep these two apart.
    const int index = picker->currentIndex();
    if (index <= 0 || index > addresses.size())
        co_return AddressChoice{std::nullopt};
    co_return AddressChoice{addresses[index - 1]};
}

QCoro::Task<std::optional<QString>> ManagerAlerts::chooseExportFolder() {
    // The system's folder chooser has its own modal loop; its answer still comes as a value to await.
    const QString folder =
        chooseFolder(parent,
                     TextPair{"Ordner für CA-Zertifikat und SHA-256-Prüfsumme auswählen.",
                              "Select a folder for the CA certificate and SHA-256 checksum."}
                         .in(language),
                     TextPair{"Bereitstellen", "Export"}.in(language));
    // Translates the chooser's empty text into the nullopt that stands for a cancelled question
    // elsewhere in this class.
    if (folder.isEmpty())
        co_return std::nullopt;
    co_return folder;
}

QCoro::Task<bool> ManagerAlerts::confirm(TextPair message, TextPair informative, TextPair action) {
    // Cancel stands first and answers Return and Escape; the button that acts is second.
    AlertDescription description =
        alert(message, informative, {TextPair{"Abbrechen", "Cancel"}.in(language), action.in(language)}, 0);
    // `alert` has just given Escape the last button, which here is the one that acts. Without this
    // line, pressing Escape would confirm the question.
    description.escapeButton = 0;
    const int answer = co_await ask(presenter, parent, std::move(description));
    // Only index 1 counts as consent; any other answer is taken as no.
    co_return answer == 1;
}

// Not a coroutine itself: it hands on the task of `confirm`, which takes its texts by value, so
// the temporaries built here need not outlive this call.
QCoro::Task<bool> ManagerAlerts::confirmReplaceExport() {
    return confirm({"Vorhandene Dateien ersetzen?", "Replace existing files?"},
                   {"Der Zielordner enthält bereits ein Bridge-CA-Zertifikat oder eine Prüfsumme.",
                    "The destination contains a Bridge CA certificate or a checksum."},
                   {"Ersetzen", "Replace"});
}

QCoro::Task<bool> ManagerAlerts::confirmTrustCA() {
    return confirm(
        {"Bridge-CA vertrauen", "Trust the Bridge CA"},
        {"Dem öffentlichen Root-Zertifikat dieser Bridge im Anmeldeschlüsselbund für HTTPS vertrauen? "
         "macOS kann das Kennwort des Schlüsselbunds anfordern.",
         "Trust this Bridge's public root certificate for HTTPS in your login Keychain? macOS may ask "
         "for your Keychain password."},
        {"Vertrauen", "Trust"});
}

QCoro::Task<bool> ManagerAlerts::confirmRepair() {
    return confirm(
        {"Bridge reparieren", "Repair Bridge"},
        {"Das Setup derselben Version wird geöffnet. Die Reparatur übernimmt Konfiguration, Favoriten "
         "und die vorhandene Bridge-CA.",
         "The setup for this version will open. Repair retains your configuration, favorites and "
         "existing Bridge CA."},
        {"Setup öffnen", "Open Setup"});
}

// Three outcomes need three buttons, so this does not use `confirm`. Return keeps the data (index
// 0), and Escape cancels because "Cancel" is last (index 2). Removing the data takes an explicit
// choice of index 1.
QCoro::Task<std::optional<DataChoice>> ManagerAlerts::confirmUninstall() {
    AlertDescription description =
        alert({"Bridge deinstallieren", "Uninstall Bridge"},
              {"Sollen Konfiguration, Favoriten und die Bridge-CA nach der Deinstallation erhalten bleiben?",
               "Keep the configuration, favorites and Bridge CA after uninstalling?"},
              {TextPair{"Daten behalten", "Keep data"}.in(language),
               TextPair{"Daten nicht behalten", "Do not keep data"}.in(language),
               TextPair{"Abbrechen", "Cancel"}.in(language)},
              0);
    const int answer = co_await ask(presenter, parent, std::move(description));
    if (answer == 0)
        co_return DataChoice::keep;
    if (answer == 1)
        co_return DataChoice::remove;
    co_return std::nullopt;
}

// Asks only about the data and deletes nothing itself; acting on the answer is up to the caller.
QCoro::Task<bool> ManagerAlerts::confirmDeleteData() {
    return confirm({"Bridge-Daten löschen?", "Delete Bridge data?"},
                   {"Damit werden auch Konfiguration und Favoriten entfernt.",
                    "This also removes configuration and favorites."},
                   {"Daten löschen", "Delete data"});
}

QCoro::Task<void> ManagerAlerts::tellUninstalled(UninstalledMessage message) {
    AlertDescription description = alert(message.message, message.informative, {QStringLiteral("OK")}, 0);
    // With a single button, Return and Escape both answer index 0, so the result carries no
    // information and is dropped.
    co_await ask(presenter, parent, std::move(description));
}

std::unique_ptr<MonitorWindow> ManagerAlerts::openMonitor(BridgeAPI api, const QString& language,
                                                          std::shared_ptr<ConnectionHistory> history) {
    // The `language` used here is the parameter, which hides the member of the same name. The raw
    // pointer passes to the returned wrapper, whose destructor deletes the monitor.
    auto* monitor = new ConnectionMonitor(std::move(api), language, nullptr,
                                          ConnectionMonitor::defaultPollInterval, std::move(history));
    monitor->setColourApplier(applyColour);
    // Adds the actions known at this moment; a list set later does not reach monitors that are
    // already open.
    monitor->window()->addActions(windowActions);
    return std::make_unique<ConnectionMonitorWindow>(monitor);
}
