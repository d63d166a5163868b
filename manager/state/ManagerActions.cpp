/*
 * Turns what the user asks for into work on the Bridge Server and gives each request an Outcome.
 * perform takes plain commands, toggle the switches with their new value. Longer work goes to
 * state.run with a progress text, a success text and a lambda that starts one of the free
 * coroutines at the top; their Effects carry what follows, such as a failure, a farewell or a
 * quit. Exceptions caught outside state.run are passed to state.conclude here. Methods that open a
 * dialog keep a weak_ptr to lifetime and test it after the dialog, before touching a member.
 */
#include "ManagerActions.h"

#include "BridgeCA.h"
#include "Documents.h"
#include "Failure.h"
#include "HostName.h"
#include "ManagerDialogs.h"
#include "ManagerError.h"
#include "ManagerState.h"
#include "RepairUninstall.h"
#include "TaskScope.h"
#include "Text.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using State = BridgeService::State;

// The operations below take everything by value, so they outlive any caller.
QCoro::Task<Effects> noEffects(QCoro::Task<void> work) {
    // An exception from the work comes out here again, so the empty Effects are returned only for
    // work that succeeded.
    co_await std::move(work);
    co_return Effects{};
}

const TextPair startedSilent{"Bridge Server antwortet nach dem Start nicht",
                             "Bridge Server does not answer after the start"};
const TextPair stoppedAnswering{"Bridge Server antwortet nach dem Beenden noch",
                                "Bridge Server still answers after the stop"};

// The reason the server did not do what was waited for, as far as the manager can know it.
QString silenceReason(const TextPair& what, State agent, const QString& lastError, const QString& language) {
    // Gives, for example, "Bridge Server does not answer after the start · Agent: not loaded · "
    // and then the text of the last error.
    QString text = what.in(language) + QStringLiteral(" · Agent: ") + agentStateText(agent).in(language);
    // When the wait after a stop runs out, the last request was answered, so there is no error and
    // the text ends with the agent's state.
    if (!lastError.isEmpty())
        text += QStringLiteral(" · ") + lastError;
    return text;
}

// Asks the server every quarter second until it answers (or, with `answering` false, no longer does).
// Gives the failure once the wait is over, or once the agent has stopped while an answer is awaited: a
// stopped agent starts nothing more.
QCoro::Task<std::optional<QString>> awaitServer(OperationContext context, bool answering) {
    // The deadline is fixed once, before the first request, so slow requests use up the wait
    // instead of extending it. A steady clock keeps it right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + context.answerWait;
    for (;;) {
        // Both are reset in each round: the reported error is that of the latest request, never
        // one left from an earlier round.
        bool answered = false;
        QString lastError;
        // An exception counts as "no answer", which is a failure after a start and the goal after
        // a stop. Its text is kept in a variable because the agent's state has to be awaited next,
        // and co_await is not allowed inside a catch handler.
        try {
            co_await context.api.snapshot();
            answered = true;
        } catch (const std::exception& error) {
            lastError = describe(error);
        }
        // One test serves both waits: after a start it ends on true == true, after a stop on false
        // == false.
        if (answered == answering)
            co_return std::nullopt;
        const State agent = co_await context.service.state(context.cancellation);
        const bool agentGone = agent == State::stopped || agent == State::unloaded;
        // The deadline is tested after a request, so even the shortest wait makes one. With a wait
        // of 1 s, a running agent and requests that fail at once, they go out at about 0, 250,
        // 500, 750 and 1000 ms, and the last one gives up. A stopped agent does not end the wait
        // after a stop, since the server may still be answering.
        if ((answering && agentGone) || std::chrono::steady_clock::now() >= deadline)
            co_return silenceReason(answering ? startedSilent : stoppedAnswering, agent, lastError,
                                    context.language);
        co_await sleepFor(250ms, context.cancellation);
        // Tested after the pause, so that a cancellation during it is noticed before another
        // request goes out.
        throwIfCancelled(context.cancellation);
    }
}

// A start that throws skips the wait. A server that stays silent does not throw: its reason
// travels in effects.failure. With an answerWait of zero the completed start command counts as
// success and nobody asks the server.
QCoro::Task<Effects> startServer(OperationContext context) {
    co_await context.service.start(context.cancellation);
    Effects effects;
    if (context.answerWait > 0ms)
        effects.failure = co_await awaitServer(context, true);
    co_return effects;
}

