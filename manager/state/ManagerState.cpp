/*
 * Keeps one picture of the server and the installation in `current`, and changes it from two
 * sides: refresh passes and user operations. An operation goes from run(), which takes the lock
 * and marks the state busy, through runOperation(), which awaits the work, to finishOperation(),
 * which applies the effects; then the manager refreshes or quits. The coroutines may outlive the
 * object, so after a wait they check a QPointer before they touch a member. The counter `change`
 * lets a pass notice that an operation began while it waited.
 */
#include "ManagerState.h"

#include "Failure.h"
#include "Language.h"
#include "ManagerDialogs.h"
#include "ManagerError.h"
#include "ManagerSettings.h"
#include "StartupSettings.h"

#include <QDir>

namespace {

// A failed request leaves the language picked to the state, which goes back to the previous one.
QCoro::Task<Effects> sendLanguage(BridgeAPI api, ManagerSettings settings, QString code, QString previous) {
    // The choice is stored only after the server has accepted it, so a failed request leaves the
    // stored language as it was.
    Effects effects;
    try {
        co_await api.setLanguage(code);
        settings.setLanguage(code);
    } catch (const std::exception& error) {
        effects.failure = describe(error);
        effects.languageBack = previous;
    }
    co_return effects;
}

const TextPair quitCancels{"Aktion wird abgebrochen, der Manager wird beendet …",
                           "Cancelling the action, the manager quits …"};
const TextPair quitAfter{"Der Manager wird beendet, sobald diese Aktion abgeschlossen ist …",
                         "The manager quits as soon as this action is complete …"};
const TextPair quitCancelled{"Aktion wurde abgebrochen, der Manager wird beendet.",
                             "The action was cancelled, the manager quits."};

} // namespace

QUrl playerURL() {
    return QUrl(QStringLiteral("http://") + BuildSettings::PlayerLocalHostName + u':' +
                QString::number(bridgePlayerPort) + u'/');
}

ManagerState::ManagerState(ManagerEnvironment environment)
    : environment(std::move(environment)),
      bridgeService(this->environment.layout, this->environment.launchctl) {
    // The parameter of the same name has been moved from by now, so the member has to be named
    // with this->.
    current.version = bundleVersion(this->environment.bundleDirectory);
}

ManagerState::~ManagerState() {
    // A cancelled wait resumes its operation right here, while the QPointers still see this object.
    destroying = true;
    // The flag has to be set before these stops: the QPointer is still valid in an operation
    // resumed here, and only `destroying` makes runOperation return before it works on a state
    // that is being torn down.
    tasks.cancelAll();
    if (operationStop)
        operationStop->request_stop();
}

BridgeAPI ManagerState::api() {
    // Built on first use and kept; callers that need cancellation derive their own client from the
    // returned copy.
    if (!bridgeApi)
        bridgeApi.emplace(environment.layout.caCertificate(), environment.apiBaseUrl);
    return *bridgeApi;
}

QString ManagerState::resourcePath(const QString& name) const {
    return QDir(environment.bundleDirectory).filePath(QStringLiteral("Contents/Resources/") + name);
}

QString ManagerState::operationLockPath() const {
    return bridgeService.layout().operationLock();
}

void ManagerState::start() {
    // A fixed language wins over both the arguments and the stored choice.
    current.language = environment.fixedLanguage.value_or(
        resolveLanguage(environment.arguments, environment.settings.language()));
    readInstallation();
    render();
}

void ManagerState::startRefreshing() {
    // The flag is not cleared when the tasks are cancelled, so refreshing cannot be started again
    // after quitNow().
    if (refreshStarted)
        return;
    refreshStarted = true;
    tasks.launch(refreshLoop(QPointer<ManagerState>(this), tasks.token(), environment.clock));
}

// Static, with its own pointer, token and clock, so that the loop can wake from a pause and end
// after the state has gone.
QCoro::Task<void> ManagerState::refreshLoop(QPointer<ManagerState> self, std::stop_token cancelled,
                                            std::shared_ptr<ManagerClock> clock) {
    while (!cancelled.stop_requested() && self) {
        co_await self->refresh();
        if (cancelled.stop_requested())
            co_return;
        // A cancel during the pause wakes it, so the task ends instead of staying suspended.
        co_await clock->sleep(std::chrono::seconds(2), cancelled);
    }
}

ManagerState::Snapshot ManagerState::snapshot() const {
    Snapshot now = current;
    // The flag that guards the pass is the source here, not the field in `current`.
    now.refreshing = refreshPass.isSet();
    return now;
}

