// What the manager's controls do: the action dispatch, one-at-a-time operations, the language switch and the
// HQPlayer and address choices.
#include "Alert.h"
#include "BuildSettings.h"
#include "Colours.h"
#include "Failure.h"
#include "ManagerError.h"
#include "ManagerSettings.h"
#include "ManagerWindow.h"
#include "PopUpButton.h"
#include "ServerManager.h"
#include "StatusItem.h"
#include "Text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>

namespace {

// Turns a click, a menu pick or a dialog answer into one coroutine that works on the bridge
// service or its API. performAction maps the sender's tag to an Action. The handlers gather their
// input first and then hand a closure to execute, which raises `busy` and launches runOperation.
// That awaits the closure, passes its error or success to finishOperation, and then refreshes.
// `busy` and `modal` are the shared gates: execute refuses work while either is set, so a handler
// must be through with its dialog before it calls execute.
QString describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->description();
    return QString::fromLocal8Bit(error.what());
}

// The operations below copy what they need, so they outlive any caller; a QPointer guards the manager.
QCoro::Task<void> stopServer(QPointer<ServerManager> self, BridgeService service, BridgeAPI api,
                             std::stop_token cancelled) {
    // A stop that fails throws past the lines below, so `reachable` keeps its value and
    // runOperation shows the error. After success the flag drops here, before finishOperation
    // renders, so that render does not still count the server as reachable.
    co_await service.stop(api, std::move(cancelled));
    if (self)
        self->reachable = false;
}

// setAutostart is a plain call; the coroutine around it gives execute the task it expects and lets
// an exception reach runOperation like that of any other operation. It finishes without
// suspending.
QCoro::Task<void> applyAutostart(bool on) {
    BridgeService::setAutostart(on);
    co_return;
}

// Confirms a language that setLanguage has already put on screen. The setting is written after the
// server has accepted the code, so a refused language is not stored.
QCoro::Task<void> sendLanguage(QPointer<ServerManager> self, BridgeAPI api, QString code, QString previous) {
    try {
        co_await api.setLanguage(code);
    } catch (...) {
        // Undo the switch only while the language is still the one this request sent; a different
        // value set in the meantime stays.
        if (self && self->language == code)
            self->setLanguageBack(previous);
        // Thrown on so that runOperation reports the failure, and so that the write to the
        // settings below is skipped.
        throw;
    }
    ManagerSettings().setValue(ServerManager::languageKey, code);
}

QCoro::Task<void> selectAddress(QPointer<ServerManager> self, BridgeService service, BridgeAPI api,
                                std::optional<QString> choice) {
    co_await service.changeIPv4(std::move(choice), api);
    if (self) {
        // The address and the time of its last check belong to the setting before the change. Both
        // are reset, so the refresh that follows the operation does not take the old address for a
        // recent one.
        self->advertisedAddress.reset();
        self->addressChecked = distantPast;
    }
}

} // namespace

QUrl ServerManager::playerURL() {
    return QUrl(QStringLiteral("http://") + BuildSettings::PlayerLocalHostName + QStringLiteral(":43823/"));
}

// The single entry for operations. A call during another operation or an open dialog is dropped,
// not queued, and the caller is not told. An empty text leaves the feedback line as it is.
void ServerManager::execute(const TextPair& busyText, const TextPair& doneText, Operation operation) {
    if (busy || modal)
        return;
    // Counted after the guard, so a refused call does not move it. Comparing two readings reveals
    // an operation that began and ended between them, which `busy` alone would miss.
    ++change;
    // Must be set before the launch. A QCoro task starts running when it is called, so an
    // operation that does not suspend, such as applyAutostart, reaches finishOperation while the
    // launch line is still being evaluated; setting the flag afterwards would leave it on for
    // good.
    busy = true;
    if (const QString text = busyText.in(language); !text.isEmpty())
        showFeedback(text, ColourRole::secondary);
    window->startSpinner(true);
    updateControls();
    tasks.launch(runOperation(QPointer<ServerManager>(this), doneText, std::move(operation)));
}