// Mirrors startServer, but waits for the server to fall silent.
QCoro::Task<Effects> stopServer(OperationContext context) {
    co_await context.service.stop(context.api, context.cancellation);
    Effects effects;
    if (context.answerWait > 0ms)
        effects.failure = co_await awaitServer(context, false);
    // Set only when no failure was recorded: a server that still answers after the wait stays
    // reachable. With an answerWait of zero no failure can arise, so the stop command alone makes
    // it unreachable.
    effects.unreachable = !effects.failure;
    co_return effects;
}

// Awaits nothing, but is a coroutine so that it has the type state.run expects and an exception
// from setAutostart ends up in the task instead of reaching the caller directly.
QCoro::Task<Effects> applyAutostart(BridgeService service, bool on) {
    service.setAutostart(on);
    co_return Effects{};
}

// The address is marked as forgotten only after changeIPv4 has completed; if that throws, no
// Effects are returned and the mark is never set.
QCoro::Task<Effects> selectAddress(OperationContext context, std::optional<QString> choice) {
    co_await context.service.changeIPv4(std::move(choice), context.api);
    Effects effects;
    effects.addressForgotten = true;
    co_return effects;
}

QCoro::Task<Effects> openServerText(OperationContext context, BridgeAPI::Document which) {
    co_await openDocument(context.api, which, context.opener);
    co_return Effects{};
}

// Being outside the class matters: here trustCA names the free function with two arguments, while
// inside ManagerActions the same name finds the member.
QCoro::Task<Effects> trustBridgeCA(InstallationLayout layout) {
    co_await trustCA(layout.loginKeychain(), layout.caCertificate());
    co_return Effects{};
}

// quit is set after launchRepair has completed. If the launch throws, no Effects are returned and
// so no quit is asked for.
QCoro::Task<Effects> repairThenQuit(QString setupApp, QString language) {
    co_await launchRepair(std::move(setupApp), std::move(language));
    Effects effects;
    effects.quit = true;
    co_return effects;
}

// The farewell depends on keepData, and both it and quit are set only once the script call has
// completed without throwing. As with trustCA, the free uninstall is reachable by its plain name
// only outside the class.
QCoro::Task<Effects> uninstallThenQuit(OperationContext context, bool keepData) {
    co_await uninstall(uninstallScript(context.resources), keepData, context.language,
                       context.service.layout().home());
    Effects effects;
    effects.farewell = uninstalledMessage(keepData);
    effects.quit = true;
    co_return effects;
}

const TextPair preferenceSaved{"Einstellung wurde gespeichert.", "Preference was saved."};

} // namespace

// The switch has no default, so a compiler can warn when a new state is added. State::unknown and
// a value outside the enumeration both reach the last return.
TextPair agentStateText(State state) {
    switch (state) {
    case State::unloaded:
        return {"nicht geladen", "not loaded"};
    case State::stopped:
        return {"beendet", "stopped"};
    case State::running:
        return {"läuft", "running"};
    case State::unknown:
        break;
    }
    return {"unbekannt", "unknown"};
}

// Lends the dialogs to the state as a plain pointer. Neither object is owned here, and the state
// must outlive this one, because the destructor writes to it.
ManagerActions::ManagerActions(ManagerState& state, ManagerDialogs& dialogs)
    : state(state), dialogs(dialogs) {
    state.dialogs = &dialogs;
}

// Takes the pointer back, so the state does not keep the address of dialogs that may be destroyed
// next.
ManagerActions::~ManagerActions() {
    state.dialogs = nullptr;
}

