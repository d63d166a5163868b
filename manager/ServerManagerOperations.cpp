// The manager's document, monitor, Bridge CA, repair and uninstall actions: their dialogs and the operations
// they start.
#include "Alert.h"
#include "BridgeCA.h"
#include "Colours.h"
#include "ConnectionMonitor.h"
#include "Documents.h"
#include "Failure.h"
#include "ManagerWindow.h"
#include "RepairUninstall.h"
#include "Reveal.h"
#include "ServerManager.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>

namespace {

// Carries out the actions performAction passes on through performLaterAction. Local work, such as
// opening bundled PDFs or exporting the certificate, runs directly and reports its own errors in
// the feedback line. Server documents, trust, repair and uninstall go through execute, the last
// three after a confirmation. Repair and uninstall end the application from inside their
// operation, so they clear `busy` themselves before they ask to quit.
QString describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->description();
    return QString::fromLocal8Bit(error.what());
}

// The keychain and certificate are looked up when the operation runs, so an error there reaches
// the feedback line in the same way as one from trustCA.
QCoro::Task<void> trustBridgeCA() {
    co_await trustCA(BridgeService::loginKeychain(), BridgeService::caCertificate());
}

// Quits only if launchRepair returns normally. If it throws, the manager stays open and
// runOperation shows why.
QCoro::Task<void> repairThenQuit(QPointer<ServerManager> self, QString setupApp, QString language) {
    co_await launchRepair(std::move(setupApp), std::move(language));
    if (self)
        self->quitAfterOperation();
}

// The strings are parameters by value, so they stay alive in the coroutine's frame while the
// uninstall runs. An exception skips the final message and the quit.
QCoro::Task<void> uninstallThenQuit(QPointer<ServerManager> self, QString resourcesDir, bool keepData,
                                    QString language) {
    co_await uninstall(uninstallScript(resourcesDir), keepData, language);
    if (self)
        self->uninstalled(keepData);
}

} // namespace

void ServerManager::performLaterAction(Action action) {
    switch (action) {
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
        openBundledPDF(eulaResource(language));
        break;
    case Action::notices:
        openBundledPDF(noticesResource(language));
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
        confirmTrustCA();
        break;
    case Action::repair:
        confirmRepair();
        break;
    case Action::uninstall:
        confirmUninstall();
        break;
    // The end of the dispatch that began in performAction: an action neither switch names does
    // nothing.
    default:
        break;
    }
}

void ServerManager::openServerDocument(BridgeAPI::Document which) {
    // The opener is copied into the closure, so the operation can still open the file without
    // reaching back into the manager.
    execute({"Daten werden gelesen …", "Reading data …"}, {"Textdatei wurde geöffnet.", "Text file opened."},
            [api = api(), which, opener = environment.open] { return openDocument(api, which, opener); });
}

// Needs no operation because the file is local. bundledPdf reports a problem by throwing, whereas
// a failure to open the file is shown by open itself.
void ServerManager::openBundledPDF(const QString& name) {
    try {
        const QString path = bundledPdf(resourcePath(QString()), name);
        open(QUrl::fromLocalFile(path));
    } catch (const std::exception& error) {
        showFeedback(describe(error), ColourRole::red);
    }
}

void ServerManager::showMonitor() {
    // Closed monitors have stopped polling; they go, the open ones keep their order.
    for (auto it = monitors.begin(); it != monitors.end();) {
        // An entry whose monitor is already destroyed is null and is simply erased; one that is
        // merely closed is deleted as well.
        if (*it && (*it)->isWindowVisible()) {
            ++it;
            continue;
        }
        if (*it)
            (*it)->deleteLater();
        // erase returns the entry after the removed one, so the iterator must not be advanced
        // again here; only the branch that keeps a monitor steps forward.
        it = monitors.erase(it);
    }
    // A monitor that is still open is used again; a new one is made only when the sweep above has
    // left none.
    if (monitors.isEmpty()) {
        auto* monitor = new ConnectionMonitor(api(), language, nullptr);
        monitor->setColourApplier(applyColour);
        monitor->window()->addActions(windowActions);
        monitors.append(monitor);
    }
    ConnectionMonitor* monitor = monitors.first();
    monitor->showWindow();
    // An open monitor may lie behind other windows, and showing it again does not bring it to the
    // front.
    monitor->window()->raise();
    monitor->window()->activateWindow();
}