QCoro::Task<void> ManagerState::refresh() {
    // A call made during a pass returns at once and does not wait for that pass, so its caller
    // cannot count on fresh values.
    if (refreshPass.isSet() || !isFree())
        co_return;
    const BusyFlag::Hold pass = refreshPass.hold();
    // Comparing the counter also catches an operation that began and ended within one wait: a pass
    // that started at 7 finds 8 and drops its result, although the state is free again.
    const int start = current.change;
    const QPointer<ManagerState> self(this);
    // The token, the clock and the client are locals because members may no longer be read once a
    // wait has outlasted the state.
    const std::stop_token cancelled = tasks.token();
    const std::shared_ptr<ManagerClock> clock = environment.clock;
    const BridgeAPI client = api().withCancellation(cancelled);
    // After every wait: a cancelled task, a vanished state or an operation that started meanwhile drops the
    // result, since the operation may have changed what the result describes.
    const auto overtaken = [&] {
        return cancelled.stop_requested() || !self || self->current.change != start;
    };

    std::optional<InspectorSnapshot> snapshot;
    std::optional<QString> failure;
    try {
        snapshot = co_await client.snapshot();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (overtaken())
        co_return;

    if (snapshot) {
        current.lastSnapshot = std::move(snapshot);
        connectionHistory->record(*current.lastSnapshot);
        current.refreshError.reset();
        recentHistory.refreshSucceeded();
        current.reachable = true;
        current.lastBridgeContact = clock->now();
        const RuntimeManager& manager = *current.lastSnapshot->manager;
        // The server's language is adopted only if it is a known one, differs from the current one
        // and no fixed language is set. The lines are rendered at once, before the further waits
        // of this pass.
        if (manager.localePreference && manager.localePreference->locale && !environment.fixedLanguage) {
            const QString& stored = *manager.localePreference->locale;
            if (isLanguage(stored) && stored != current.language) {
                current.language = stored;
                if (environment.storesAdoptedLanguage)
                    environment.settings.setLanguage(stored);
                render();
            }
        }
        // The first pass asks, since the stamp starts at distantPast; later ones ask once more
        // than ten seconds have gone by. A failed request clears the address and still sets the
        // stamp, so it is not repeated every pass.
        if (current.addressChecked.msecsTo(clock->now()) > 10000) {
            std::optional<QString> address;
            try {
                address = co_await client.advertisedAddress();
            } catch (const std::exception&) {
                address.reset();
            }
            if (overtaken())
                co_return;
            current.addressChecked = clock->now();
            current.advertisedAddress = address;
        }
    } else {
        // Losing contact forces a probe in this same pass. With the last probe 3 s ago, the 4 s
        // limit would otherwise put it off; while the server stays away, the limit applies again.
        if (current.reachable)
            current.lastServiceProbe = distantPast;
        current.reachable = false;
        current.refreshError = failure;
        recentHistory.recordRefreshError(clock->now(), failure.value_or(QString()));
    }

    // Milliseconds: whole seconds would let a pass 4.9 s after the last probe count as only 4 s.
    const qint64 probeLimitMs = current.reachable ? 15000 : 4000;
    if (current.lastServiceProbe.msecsTo(clock->now()) > probeLimitMs) {
        BridgeService::State probed = BridgeService::State::unknown;
        try {
            probed = co_await bridgeService.state(cancelled);
        } catch (const std::exception&) {
            // Only a cancel ends a probe with an exception; the pass then ends with the state.
            co_return;
        }
        if (overtaken())
            co_return;
        current.serviceState = probed;
        current.lastServiceProbe = clock->now();
    }

    // No wait follows from here on, so the installation facts, the lock and the rendered lines
    // describe the same moment.
    readInstallation();
    current.operationElsewhere = OperationLock::heldElsewhere(operationLockPath());
    render();
    emit refreshed();
}

void ManagerState::readInstallation() {
    // The three facts are one stat each; the address would be a read and a parse of the file every pass.
    const FileStamp configuration = FileStamp::of(bridgeService.layout().configurationFile());
    std::optional<QString> pinned = current.installation.pinnedIPv4;
    // The stamp was taken before the file is read: a write that falls in between shows up as a
    // changed stamp in the next pass and leads to another read.
    if (!configuration.vouchesFor(configurationStamp))
        pinned = bridgeService.pinnedIPv4();
    configurationStamp = configuration;
    current.installation = InstallationFacts{
        bridgeService.installed(),
        bridgeService.hasCertificate(),
        bridgeService.autostart(),
        std::move(pinned),
    };
}

PresentationInput ManagerState::presentationInput() const {
    return PresentationInput{
        current.reachable,
        current.serviceState,
        current.refreshError,
        current.lastBridgeContact,
        current.lastSnapshot,
        current.advertisedAddress,
        current.installation.pinnedIPv4,
        current.installation.autostart,
        current.language,
    };
}

void ManagerState::render() {
    // present() builds a new value, so the revision is carried over by hand and goes up by one
    // with every call, even when the lines come out the same.
    const int revision = current.status.revision;
    current.status = present(presentationInput());
    current.status.revision = revision + 1;
    emit changed();
}

// Controls, feedback and spinner are added at each call, not kept in `status`. A change to the
// busy or modal flag therefore needs only changed(), not render().
Presentation ManagerState::presentation() const {
    Presentation shown = current.status;
    shown.language = current.language;
    shown.controls = controlStates(ControlInput{
        current.busy || current.operationElsewhere,
        current.modal,
        current.reachable,
        current.serviceState,
        &current.lastSnapshot,
        current.status.choiceList.isEmpty(),
        current.installation.installed,
        current.installation.hasCertificate,
    });
    shown.feedback = current.feedback;
    shown.spinning = current.spinning;
    return shown;
}

// When several reasons hold, the manager's own operation is named first, then a dialog, then
// another process. The last is what was seen most recently; run() tries the lock itself.
std::optional<Outcome::Refusal> ManagerState::refusal() const {
    if (current.busy)
        return Outcome::Refusal::busy;
    if (current.modal)
        return Outcome::Refusal::modal;
    if (current.operationElsewhere)
        return Outcome::Refusal::elsewhere;
    return std::nullopt;
}

// Not a coroutine: the checks and the busy mark are done before it returns. The texts need to live
// only for this call, since runOperation takes its parameters by value.
QCoro::Task<Outcome> ManagerState::run(const TextPair& busyText, const TextPair& doneText,
                                       Operation operation, Interruption interruption) {
    if (!isFree())
        return readyOutcome(
            Outcome::refused(current.busy ? Outcome::Refusal::busy : Outcome::Refusal::modal));
    // The lock decides, not what the last pass saw: another holder may have come or gone since.
    std::optional<OperationLock> lock = OperationLock::tryTake(operationLockPath());
    if (!lock) {
        current.operationElsewhere = true;
        emit changed();
        return readyOutcome(Outcome::refused(Outcome::Refusal::elsewhere));
    }
    current.operationElsewhere = false;
    // Moves before the operation starts, so a refresh pass now waiting drops what it gets.
    ++current.change;
    current.busy = true;
    current.spinning = true;
    // An empty busy text leaves the previous line standing, and the history skips it too.
    if (const QString text = busyText.in(current.language); !text.isEmpty())
        current.feedback = StyledText{text, ColourRole::secondary};
    // Each operation gets a new stop source, because a stop once requested cannot be taken back.
    // It has to exist before the tokens below are drawn from it.
    operationStop.emplace();
    operationInterruption = interruption;
    recentHistory.recordFeedback(environment.clock->now(), busyText.in(current.language));
    emit changed();
    // Quit's cancel reaches the request or the tool the operation waits on.
    OperationContext context{api().withCancellation(operationStop->get_token()),
                             bridgeService,
                             environment.open,
                             operationStop->get_token(),
                             current.language,
                             resourcePath(QString()),
                             environment.answerWait};
    return runOperation(QPointer<ManagerState>(this), doneText, std::move(operation), std::move(context),
                        std::move(*lock));
}

QCoro::Task<Outcome> ManagerState::runOperation(QPointer<ManagerState> self, TextPair doneText,
                                                Operation operation, OperationContext context,
                                                OperationLock lock) {
    Effects effects;
    try {
        effects = co_await operation(context);
    } catch (const std::exception& error) {
        effects.failure = describe(error);
    }
    // Released before the farewell dialog and the refresh, so other processes are not held up
    // while the user reads.
    lock.release();
    if (!self || self->destroying)
        co_return effects.failure ? Outcome::failed(*effects.failure) : Outcome::done();
    const bool quitting = self->quitPending;
    Outcome outcome = self->finishOperation(doneText, effects);
    // The farewell is shown before the manager quits; the dialogs are asked only to open it.
    if (effects.farewell && !effects.failure && self->dialogs) {
        ManagerDialogs* tell = self->dialogs;
        QCoro::Task<void> told =
            awaitModal(self, [tell, message = *effects.farewell] { return tell->tellUninstalled(message); });
        co_await std::move(told);
        if (!self || self->destroying)
            co_return outcome;
    }
    // A pending quit goes through whether the operation failed or not. A quit the operation itself
    // asks for needs success: a failed one keeps the manager open with its error shown.
    if (quitting || (effects.quit && !effects.failure)) {
        self->quitNow();
        co_return outcome;
    }
    // Works only because finishOperation has cleared the busy flag; refresh() returns at once
    // while the state is not free.
    co_await self->refresh();
    co_return outcome;
}

Outcome ManagerState::finishOperation(const TextPair& doneText, const Effects& effects) {
    Outcome outcome = effects.failure ? Outcome::failed(*effects.failure) : Outcome::done();
    // Needs a failure as well: an operation that completes despite the pending quit reports its
    // normal result.
    if (quitPending && effects.failure) {
        // The operation's own error would only echo the cancel; the line says what happened.
        outcome = Outcome::failed(quitCancelled.in(current.language));
        outcome.cancelled = true;
        current.feedback = StyledText{outcome.text, ColourRole::secondary};
    } else if (effects.failure) {
        current.feedback = StyledText{*effects.failure, ColourRole::red};
    } else if (const QString text = effects.doneText.value_or(doneText.in(current.language));
               !text.isEmpty()) {
        outcome.text = text;
        current.feedback = StyledText{text, ColourRole::normal};
    }
    // Without the second condition, an operation that has nothing to say would record the line
    // left by an earlier one again.
    if (current.feedback && (effects.failure || effects.doneText || !doneText.in(current.language).isEmpty()))
        recentHistory.recordFeedback(environment.clock->now(), current.feedback->text);
    if (effects.unreachable)
        current.reachable = false;
    // Resetting the stamp makes the next successful pass ask for the address at once instead of
    // after the ten seconds.
    if (effects.addressForgotten) {
        current.advertisedAddress.reset();
        current.addressChecked = distantPast;
    }
    // Restored before render() below, so the status lines come out in the previous language.
    if (effects.languageBack)
        current.language = *effects.languageBack;
    const bool quitting = quitPending || (effects.quit && !effects.failure);
    current.busy = false;
    // A manager that quits keeps its spinner to the end.
    current.spinning = quitting;
    operationStop.reset();
    // The operation may have changed the service, so the next pass probes it whatever the time
    // since the last probe.
    current.lastServiceProbe = distantPast;
    readInstallation();
    render();
    return outcome;
}

// A refusal, or a success without text, leaves the shown line and the history untouched.
void ManagerState::conclude(const Outcome& outcome) {
    if (outcome.kind == Outcome::Kind::failed)
        current.feedback = StyledText{outcome.text, ColourRole::red};
    else if (outcome.kind == Outcome::Kind::done && !outcome.text.isEmpty())
        current.feedback = StyledText{outcome.text, ColourRole::normal};
    else
        return;
    recentHistory.recordFeedback(environment.clock->now(), outcome.text);
    emit changed();
}

void ManagerState::setModal(bool on) {
    current.modal = on;
    emit changed();
}

Outcome ManagerState::open(const QUrl& url) {
    // A missing open function counts as a failure, just like a desktop that refuses.
    if (environment.open && environment.open(url))
        return Outcome::done();
    const Outcome failed = Outcome::failed(ManagerError::openFailed(url.toString()).description());
    conclude(failed);
    return failed;
}

QCoro::Task<Outcome> ManagerState::setLanguage(const QString& code) {
    if (!isFree()) {
        // The view may already show the segment the user pressed; it goes back to the language in use.
        emit changed();
        return readyOutcome(
            Outcome::refused(current.busy ? Outcome::Refusal::busy : Outcome::Refusal::modal));
    }
    if (code == current.language)
        return readyOutcome(Outcome::done());
    // Taken before adoptLanguage overwrites it; sendLanguage hands it back if the request fails.
    const QString previous = current.language;
    adoptLanguage(code);
    if (!current.reachable) {
        environment.settings.setLanguage(code);
        return readyOutcome(Outcome::done());
    }
    // Both texts are empty, so a successful switch shows the spinner but no line. The lambda only
    // forwards: sendLanguage takes its values by copy, so its coroutine does not depend on the
    // captures.
    return run({}, {}, [settings = environment.settings, code, previous](OperationContext context) {
        return sendLanguage(context.api, settings, code, previous);
    });
}

void ManagerState::adoptLanguage(const QString& code) {
    current.language = code;
    render();
}

void ManagerState::requestQuit() {
    if (current.modal)
        return;
    if (current.busy) {
        // A repeated quit changes nothing while the first one is pending.
        if (!operationStop || quitPending)
            return;
        // This flag and the line below are set before the stop is requested, because a cancelled
        // wait can resume the operation inside request_stop() and run it on to finishOperation,
        // which reads the flag and replaces the line.
        quitPending = true;
        const bool interrupt = operationInterruption == Interruption::byQuit;
        current.feedback =
            StyledText{(interrupt ? quitCancels : quitAfter).in(current.language), ColourRole::secondary};
        emit changed();
        // The operation ends at its next wait, or at its end; runOperation then quits.
        if (interrupt)
            operationStop->request_stop();
        return;
    }
    quitNow();
}

void ManagerState::quitNow() {
    // The Bridge Server keeps running: quitting the manager only ends its own refreshing.
    tasks.cancelAll();
    // Listeners are told before environment.quit() is called.
    emit quitting();
    if (environment.quit)
        environment.quit();
}