// Not a coroutine itself: each case returns a task made elsewhere, or wraps a result that is
// already there with readyOutcome. The lambdas are plain functions that call coroutines taking
// their arguments by value. A lambda that was itself a coroutine would read its captures from the
// closure, which may be gone after the first suspension.
QCoro::Task<Outcome> ManagerActions::perform(Action action) {
    switch (action) {
    case Action::start:
        return state.run({"Bridge Server wird gestartet …", "Starting Bridge Server …"},
                         {"Startbefehl wurde ausgeführt.", "Start command completed."},
                         [](OperationContext context) { return startServer(std::move(context)); });
    case Action::stop:
        return state.run({"Bridge Server wird beendet …", "Stopping Bridge Server …"},
                         {"Bridge Server wurde beendet.", "Bridge Server was stopped."},
                         [](OperationContext context) { return stopServer(std::move(context)); });
    case Action::autostart:
        // The status menu's item turns the stored setting over, whatever the window's checkbox shows.
        return switchAutostart(!state.service().autostart());
    case Action::discover:
        return state.run({"HQPlayer-Suche läuft …", "Searching for HQPlayer …"},
                         {"HQPlayer-Suche wurde gestartet.", "HQPlayer discovery started."},
                         [](OperationContext context) { return noEffects(context.api.discoverHqPlayers()); });
    case Action::manual:
        return addHqPlayer();
    case Action::address:
        return chooseAddress();
    case Action::player:
        return readyOutcome(state.open(playerURL()));
    case Action::localPlayer:
        return readyOutcome(state.open(localPlayerURL));
    case Action::raw:
        return openServerDocument(BridgeAPI::Document::rawData);
    case Action::diagnosticLog:
        return openServerDocument(BridgeAPI::Document::diagnosticLog);
    case Action::rankingLog:
        return openServerDocument(BridgeAPI::Document::rankingLog);
    case Action::roonLog:
        return openServerDocument(BridgeAPI::Document::roonLog);
    case Action::eula:
        return readyOutcome(openBundledPDF(eulaResource(state.snapshot().language)));
    case Action::notices:
        return readyOutcome(openBundledPDF(noticesResource(state.snapshot().language)));
    case Action::version:
        return readyOutcome(openBundledPDF(versionResource));
    case Action::monitor:
        return readyOutcome(showMonitor());
    case Action::provideCA:
        return provideCA();
    case Action::showCA:
        return readyOutcome(showCA());
    case Action::trustCA:
        return trustCA();
    case Action::repair:
        return repair();
    case Action::uninstall:
        return uninstall();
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
    // Reached by the cases that break above: a setting without its new value and the actions
    // handled elsewhere are refused, and state.run is not called.
    return readyOutcome(Outcome::refused(Outcome::Refusal::disabled));
}

// Counterpart of perform for switches: the caller gives the value wanted, so the autostart
// checkbox sets that value, while perform inverts the stored one.
QCoro::Task<Outcome> ManagerActions::toggle(Action action, bool on) {
    // A copy of the settings as last shown, absent while there are none. Only the two inspector
    // cases read it.
    const std::optional<SettingStates> shown = state.snapshot().status.settings;
    switch (action) {
    case Action::autostart:
        return switchAutostart(on);
    case Action::diagnostic:
    case Action::ranking:
    case Action::roon:
    case Action::roonLogging:
        return changeSetting(action, on);
    // The inspector's two switches are sent together, the other one as it is shown.
    case Action::inspector:
        // With no settings shown, the other switch counts as off: turning the inspector on then
        // sends (true, false). With logging shown as on it sends (true, true).
        return changeInspector(on, shown && shown->inspectorLogging);
    case Action::inspectorLogging:
        return changeInspector(shown && shown->inspector, on);
    default:
        break;
    }
    return readyOutcome(Outcome::refused(Outcome::Refusal::disabled));
}

// The success text is chosen from the requested value before the work starts. The empty pair
// stands where longer operations pass a progress text. The lambda carries its own copy of the
// service and ignores the context.
QCoro::Task<Outcome> ManagerActions::switchAutostart(bool on) {
    const TextPair done =
        on ? TextPair{"Der Server startet bei der macOS-Anmeldung.", "The server starts at macOS login."}
           : TextPair{"Autostart wurde deaktiviert.", "Autostart has been disabled."};
    return state.run(
        {}, done, [service = state.service(), on](OperationContext) { return applyAutostart(service, on); });
}

// Four settings share this path and differ only in the request they send.
QCoro::Task<Outcome> ManagerActions::changeSetting(Action action, bool on) {
    return state.run({}, preferenceSaved, [action, on](OperationContext context) {
        switch (action) {
        case Action::diagnostic:
            return noEffects(context.api.setDiagnosticLog(on));
        case Action::ranking:
            return noEffects(context.api.setRankingLog(on));
        case Action::roon:
            return noEffects(context.api.setRoon(on));
        // Stands for roonLogging. Any other action would land here too, so a new setting passed on
        // by toggle needs its own case above.
        default:
            return noEffects(context.api.setRoonLog(on));
        }
    });
}

// The server gets both values in one request, so callers must always supply the switch that did
// not change as well.
QCoro::Task<Outcome> ManagerActions::changeInspector(bool enabled, bool logged) {
    return state.run({}, preferenceSaved, [enabled, logged](OperationContext context) {
        return noEffects(context.api.setInspector(enabled, logged));
    });
}

// The index is that of the pop-up, whose item 0 is the prompt. Item 3 therefore means choices[2].
QCoro::Task<Outcome> ManagerActions::chooseHqPlayer(int index) {
    const QList<HqPlayerChoice> choices = state.snapshot().status.choiceList;
    // Choosing the prompt gives -1 and is refused. So is an index past the end, which can occur
    // when the list has become shorter than the one the pop-up shows. The signed type is what
    // makes the test for -1 work.
    const qsizetype i = index - 1;
    if (i < 0 || i >= choices.size())
        return readyOutcome(Outcome::refused(Outcome::Refusal::disabled));
    const HqPlayerChoice chosen = choices[i];
    // Already in use: nothing to do.
    if (chosen.active)
        return readyOutcome(Outcome::done());
    return state.run(
        {"HQPlayer wird geprüft …", "Checking HQPlayer …"},
        {"HQPlayer wurde gewechselt.", "HQPlayer switched."},
        [id = chosen.id](OperationContext context) { return noEffects(context.api.selectHqPlayer(id)); });
}

// Asks for a host, checks it locally and only then hands it to state.run. Cancelling and blank
// input are declined without feedback; an invalid host gets an error text.
QCoro::Task<Outcome> ManagerActions::addHqPlayer() {
    const std::weak_ptr<int> alive = lifetime;
    QCoro::Task<std::optional<QString>> asking =
        ManagerState::awaitModal(&state, [this] { return dialogs.askHqPlayerHost(); });
    const std::optional<QString> typed = co_await std::move(asking);
    // This object may have been destroyed while the dialog was open. The weak_ptr lives in the
    // coroutine's own frame, so it can be tested even then, and the test comes first so that no
    // member is touched afterwards.
    if (alive.expired() || !typed)
        co_return Outcome::declined();
    const QString host = trimmed(*typed);
    // An entry of nothing but blanks is ignored, as an empty one.
    if (host.isEmpty())
        co_return Outcome::declined();
    // What the server would try to reach must be a host: a typo with a space or a URL never leaves here.
    if (!isHostNameOrAddress(host)) {
        // A long entry is cut in the message only: 60 characters are shown whole, 61 become the
        // first 60 and an ellipsis.
        const Outcome refused =
            Outcome::failed(TextPair{"„%1“ ist weder ein Hostname noch eine IP-Adresse.",
                                     "“%1” is neither a hostname nor an IP address."}
                                .in(state.snapshot().language)
                                .arg(host.size() > 60 ? host.left(60) + QChar(0x2026) : host));
        // state.run was never called for this entry, so the failure has to be reported to the
        // state here.
        state.conclude(refused);
        co_return refused;
    }
    QCoro::Task<Outcome> running =
        state.run({"HQPlayer wird geprüft und verbunden …", "Checking and connecting to HQPlayer …"},
                  {"HQPlayer wurde verbunden.", "HQPlayer connected."},
                  [host](OperationContext context) { return noEffects(context.api.addHqPlayer(host)); });
    // No second lifetime test is needed, since nothing after this wait uses a member.
    co_return co_await std::move(running);
}

// The addresses on offer and the pinned one are read before the dialog opens, and the answer is
// compared with that same pinned value.
QCoro::Task<Outcome> ManagerActions::chooseAddress() {
    const std::weak_ptr<int> alive = lifetime;
    const QStringList addresses = BridgeService::availableIPv4();
    const std::optional<QString> pinned = state.service().pinnedIPv4();
    QCoro::Task<std::optional<AddressChoice>> asking = ManagerState::awaitModal(
        &state, [this, addresses, pinned] { return dialogs.chooseAddress(addresses, pinned); });
    const std::optional<AddressChoice> answer = co_await std::move(asking);
    if (alive.expired() || !answer)
        co_return Outcome::declined();
    // Confirming the current setting ends here as done, so changeIPv4 is not called for a choice
    // that changes nothing.
    if (answer->address == pinned)
        co_return Outcome::done();
    QCoro::Task<Outcome> running =
        state.run({"IPv4-Einstellung wird gespeichert …", "Saving the IPv4 preference …"},
                  {"IPv4-Einstellung wurde gespeichert.", "IPv4 preference was saved."},
                  [choice = answer->address](OperationContext context) {
                      return selectAddress(std::move(context), choice);
                  });
    co_return co_await std::move(running);
}

// The four server texts differ only in the document asked for, which is captured by value for the
// coroutine.
QCoro::Task<Outcome> ManagerActions::openServerDocument(BridgeAPI::Document which) {
    return state.run({"Daten werden gelesen …", "Reading data …"},
                     {"Textdatei wurde geöffnet.", "Text file opened."},
                     [which](OperationContext context) { return openServerText(std::move(context), which); });
}

// Runs at once, without state.run. An exception while finding or opening the file is therefore
// caught, reported to the state and returned as a failed Outcome.
Outcome ManagerActions::openBundledPDF(const QString& name) {
    try {
        const QString path = bundledPdf(state.resourcePath(QString()), name);
        return state.open(QUrl::fromLocalFile(path));
    } catch (const std::exception& error) {
        const Outcome failed = Outcome::failed(describe(error));
        state.conclude(failed);
        return failed;
    }
}

// Reuses an open monitor instead of adding another. The list owns its windows, so dropping a
// closed one from it also destroys it.
Outcome ManagerActions::showMonitor() {
    // Closed monitors have stopped polling; they go, the open ones keep their order.
    std::erase_if(monitors, [](const std::unique_ptr<MonitorWindow>& monitor) { return !monitor->isOpen(); });
    // Tested after the closed ones are gone: a list that held only closed monitors is empty now
    // and gets a new window.
    if (monitors.empty())
        monitors.push_back(dialogs.openMonitor(state.api(), state.snapshot().language, state.connections()));
    // The list cannot be empty here. With several open, the one that has been in it longest comes
    // forward.
    monitors.front()->bringToFront();
    return Outcome::done();
}

// Exports the certificate in up to two dialogs: one for the folder and, if files would be
// replaced, one to confirm that.
QCoro::Task<Outcome> ManagerActions::provideCA() {
    const std::weak_ptr<int> alive = lifetime;
    Outcome outcome;
    QByteArray der;
    // Read before the dialog, so an unreadable certificate is reported without first asking for a
    // folder. The bytes are kept, and exactly these are exported later.
    try {
        der = readCertificate(state.service().layout().caCertificate());
    } catch (const std::exception& error) {
        outcome = Outcome::failed(describe(error));
        state.conclude(outcome);
        co_return outcome;
    }
    QCoro::Task<std::optional<QString>> choosing =
        ManagerState::awaitModal(&state, [this] { return dialogs.chooseExportFolder(); });
    const std::optional<QString> folder = co_await std::move(choosing);
    if (alive.expired() || !folder || folder->isEmpty())
        co_return Outcome::declined();
    // The second dialog suspends the coroutine again, so the lifetime has to be tested again after
    // it; the earlier result says nothing about that time.
    if (exportWouldReplace(*folder)) {
        QCoro::Task<bool> confirming =
            ManagerState::awaitModal(&state, [this] { return dialogs.confirmReplaceExport(); });
        const bool replace = co_await std::move(confirming);
        if (alive.expired() || !replace)
            co_return Outcome::declined();
    }
    // Success and failure both only set the outcome, which is then reported once below. An
    // exception while showing the files also gives a failed outcome, even though they have been
    // written by then.
    try {
        const QStringList written = exportCA(*folder, der);
        // Without a file manager the feedback line still names what was done.
        if (state.desktop().reveal)
            state.desktop().reveal(written);
        outcome = Outcome::done(TextPair{"Öffentliches Root-Zertifikat und Prüfsumme wurden bereitgestellt.",
                                         "Public root certificate and checksum were exported."}
                                    .in(state.snapshot().language));
    } catch (const std::exception& error) {
        outcome = Outcome::failed(describe(error));
    }
    state.conclude(outcome);
    co_return outcome;
}

// Builds the information PDF from the certificate and the current state, writes it to a file and
// opens that. Each step may throw, and the one handler below turns that into a reported failure.
Outcome ManagerActions::showCA() {
    try {
        const QByteArray der = readCertificate(state.service().layout().caCertificate());
        // One snapshot supplies the version and the endpoint, so both describe the same moment.
        const ManagerState::Snapshot now = state.snapshot();
        const QString body =
            informationBody(certificateName(der), fingerprint(der),
                            informationVersion(now.lastSnapshot, now.version), now.status.bridgeEndpoint);
        // Without a PDF writer there is nothing to call. The exception goes to the handler below
        // and ends as a failed Outcome like any other.
        if (!state.desktop().informationPdf)
            throw ManagerError::openFailed(informationFileName);
        const QString path = writeInformationPdf(state.desktop().informationPdf(body));
        return state.open(QUrl::fromLocalFile(path));
    } catch (const std::exception& error) {
        const Outcome failed = Outcome::failed(describe(error));
        state.conclude(failed);
        return failed;
    }
}

// The keychain is touched only after the user has agreed; a refusal ends as declined, before
// state.run is called.
QCoro::Task<Outcome> ManagerActions::trustCA() {
    const std::weak_ptr<int> alive = lifetime;
    QCoro::Task<bool> confirming =
        ManagerState::awaitModal(&state, [this] { return dialogs.confirmTrustCA(); });
    const bool trusted = co_await std::move(confirming);
    if (alive.expired() || !trusted)
        co_return Outcome::declined();
    // The layout is read after the dialog, once this object is known to exist, and copied into the
    // lambda, so the coroutine needs nothing from this object.
    QCoro::Task<Outcome> running =
        state.run({"Schlüsselbund wird aktualisiert …", "Updating Keychain …"},
                  {"Die Bridge-CA ist für HTTPS vertrauenswürdig.", "The Bridge CA is trusted for HTTPS."},
                  [layout = state.service().layout()](OperationContext) { return trustBridgeCA(layout); });
    co_return co_await std::move(running);
}

QCoro::Task<Outcome> ManagerActions::repair() {
    const std::weak_ptr<int> alive = lifetime;
    QCoro::Task<bool> confirming =
        ManagerState::awaitModal(&state, [this] { return dialogs.confirmRepair(); });
    const bool repairs = co_await std::move(confirming);
    if (alive.expired() || !repairs)
        co_return Outcome::declined();
    // Both texts are empty: the visible result is the quit that repairThenQuit asks for once the
    // launch has succeeded.
    QCoro::Task<Outcome> running =
        state.run({}, {}, [setupApp = state.service().layout().setupBundle()](OperationContext context) {
            return repairThenQuit(setupApp, context.language);
        });
    co_return co_await std::move(running);
}

// Asks what should happen to the data and, unless it is kept, asks again before deleting.
// Declining either dialog leaves everything installed.
QCoro::Task<Outcome> ManagerActions::uninstall() {
    const std::weak_ptr<int> alive = lifetime;
    QCoro::Task<std::optional<DataChoice>> asking =
        ManagerState::awaitModal(&state, [this] { return dialogs.confirmUninstall(); });
    const std::optional<DataChoice> data = co_await std::move(asking);
    if (alive.expired() || !data)
        co_return Outcome::declined();
    const bool keepData = *data == DataChoice::keep;
    // Keeping the data goes straight to the script after one dialog; deleting it takes two, each
    // followed by its own lifetime test.
    if (!keepData) {
        QCoro::Task<bool> confirming =
            ManagerState::awaitModal(&state, [this] { return dialogs.confirmDeleteData(); });
        const bool deletes = co_await std::move(confirming);
        if (alive.expired() || !deletes)
            co_return Outcome::declined();
    }
    // A script cut short would leave half an installation behind: Quit waits for it.
    QCoro::Task<Outcome> running = state.run(
        {"Bridge wird deinstalliert …", "Uninstalling Bridge …"}, {},
        [keepData](OperationContext context) { return uninstallThenQuit(std::move(context), keepData); },
        ManagerState::Interruption::never);
    co_return co_await std::move(running);
}