void ServerManager::provideCA() {
    QByteArray der;
    try {
        // Read before the user is asked for a folder, so that a missing certificate is reported
        // without a pointless dialog. The export below writes these same bytes.
        der = readCertificate(BridgeService::caCertificate());
    } catch (const std::exception& error) {
        showFeedback(describe(error), ColourRole::red);
        return;
    }
    // The folder chooser does not go through runModal, so the flag is set and cleared by hand. It
    // must be down again before the runModal call below, which manages the flag itself.
    modal = true;
    updateControls();
    const QString folder =
        environment.chooseFolder(window,
                                 TextPair{"Ordner für CA-Zertifikat und SHA-256-Prüfsumme auswählen.",
                                          "Select a folder for the CA certificate and SHA-256 checksum."}
                                     .in(language),
                                 TextPair{"Bereitstellen", "Export"}.in(language));
    modal = false;
    updateControls();
    // An empty folder means that the chooser was cancelled; nothing is written and the feedback
    // line stays as it was.
    if (folder.isEmpty())
        return;
    // The user is asked before anything is written, so declining leaves the folder untouched.
    if (exportWouldReplace(folder)) {
        const int answer = runModal(AlertRequest{
            TextPair{"Vorhandene Dateien ersetzen?", "Replace existing files?"}.in(language),
            TextPair{"Der Zielordner enthält bereits ein Bridge-CA-Zertifikat oder eine Prüfsumme.",
                     "The destination contains a Bridge CA certificate or a checksum."}
                .in(language),
            nullptr,
            {TextPair{"Abbrechen", "Cancel"}.in(language), TextPair{"Ersetzen", "Replace"}.in(language)},
            0,
            0,
        });
        // "Cancel" is button 0 and "Replace" is button 1, so any answer but an explicit "Replace"
        // ends the export.
        if (answer != 1)
            return;
    }
    try {
        const QStringList written = exportCA(folder, der);
        // Comes before the success message, so an exception from either the export or the reveal
        // ends in the red text instead.
        revealFiles(written);
        showFeedback(TextPair{"Öffentliches Root-Zertifikat und Prüfsumme wurden bereitgestellt.",
                              "Public root certificate and checksum were exported."}
                         .in(language),
                     ColourRole::normal);
    } catch (const std::exception& error) {
        showFeedback(describe(error), ColourRole::red);
    }
}

// Writes a fresh PDF from the certificate, the last snapshot and the endpoint text the window
// shows, then opens it. It runs directly, so the result reflects the manager's state at the click.
void ServerManager::showCA() {
    try {
        const QByteArray der = readCertificate(BridgeService::caCertificate());
        const QString body =
            informationBody(certificateName(der), fingerprint(der), informationVersion(lastSnapshot, version),
                            window->bridgeEndpoint->outsideText());
        const QString path = writeInformationPdf(body);
        open(QUrl::fromLocalFile(path));
    } catch (const std::exception& error) {
        showFeedback(describe(error), ColourRole::red);
    }
}

