#include "ManagerActions.h"

#include "BridgeCA.h"
#include "Documents.h"
#include "ManagerDialogs.h"
#include "ManagerState.h"
#include "RepairUninstall.h"
#include "Reveal.h"
#include "Text.h"

#include <QPointer>

namespace {

// The operations below copy what they need, so they outlive any caller; a QPointer guards the state.
QCoro::Task<void> stopServer(QPointer<ManagerState> state, BridgeService service, BridgeAPI api,
                             std::stop_token cancelled) {
    co_await service.stop(api, std::move(cancelled));
    if (state)
        state->markUnreachable();
}

QCoro::Task<void> applyAutostart(bool on) {
    BridgeService::setAutostart(on);
    co_return;
}

QCoro::Task<void> selectAddress(QPointer<ManagerState> state, BridgeService service, BridgeAPI api,
                                std::optional<QString> choice) {
    co_await service.changeIPv4(std::move(choice), api);
    if (state)
        state->forgetAdvertisedAddress();
}

QCoro::Task<void> trustBridgeCA() {
    co_await trustCA(BridgeService::loginKeychain(), BridgeService::caCertificate());
}

QCoro::Task<void> repairThenQuit(QPointer<ManagerState> state, QString setupApp, QString language) {
    co_await launchRepair(std::move(setupApp), std::move(language));
    if (state)
        state->quitAfterOperation();
}

QCoro::Task<void> uninstallThenQuit(QPointer<ManagerState> state, ManagerDialogs* dialogs,
                                    QString resourcesDir, bool keepData, QString language) {
    co_await uninstall(uninstallScript(resourcesDir), keepData, language);
    if (!state)
        co_return;
    state->endOperation();
    state->whileModal([&] { dialogs->tellUninstalled(uninstalledMessage(keepData)); });
    state->requestQuit();
}

const TextPair preferenceSaved{"Einstellung wurde gespeichert.", "Preference was saved."};

} // namespace

ManagerActions::ManagerActions(ManagerState& state, ManagerDialogs& dialogs)
    : state(state), dialogs(dialogs) {}

ManagerActions::~ManagerActions() = default;

void ManagerActions::perform(Action action) {
    switch (action) {
    case Action::start:
        state.execute({"Bridge Server wird gestartet …", "Starting Bridge Server …"},
                      {"Startbefehl wurde ausgeführt.", "Start command completed."},
                      [service = state.service()] { return service.start(); });
        break;
    case Action::stop:
        state.execute(
            {"Bridge Server wird beendet …", "Stopping Bridge Server …"},
            {"Bridge Server wurde beendet.", "Bridge Server was stopped."},
            [self = QPointer<ManagerState>(&state), service = state.service(), api = state.api(),
             cancelled = state.cancellation()] { return stopServer(self, service, api, cancelled); });
        break;
    case Action::autostart:
        // The status menu's item turns the stored setting over, whatever the window's checkbox shows.
        switchAutostart(!BridgeService::autostart());
        break;
    case Action::discover:
        state.execute({"HQPlayer-Suche läuft …", "Searching for HQPlayer …"},
                      {"HQPlayer-Suche wurde gestartet.", "HQPlayer discovery started."},
                      [api = state.api()] { return api.discoverHqPlayers(); });
        break;
    case Action::manual:
        addHqPlayer();
        break;
    case Action::address:
        chooseAddress();
        break;
    case Action::player:
        state.open(playerURL());
        break;
    case Action::localPlayer:
        state.open(localPlayerURL);
        break;
    case Action::raw:
        openServerDocument(BridgeAPI::Document::rawData);
        break;
    case Action::diagnosticLog:
        openServerDocument(BridgeAPI::Document::diagnosticLog);
        break;
    case Action::rankingLog:
        openServerDocument(BridgeAPI::Document::rankingLog);
        break;
    case Action::roonLog:
        openServerDocument(BridgeAPI::Document::roonLog);
        break;
    case Action::eula:
        openBundledPDF(eulaResource(state.snapshot().language));
        break;
    case Action::notices:
        openBundledPDF(noticesResource(state.snapshot().language));
        break;
    case Action::version:
        openBundledPDF(versionResource);
        break;
    case Action::monitor:
        showMonitor();
        break;
    case Action::provideCA:
        provideCA();
        break;
    case Action::showCA:
        showCA();
        break;
    case Action::trustCA:
        trustCA();
        break;
    case Action::repair:
        repair();
        break;
    case Action::uninstall:
        uninstall();
        break;
    // The settings come with their new value (toggle); closing and showing the window are the view's own.
    case Action::diagnostic:
    case Action::ranking:
    case Action::roon:
    case Action::roonLogging:
    case Action::inspector:
    case Action::inspectorLogging:
    case Action::close:
    case Action::showManager:
    // The support report and the notifications switch belong to the composition root.
    case Action::supportReport:
    case Action::notifications:
        break;
    }
}