// The closure is a parameter by value, so it and its captures live in this coroutine's frame until
// the operation has ended.
QCoro::Task<void> ServerManager::runOperation(QPointer<ServerManager> self, TextPair doneText,
                                              Operation operation) {
    // Carries the error out of the handler, so that success and failure share one clean-up and
    // both end in a refresh.
    std::optional<QString> failure;
    try {
        co_await operation();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // The manager may have been destroyed while the operation was suspended; nothing is left to
    // update then.
    if (!self)
        co_return;
    self->finishOperation(doneText, failure);
    co_await self->refresh();
}

void ServerManager::finishOperation(const TextPair& doneText, const std::optional<QString>& failure) {
    if (failure)
        showFeedback(*failure, ColourRole::red);
    else if (const QString text = doneText.in(language); !text.isEmpty())
        showFeedback(text, ColourRole::normal);
    // Dropped before render, so that what render draws already counts the manager as free.
    busy = false;
    window->startSpinner(false);
    // Makes the last probe look long past, so that the refresh after this call does not rely on
    // what was seen before the operation.
    lastServiceProbe = distantPast;
    render();
}

void ServerManager::showFeedback(const QString& text, ColourRole role) {
    window->feedback->setText(text);
    applyColour(window->feedback, role);
}

// An action without a control in the window reads as off, since the lookup then yields a null
// pointer.
bool ServerManager::checked(Action action) const {
    const QAbstractButton* control = window->controls.value(action);
    return control && control->isChecked();
}

// Blocks until the dialog is answered and returns the index of the chosen button. `modal` stays
// set meanwhile, so events handled during the dialog cannot start an operation. The flag is
// cleared at the end whatever it was before, so calls must not be nested.
int ServerManager::runModal(const AlertRequest& request) {
    modal = true;
    updateControls();
    // The request is const; the copy is there to fill in the manager's window where the caller
    // named no parent.
    AlertRequest parented = request;
    if (!parented.parent)
        parented.parent = window;
    const int answer = Alert::run(parented);
    modal = false;
    updateControls();
    return answer;
}

// A missing opener and one that reports failure end in the same red message. This does not go
// through execute, so it also works while an operation runs.
void ServerManager::open(const QUrl& url) {
    if (!environment.open || !environment.open(url))
        showFeedback(ManagerError::openFailed(url.toString()).description(), ColourRole::red);
}

void ServerManager::performAction(QObject* sender) {
    // Only buttons and menu actions are asked for a tag. Any other sender, a null one included, is
    // looked up as -1, as is one whose tag is not set.
    const bool taggable = qobject_cast<QAbstractButton*>(sender) || qobject_cast<QAction*>(sender);
    const QVariant tag = taggable ? sender->property("tag") : QVariant();
    const std::optional<Action> action = actionFromTag(tag.isValid() ? tag.toInt() : -1);
    if (!action)
        return;
    const QPointer<ServerManager> self(this);
    switch (*action) {
    case Action::start:
        execute({"Bridge Server wird gestartet …", "Starting Bridge Server …"},
                {"Startbefehl wurde ausgeführt.", "Start command completed."},
                [service = bridgeService] { return service.start(); });
        break;
    case Action::stop:
        execute({"Bridge Server wird beendet …", "Stopping Bridge Server …"},
                {"Bridge Server wurde beendet.", "Bridge Server was stopped."},
                [self, service = bridgeService, api = api(), cancelled = tasks.token()] {
                    return stopServer(self, service, api, cancelled);
                });
        break;
    case Action::autostart:
        // A button has already changed its own tick when the click arrives, so its state is the
        // wish. A menu item is not asked for a tick; it turns the stored setting over.
        if (qobject_cast<QAbstractButton*>(sender))
            switchAutostart(checked(Action::autostart));
        else
            switchAutostart(!BridgeService::autostart());
        break;
    case Action::diagnostic:
        changeSetting(*action);
        break;
    case Action::ranking:
        changeSetting(*action);
        break;
    case Action::roon:
        changeSetting(*action);
        break;
    case Action::roonLogging:
        changeSetting(*action);
        break;
    case Action::inspector:
    // Both boxes lead to the same call because the API takes the two values together; each click
    // sends the current state of both.
    case Action::inspectorLogging:
        updateInspectorSettings();
        break;
    case Action::discover:
        execute({"HQPlayer-Suche läuft …", "Searching for HQPlayer …"},
                {"HQPlayer-Suche wurde gestartet.", "HQPlayer discovery started."},
                [api = api()] { return api.discoverHqPlayers(); });
        break;
    case Action::manual:
        addHQPlayer();
        break;
    case Action::address:
        chooseAddress();
        break;
    case Action::player:
        open(playerURL());
        break;
    case Action::localPlayer:
        open(localPlayerURL);
        break;
    case Action::close:
        window->close();
        break;
    case Action::showManager:
        showManagerWindow();
        break;
    default:
        performLaterAction(*action);
        break;
    }
}

void ServerManager::switchAutostart(bool on) {
    const TextPair done =
        on ? TextPair{"Der Server startet bei der macOS-Anmeldung.", "The server starts at macOS login."}
           : TextPair{"Autostart wurde deaktiviert.", "Autostart has been disabled."};
    execute({}, done, [on] { return applyAutostart(on); });
}

// Serves the four switches performAction sends here; the closure's default branch is therefore
// roonLogging, and a further action would end up there too.
void ServerManager::changeSetting(Action action) {
    // Read before execute, which updates the controls before the request is made; the request
    // carries what the user ticked.
    const bool on = checked(action);
    execute({}, {"Einstellung wurde gespeichert.", "Preference was saved."}, [api = api(), action, on] {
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

void ServerManager::updateInspectorSettings() {
    execute({}, {"Einstellung wurde gespeichert.", "Preference was saved."},
            [api = api(), enabled = checked(Action::inspector), logged = checked(Action::inspectorLogging)] {
                return api.setInspector(enabled, logged);
            });
}

void ServerManager::languagePicked(int segment) {
    // Segment 1 is English; any other index, 0 included, gives German.
    setLanguage(segment == 1 ? QStringLiteral("en") : QStringLiteral("de"));
}

void ServerManager::setLanguage(const QString& code) {
    if (busy || modal) {
        // The segment has already moved under the click, so it is put back to the language still
        // in force.
        window->selectLanguageSegment(language);
        return;
    }
    if (code == language)
        return;
    // Shows the choice at once and keeps the old code for a refusal. From "de" to "en" with a
    // reachable server, the window turns English first, then sendLanguage either stores "en" or
    // goes back to "de".
    const QString previous = language;
    language = code;
    applyLanguage();
    render();
    if (reachable) {
        execute({}, {}, [self = QPointer<ServerManager>(this), api = api(), code, previous] {
            return sendLanguage(self, api, code, previous);
        });
    } else {
        // With no server to ask, the choice is stored directly.
        ManagerSettings().setValue(languageKey, code);
    }
}

void ServerManager::setLanguageBack(const QString& previous) {
    language = previous;
    applyLanguage();
    render();
}

void ServerManager::chooseHQPlayer(int index) {
    // Entry 0 stands for no player, so entry 2 means choices[1]. Index 0 or -1 gives a negative
    // `i` and is ignored, as is an index past the list.
    const qsizetype i = index - 1;
    if (i < 0 || i >= choices.size())
        return;
    const HqPlayerChoice chosen = choices[i];
    if (chosen.active)
        return;
    execute({"HQPlayer wird geprüft …", "Checking HQPlayer …"},
            {"HQPlayer wurde gewechselt.", "HQPlayer switched."},
            [api = api(), id = chosen.id] { return api.selectHqPlayer(id); });
}

void ServerManager::addHQPlayer() {
    auto* field = new QLineEdit;
    field->setFixedSize(365, 23);
    field->setPlaceholderText(QStringLiteral("localhost"));
    field->setAccessibleName(TextPair{"HQPlayer-Adresse", "HQPlayer address"}.in(language));
    // Owned here because the text is read after the dialog has closed; each way out of the
    // function frees the field.
    const std::unique_ptr<QLineEdit> owned(field);
    const int answer = runModal(AlertRequest{
        TextPair{"HQPlayer manuell hinzufügen", "Add HQPlayer manually"}.in(language),
        TextPair{"IP-Adresse oder Hostname des HQPlayers eingeben.",
                 "Enter the IP address or hostname of HQPlayer."}
            .in(language),
        field,
        {QStringLiteral("OK"), TextPair{"Abbrechen", "Cancel"}.in(language)},
        0,
        1,
    });
    if (answer != 0)
        return;
    const QString host = trimmed(field->text());
    if (host.isEmpty())
        return;
    execute({"HQPlayer wird geprüft und verbunden …", "Checking and connecting to HQPlayer …"},
            {"HQPlayer wurde verbunden.", "HQPlayer connected."},
            [api = api(), host] { return api.addHqPlayer(host); });
}

void ServerManager::chooseAddress() {
    // One copy of the list fills the picker and later translates the chosen index back, so the two
    // cannot drift apart while the dialog is open.
    const QStringList addresses = BridgeService::availableIPv4();
    auto* picker = new PopUpButton;
    picker->setFixedSize(310, 27);
    picker->addItem(TextPair{"Automatisch", "Automatic"}.in(language));
    picker->addItems(addresses);
    picker->setAccessibleName(QStringLiteral("IPv4"));
    const std::unique_ptr<QComboBox> owned(picker);
    const std::optional<QString> pinned = BridgeService::pinnedIPv4();
    // Entry 0 is "Automatic", hence the offset: a pinned addresses[1] selects entry 2, and 2 - 1
    // leads back to it below. A pinned address that is not in the list leaves "Automatic"
    // selected.
    if (pinned && addresses.contains(*pinned))
        picker->setCurrentIndex(int(addresses.indexOf(*pinned)) + 1);
    const int answer = runModal(AlertRequest{
        TextPair{"Bridge-Server IPv4", "Bridge Server IPv4"}.in(language),
        TextPair{"Aktive Adresse auswählen. Bei einer Änderung startet ein laufender Bridge Server neu.",
                 "Select an active address. Changing it restarts a running Bridge Server."}
            .in(language),
        picker,
        {TextPair{"Speichern", "Save"}.in(language), TextPair{"Abbrechen", "Cancel"}.in(language)},
        0,
        1,
    });
    if (answer != 0)
        return;
    const int index = picker->currentIndex();
    const std::optional<QString> choice =
        index <= 0 || index > addresses.size() ? std::nullopt : std::optional<QString>(addresses[index - 1]);
    // Two empty optionals compare equal, so keeping "Automatic" with nothing pinned changes
    // nothing and does not restart a running server.
    if (choice == pinned)
        return;
    execute({"IPv4-Einstellung wird gespeichert …", "Saving the IPv4 preference …"},
            {"IPv4-Einstellung wurde gespeichert.", "IPv4 preference was saved."},
            [self = QPointer<ServerManager>(this), service = bridgeService, api = api(), choice] {
                return selectAddress(self, service, api, choice);
            });
}