void ServerManager::confirmTrustCA() {
    const int answer = runModal(AlertRequest{
        TextPair{"Bridge-CA vertrauen", "Trust the Bridge CA"}.in(language),
        TextPair{
            "Dem öffentlichen Root-Zertifikat dieser Bridge im Anmeldeschlüsselbund für HTTPS vertrauen? "
            "macOS "
            "kann das Kennwort des Schlüsselbunds anfordern.",
            "Trust this Bridge's public root certificate for HTTPS in your login Keychain? macOS may ask for "
            "your Keychain password."}
            .in(language),
        nullptr,
        {TextPair{"Abbrechen", "Cancel"}.in(language), TextPair{"Vertrauen", "Trust"}.in(language)},
        0,
        0,
    });
    // Trust must be chosen explicitly as button 1. By now runModal has cleared `modal`; execute
    // would drop the operation otherwise.
    if (answer != 1)
        return;
    execute({"Schlüsselbund wird aktualisiert …", "Updating Keychain …"},
            {"Die Bridge-CA ist für HTTPS vertrauenswürdig.", "The Bridge CA is trusted for HTTPS."},
            [] { return trustBridgeCA(); });
}

void ServerManager::confirmRepair() {
    const int answer = runModal(AlertRequest{
        TextPair{"Bridge reparieren", "Repair Bridge"}.in(language),
        TextPair{
            "Das Setup derselben Version wird geöffnet. Die Reparatur übernimmt Konfiguration, Favoriten und "
            "die "
            "vorhandene Bridge-CA.",
            "The setup for this version will open. Repair retains your configuration, favorites and existing "
            "Bridge CA."}
            .in(language),
        nullptr,
        {TextPair{"Abbrechen", "Cancel"}.in(language), TextPair{"Setup öffnen", "Open Setup"}.in(language)},
        0,
        0,
    });
    if (answer != 1)
        return;
    // Both texts are empty, so the feedback line changes only on a failure; on success the manager
    // quits.
    execute({}, {},
            [self = QPointer<ServerManager>(this), setupApp = BridgeService::setupApp(), lang = language] {
                return repairThenQuit(self, setupApp, lang);
            });
}

// Asks up to two questions. "Keep data" (0) goes straight to the uninstall, "Do not keep data" (1)
// needs a second confirmation, and "Cancel" (2) or any other answer stops here.
void ServerManager::confirmUninstall() {
    const int first = runModal(AlertRequest{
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
    });
    if (first != 0 && first != 1)
        return;
    const bool keepData = first == 0;
    if (!keepData) {
        const int confirm = runModal(AlertRequest{
            TextPair{"Bridge-Daten löschen?", "Delete Bridge data?"}.in(language),
            TextPair{"Damit werden auch Konfiguration und Favoriten entfernt.",
                     "This also removes configuration and favorites."}
                .in(language),
            nullptr,
            {TextPair{"Abbrechen", "Cancel"}.in(language),
             TextPair{"Daten löschen", "Delete data"}.in(language)},
            0,
            0,
        });
        // Backing out of the deletion gives up the whole uninstall; it does not fall back to
        // keeping the data.
        if (confirm != 1)
            return;
    }
    // There is no text for success because uninstalled reports it in a dialog of its own before
    // the manager quits.
    execute({"Bridge wird deinstalliert …", "Uninstalling Bridge …"}, {},
            [self = QPointer<ServerManager>(this), resources = resourcePath(QString()), keepData,
             lang = language] { return uninstallThenQuit(self, resources, keepData, lang); });
}

// Called by repairThenQuit while runOperation is still waiting for it, so finishOperation has not
// yet run.
void ServerManager::quitAfterOperation() {
    // execute's own clean-up will not run once the application ends.
    busy = false;
    requestQuit();
}

void ServerManager::uninstalled(bool keepData) {
    // Cleared early for the same reason as in quitAfterOperation. The dialog below sets `modal`,
    // so new operations are still refused while it is open.
    busy = false;
    const UninstalledMessage message = uninstalledMessage(keepData);
    // Blocks until the user has answered, so the application does not quit before the message has
    // been seen.
    runModal(AlertRequest{message.message.in(language),
                          message.informative.in(language),
                          nullptr,
                          {QStringLiteral("OK")},
                          0,
                          0});
    requestQuit();
}