void ManagerActions::toggle(Action action, bool on) {
    const std::optional<SettingStates> shown = state.snapshot().status.settings;
    switch (action) {
    case Action::autostart:
        switchAutostart(on);
        break;
    case Action::diagnostic:
    case Action::ranking:
    case Action::roon:
    case Action::roonLogging:
        changeSetting(action, on);
        break;
    // The inspector's two switches are sent together, the other one as it is shown.
    case Action::inspector:
        changeInspector(on, shown && shown->inspectorLogging);
        break;
    case Action::inspectorLogging:
        changeInspector(shown && shown->inspector, on);
        break;
    default:
        break;
    }
}

void ManagerActions::switchAutostart(bool on) {
    const TextPair done =
        on ? TextPair{"Der Server startet bei der macOS-Anmeldung.", "The server starts at macOS login."}
           : TextPair{"Autostart wurde deaktiviert.", "Autostart has been disabled."};
    state.execute({}, done, [on] { return applyAutostart(on); });
}

void ManagerActions::changeSetting(Action action, bool on) {
    state.execute({}, preferenceSaved, [api = state.api(), action, on] {
        switch (action) {
        case Action::diagnostic:
            return api.setDiagnosticLog(on);
        case Action::ranking:
            return api.setRankingLog(on);
        case Action::roon:
            return api.setRoon(on);
        default:
            return api.setRoonLog(on);
        }
    });
}

void ManagerActions::changeInspector(bool enabled, bool logged) {
    state.execute({}, preferenceSaved,
                  [api = state.api(), enabled, logged] { return api.setInspector(enabled, logged); });
}

void ManagerActions::chooseHqPlayer(int index) {
    const QList<HqPlayerChoice> choices = state.snapshot().status.choiceList;
    const qsizetype i = index - 1;
    if (i < 0 || i >= choices.size())
        return;
    const HqPlayerChoice chosen = choices[i];
    if (chosen.active)
        return;
    state.execute({"HQPlayer wird geprüft …", "Checking HQPlayer …"},
                  {"HQPlayer wurde gewechselt.", "HQPlayer switched."},
                  [api = state.api(), id = chosen.id] { return api.selectHqPlayer(id); });
}

void ManagerActions::addHqPlayer() {
    const std::optional<QString> typed = state.whileModal([this] { return dialogs.askHqPlayerHost(); });
    if (!typed)
        return;
    const QString host = trimmed(*typed);
    if (host.isEmpty())
        return;
    state.execute({"HQPlayer wird geprüft und verbunden …", "Checking and connecting to HQPlayer …"},
                  {"HQPlayer wurde verbunden.", "HQPlayer connected."},
                  [api = state.api(), host] { return api.addHqPlayer(host); });
}

void ManagerActions::chooseAddress() {
    const QStringList addresses = BridgeService::availableIPv4();
    const std::optional<QString> pinned = BridgeService::pinnedIPv4();
    const std::optional<AddressChoice> answer =
        state.whileModal([&] { return dialogs.chooseAddress(addresses, pinned); });
    if (!answer || answer->address == pinned)
        return;
    state.execute({"IPv4-Einstellung wird gespeichert …", "Saving the IPv4 preference …"},
                  {"IPv4-Einstellung wurde gespeichert.", "IPv4 preference was saved."},
                  [self = QPointer<ManagerState>(&state), service = state.service(), api = state.api(),
                   choice = answer->address] { return selectAddress(self, service, api, choice); });
}

void ManagerActions::openServerDocument(BridgeAPI::Document which) {
    state.execute(
        {"Daten werden gelesen …", "Reading data …"}, {"Textdatei wurde geöffnet.", "Text file opened."},
        [api = state.api(), which, opener = state.opener()] { return openDocument(api, which, opener); });
}

void ManagerActions::openBundledPDF(const QString& name) {
    try {
        const QString path = bundledPdf(state.resourcePath(QString()), name);
        state.open(QUrl::fromLocalFile(path));
    } catch (const std::exception& error) {
        state.showFailure(error);
    }
}

void ManagerActions::showMonitor() {
    // Closed monitors have stopped polling; they go, the open ones keep their order.
    std::erase_if(monitors, [](const std::unique_ptr<MonitorWindow>& monitor) { return !monitor->isOpen(); });
    if (monitors.empty())
        monitors.push_back(dialogs.openMonitor(state.api(), state.snapshot().language));
    monitors.front()->bringToFront();
}

void ManagerActions::provideCA() {
    QByteArray der;
    try {
        der = readCertificate(BridgeService::caCertificate());
    } catch (const std::exception& error) {
        state.showFailure(error);
        return;
    }
    const std::optional<QString> folder = state.whileModal([this] { return dialogs.chooseExportFolder(); });
    if (!folder || folder->isEmpty())
        return;
    if (exportWouldReplace(*folder) && !state.whileModal([this] { return dialogs.confirmReplaceExport(); }))
        return;
    try {
        const QStringList written = exportCA(*folder, der);
        revealFiles(written);
        state.showFeedback(TextPair{"Öffentliches Root-Zertifikat und Prüfsumme wurden bereitgestellt.",
                                    "Public root certificate and checksum were exported."}
                               .in(state.snapshot().language),
                           ColourRole::normal);
    } catch (const std::exception& error) {
        state.showFailure(error);
    }
}

void ManagerActions::showCA() {
    try {
        const QByteArray der = readCertificate(BridgeService::caCertificate());
        const ManagerState::Snapshot now = state.snapshot();
        const QString body =
            informationBody(certificateName(der), fingerprint(der),
                            informationVersion(now.lastSnapshot, now.version), now.status.bridgeEndpoint);
        const QString path = writeInformationPdf(body);
        state.open(QUrl::fromLocalFile(path));
    } catch (const std::exception& error) {
        state.showFailure(error);
    }
}

void ManagerActions::trustCA() {
    if (!state.whileModal([this] { return dialogs.confirmTrustCA(); }))
        return;
    state.execute({"Schlüsselbund wird aktualisiert …", "Updating Keychain …"},
                  {"Die Bridge-CA ist für HTTPS vertrauenswürdig.", "The Bridge CA is trusted for HTTPS."},
                  [] { return trustBridgeCA(); });
}

void ManagerActions::repair() {
    if (!state.whileModal([this] { return dialogs.confirmRepair(); }))
        return;
    state.execute(
        {}, {},
        [self = QPointer<ManagerState>(&state), setupApp = BridgeService::setupApp(),
         language = state.snapshot().language] { return repairThenQuit(self, setupApp, language); });
}

void ManagerActions::uninstall() {
    const std::optional<DataChoice> data = state.whileModal([this] { return dialogs.confirmUninstall(); });
    if (!data)
        return;
    const bool keepData = *data == DataChoice::keep;
    if (!keepData && !state.whileModal([this] { return dialogs.confirmDeleteData(); }))
        return;
    state.execute({"Bridge wird deinstalliert …", "Uninstalling Bridge …"}, {},
                  [self = QPointer<ManagerState>(&state), dialogs = &dialogs,
                   resources = state.resourcePath(QString()), keepData,
                   language = state.snapshot().language] {
                      return uninstallThenQuit(self, dialogs, resources, keepData, language);
                  });
}
