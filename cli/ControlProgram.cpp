/*
 * Carries out one parsed command line against the manager's state and turns the outcome into text
 * and an exit status. A run parses the arguments, builds the state and the actions, starts the
 * state, and then answers at once or dispatches to one coroutine per command. Commands that depend
 * on the installation or on enabled controls first refresh the state, check it, and hand the
 * action's task to a shared step that maps its outcome to 0 or 1. Logs and the monitor ask the
 * server's API directly. While an action runs, change signals from the state put its progress on
 * the error stream. Every helper that needs the language or the snapshot relies on the state
 * having been built first.
 */
#include "ControlProgram.h"

#include "Completion.h"
#include "ErrorText.h"
#include "Failure.h"
#include "HelpTexts.h"
#include "MonitorPoller.h"
#include "ReportFormatting.h"
#include "StatusReport.h"
#include "SupportReportRun.h"
#include "TerminationSignals.h"
#include "TextPair.h"

#include <QDir>
#include <QJsonDocument>

namespace {

using namespace std::chrono_literals;
using Kind = ControlCommand::Kind;

// Moves the cursor home and clears the screen.
const QString clearScreen = QStringLiteral("\x1b[H\x1b[2J");

// The Connection Monitor's three parts as a terminal shows them, one after the other.
QString monitorScreen(const QString& measured, const QString& summary, const QString& report) {
    // Each part passes through terminalText on its own, before the line breaks are joined in and
    // before watch puts its clearing sequence in front, so neither goes through that conversion.
    // With an empty report the screen is just two lines, without the separating blank one.
    QString screen = terminalText(measured) + u'\n' + terminalText(summary) + u'\n';
    if (!report.isEmpty())
        screen += u'\n' + terminalText(report) + u'\n';
    return screen;
}

} // namespace

// Inside the parentheses the names mean the parameters, not the members they initialise. The
// interval set here holds until a monitor command brings its own.
ControlProgram::ControlProgram(ManagerEnvironment manager, ControlOutput output,
                               std::chrono::milliseconds watchInterval)
    : environment(std::move(manager)), output(std::move(output)), watchInterval(watchInterval) {}

// Cancels a running watch first, then drops the actions before the state they were built on.
ControlProgram::~ControlProgram() {
    watching.cancelAll();
    // The actions refer to the state.
    actions.reset();
    state.reset();
}

// Takes effect through the token that watch hands to its poller and through the check after each
// poll; the other commands here never look at it.
void ControlProgram::interrupt() {
    watching.cancelAll();
}

// The environment has to be complete before the state is built from it, and the signal connected
// before start(), so that no change is missed. Even a line that did not parse gets a state,
// because the usage error is worded in the language the state settles on.
QCoro::Task<int> ControlProgram::run(QStringList arguments) {
    const std::variant<ParsedCommandLine, UsageError> parsed = parseCommandLine(arguments);
    const auto* line = std::get_if<ParsedCommandLine>(&parsed);
    environment.arguments = QStringList{QStringLiteral("kelvanectl")} + arguments;
    // A --language given keeps its word over a language the server stores.
    if (line)
        environment.fixedLanguage = line->language;
    if (line && line->command && line->command->waitSeconds)
        environment.answerWait = std::chrono::seconds(*line->command->waitSeconds);
    state = std::make_unique<ManagerState>(environment);
    actions = std::make_unique<ManagerActions>(*state, answers);
    connect(state.get(), &ManagerState::changed, this, &ControlProgram::reportProgress);
    // The manager's own rule: the valid value after "--language", else the stored choice, else German.
    state->start();

    // Past this block `line` is not null, since the variant holds either a parsed line or an
    // error.
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        output.err(usageText(*error, language()));
        co_return 2;
    }
    quiet = line->quiet;
    if (line->help) {
        output.out(helpText(*line->help, language()));
        co_return 0;
    }
    // Help, version and completion are answered in this order without a refresh, so they do not
    // wait for one. When none of them is given, parseCommandLine has to have supplied a command,
    // which is dereferenced below without a check.
    if (line->version) {
        output.out(versionText(state->snapshot().version));
        co_return 0;
    }
    if (line->completion) {
        output.out(completionScript(*line->completion));
        co_return 0;
    }
    co_return co_await carryOut(*line->command);
}

// `command` refers into the parse result held in run's coroutine frame; that stays valid because
// run awaits this task to its end. The JSON choice is kept in a member for the methods that are
// not given the command.
QCoro::Task<int> ControlProgram::carryOut(const ControlCommand& command) {
    jsonOutput = command.json;
    switch (command.kind) {
    case Kind::status:
        co_return co_await status(command.json);
    case Kind::isRunning:
        co_return co_await isRunning();
    case Kind::start:
        co_return co_await startOrStop(Action::start);
    case Kind::stop:
        co_return co_await startOrStop(Action::stop);
    case Kind::restart:
        co_return co_await restart();
    case Kind::monitor:
        if (command.interval)
            watchInterval = *command.interval;
        if (command.watch)
            co_return co_await watch();
        co_return co_await monitor();
    case Kind::logs:
        co_return co_await logs(command.document);
    case Kind::set:
        co_return co_await setting(command.setting, command.on);
    case Kind::autostart:
        co_return co_await setting(Action::autostart, command.on);
    case Kind::hqplayerList:
    case Kind::hqplayerSelect:
    case Kind::hqplayerDiscover:
    case Kind::hqplayerAdd:
        co_return co_await hqPlayer(command);
    case Kind::addressShow:
    case Kind::addressAuto:
    case Kind::addressSet:
        co_return co_await address(command);
    case Kind::report:
        co_return co_await report(command.value);
    }
    // Reached only by a kind without a case above; it ends like a line that was not understood.
    co_return 2;
}

// Writes through output.out rather than result, so --quiet does not silence it: the status is what
// was asked for.
QCoro::Task<int> ControlProgram::status(bool json) {
    co_await refreshed();
    const ManagerState::Snapshot now = state->snapshot();
    if (json)
        output.out(jsonText(statusJson(
            StatusFacts{now.version, now.installation.installed, now.installation.hasCertificate,
                        BridgeService::availableIPv4(), state->presentation().controls.enabled, server()},
            state->presentationInput(), now.status)));
    else
        output.out(statusText(now.status, language()) +
                   installationLine(now.installation.installed, language()));
    co_return 0;
}

// The text goes through result and vanishes with --quiet, which leaves a script the exit status
// alone: 0, 3 or 4.
QCoro::Task<int> ControlProgram::isRunning() {
    co_await refreshed();
    const ManagerState::Snapshot now = state->snapshot();
    // A server that answers runs, whoever installed it; otherwise the installation decides.
    if (now.reachable) {
        result(
            TextPair{QStringLiteral("Bridge Server läuft."), QStringLiteral("Bridge Server is running.")}.in(
                language()));
        co_return 0;
    }
    if (!now.installation.installed) {
        result(TextPair{QStringLiteral("Die Bridge ist nicht installiert."),
                        QStringLiteral("The Bridge is not installed.")}
                   .in(language()));
        co_return 4;
    }
    result(TextPair{QStringLiteral("Bridge Server läuft nicht."),
                    QStringLiteral("Bridge Server is not running.")}
               .in(language()));
    co_return 3;
}

// Gives up only when both controls are disabled. If just the other one is enabled, the request
// still goes to perform, whose outcome then decides. Asking for the reason with start serves both,
// as unavailableReason treats start and stop alike.
QCoro::Task<int> ControlProgram::startOrStop(Action action) {
    co_await refreshed();
    if (!enabled(Action::start) && !enabled(Action::stop))
        co_return fail(unavailableReason(Action::start));
    co_return co_await concluded(actions->perform(action), action);
}

// The start is created only after the stop has concluded: a QCoro task begins running as soon as
// it is called, so creating both up front would let them overlap. A stop that fails ends the
// command with its status and nothing is started.
QCoro::Task<int> ControlProgram::restart() {
    co_await refreshed();
    if (!enabled(Action::start) && !enabled(Action::stop))
        co_return fail(unavailableReason(Action::start));
    if (const int stopped = co_await concluded(actions->perform(Action::stop), Action::stop); stopped != 0)
        co_return stopped;
    co_return co_await concluded(actions->perform(Action::start), Action::start);
}

// Shared by the `set` and `autostart` commands; `on` is the wanted value, not a request to flip
// the present one.
QCoro::Task<int> ControlProgram::setting(Action action, bool on) {
    co_await refreshed();
    if (!enabled(action))
        co_return fail(unavailableReason(action));
    co_return co_await concluded(actions->toggle(action, on), action);
}

QCoro::Task<int> ControlProgram::hqPlayer(const ControlCommand& command) {
    co_await refreshed();
    const QList<HqPlayerChoice> choices = state->snapshot().status.choiceList;
    switch (command.kind) {
    case Kind::hqplayerList: {
        // Listing needs only a server that answers, not an enabled control; the manual action
        // serves here just to find the reason.
        if (!state->snapshot().reachable)
            co_return fail(unavailableReason(Action::manual));
        output.out(jsonOutput ? jsonText(hqPlayersJson(choices, language()))
                              : hqPlayerLines(choices, language()));
        co_return 0;
    }
    case Kind::hqplayerSelect: {
        if (!enabled(Action::manual))
            co_return fail(unavailableReason(Action::manual));
        // The ID is turned into a position counted from one: a match at i = 2 calls
        // chooseHqPlayer(3). IDs are compared exactly, and the first match wins.
        for (qsizetype i = 0; i < choices.size(); ++i) {
            if (choices[i].id == command.value)
                co_return co_await concluded(actions->chooseHqPlayer(int(i) + 1), Action::manual);
        }
        co_return fail(TextPair{QStringLiteral("Unbekannte HQPlayer-ID „%1“. „kelvanectl hqplayer list“ "
                                               "zeigt die IDs."),
                                QStringLiteral("Unknown HQPlayer ID “%1”. “kelvanectl hqplayer list” shows "
                                               "the IDs.")}
                           .in(language())
                           .arg(echoed(command.value)));
    }
    case Kind::hqplayerDiscover:
        if (!enabled(Action::discover))
            co_return fail(unavailableReason(Action::discover));
        co_return co_await concluded(actions->perform(Action::discover), Action::discover);
    default:
        if (!enabled(Action::manual))
            co_return fail(unavailableReason(Action::manual));
        // The host must be in place before perform is called, since the action takes its input
        // from `answers` instead of asking in a dialog.
        answers.host = command.value;
        co_return co_await concluded(actions->perform(Action::manual), Action::manual);
    }
}

QCoro::Task<int> ControlProgram::address(const ControlCommand& command) {
    co_await refreshed();
    if (command.kind == Kind::addressShow) {
        // The address dialog's choices, with the one it would open on marked.
        const QStringList addresses = BridgeService::availableIPv4();
        const std::optional<QString> pinned = state->snapshot().installation.pinnedIPv4;
        // A pinned address that this machine no longer offers counts as not listed, so the mark
        // falls on the automatic line. With A and B available and C pinned, automatic is marked;
        // with B pinned, only B is.
        const bool pinnedListed = pinned && addresses.contains(*pinned);
        if (jsonOutput) {
            output.out(jsonText(addressJson(pinned, state->snapshot().advertisedAddress, addresses)));
            co_return 0;
        }
        QString text = addressLine(state->snapshot().status, language());
        text += (pinnedListed ? QStringLiteral("○ ") : QStringLiteral("● ")) +
                TextPair{QStringLiteral("Automatisch"), QStringLiteral("Automatic")}.in(language()) + u'\n';
        // Comparing an empty optional with a string gives false, so without a pinned address none
        // of these lines is marked.
        for (const QString& address : addresses)
            text += (pinned == address ? QStringLiteral("● ") : QStringLiteral("○ ")) + address + u'\n';
        output.out(text);
        co_return 0;
    }
    if (!enabled(Action::address))
        co_return fail(unavailableReason(Action::address));
    // An empty optional inside the choice stands for automatic; only the `set` form carries an
    // address.
    answers.address = AddressChoice{command.kind == Kind::addressSet ? std::optional<QString>(command.value)
                                                                     : std::nullopt};
    co_return co_await concluded(actions->perform(Action::address), Action::address);
}

QCoro::Task<int> ControlProgram::logs(BridgeAPI::Document which) {
    try {
        const QString text = co_await state->api().document(which);
        // The document as the window writes it to its file, untouched.
        output.out(text);
        co_return 0;
    } catch (const std::exception& error) {
        co_return fail(describe(error));
    }
}

// One direct request without a refresh. On failure with JSON, the object describing the error goes
// to standard output and the readable message still goes to the error stream, with status 1.
QCoro::Task<int> ControlProgram::monitor() {
    try {
        const InspectorSnapshot snapshot = co_await state->api().monitor();
        if (jsonOutput) {
            output.out(jsonText(monitorJson(snapshot, std::nullopt)));
            co_return 0;
        }
        output.out(monitorScreen(measuredText(snapshot.capturedUtc, language()),
                                 summaryText(snapshot, language()), formatConnections(snapshot, language())));
        co_return 0;
    } catch (const std::exception& error) {
        if (jsonOutput)
            output.out(
                jsonText(monitorJson(std::nullopt, explainError(describe(error), language(), server()))));
        co_return fail(unavailableText(describe(error), language()));
    }
}

// The signal handling object lives in this frame, so termination requests are tied to interrupt
// only while watching. A failed poll does not end the loop; only cancelling does, and that gives
// 0. The language is read once, so all output of one watch stays in it.
QCoro::Task<int> ControlProgram::watch() {
    TerminationSignals endRequests;
    connect(&endRequests, &TerminationSignals::requested, this, &ControlProgram::interrupt);
    MonitorPoller poller(state->api(), watchInterval);
    const QString lang = language();
    // As in the window: a failed poll only replaces the summary; the time and the report stay.
    QString measured = measuredText(std::nullopt, lang);
    QString report;
    QString shown;
    std::optional<InspectorSnapshot> last;
    for (;;) {
        // No value means the wait was cancelled; the second check catches a cancellation that came
        // while a poll was finishing.
        const std::optional<MonitorPoll> poll = co_await poller.next(watching.token());
        if (!poll || watching.cancelled())
            break;
        QString summary;
        std::optional<ExplainedError> failed;
        if (poll->snapshot) {
            measured = measuredText(poll->snapshot->capturedUtc, lang);
            summary = summaryText(*poll->snapshot, lang);
            report = formatConnections(*poll->snapshot, lang);
            last = poll->snapshot;
        } else {
            summary = unavailableText(poll->failure, lang);
            failed = explainError(poll->failure, lang, server());
        }
        // `failed` is new in each round while `last` survives, so after a failure the object
        // carries the last good snapshot together with the error, and the next success drops the
        // error. Identical lines in a row are written once.
        if (jsonOutput) {
            // One object per line for every change: a script reads line by line.
            const QString line = jsonLine(monitorJson(last, failed));
            if (line != shown)
                output.out(line);
            shown = line;
        } else if (const QString screen = monitorScreen(measured, summary, report); screen != shown) {
            // A pipe or file gets each new report after the last, parted by an empty line.
            output.out(output.terminal ? clearScreen + screen : (shown.isEmpty() ? screen : u'\n' + screen));
            shown = screen;
        }
    }
    co_return 0;
}

// `path` is taken by value because an empty one is replaced by a default name. The progress line
// is written even with --quiet.
QCoro::Task<int> ControlProgram::report(QString path) {
    co_await refreshed();
    if (!enabled(Action::supportReport))
        co_return fail(unavailableReason(Action::supportReport));
    if (path.isEmpty())
        path = defaultReportName(state->clock()->now());
    // Nothing here changes the server or the agent, so the operation is awaited for its outcome directly.
    output.err(TextPair{QStringLiteral("Support-Bericht wird erstellt …"),
                        QStringLiteral("Creating support report …")}
                   .in(language()) +
               u'\n');
    SupportReportSources sources =
        supportReportSources(*state, statusText(state->snapshot().status, language()));
    sources.language = language();
    // A relative path is resolved against the working directory, so `a.txt` run from /tmp becomes
    // /tmp/a.txt; an absolute one stays as it is.
    const SupportReportOutcome outcome =
        co_await saveSupportReport(std::move(sources), QDir::current().absoluteFilePath(path));
    if (!outcome.written())
        co_return fail(outcomeText(outcome, language()));
    // Parts that could not be gathered are only mentioned on the error stream; the report was
    // written, so the status remains 0.
    for (const QString& missing : outcome.missing)
        output.err(terminalText(missing) + u'\n');
    output.out(outcomeText(outcome, language()) + u'\n' + outcome.path + u'\n');
    co_return 0;
}

QCoro::Task<void> ControlProgram::refreshed() {
    co_await state->refresh();
}

// `which` is needed only to word a refusal. A declined outcome leaves the switch and is reported
// as cancelled, with status 1.
QCoro::Task<int> ControlProgram::concluded(QCoro::Task<Outcome> action, Action which) {
    const Outcome outcome = co_await std::move(action);
    switch (outcome.kind) {
    case Outcome::Kind::done:
        if (!outcome.text.isEmpty())
            result(outcome.text);
        co_return 0;
    case Outcome::Kind::failed:
        co_return fail(outcome.text);
    case Outcome::Kind::refused:
        co_return fail(refusalReason(outcome.refusal, which));
    case Outcome::Kind::declined:
        break;
    }
    co_return fail(TextPair{QStringLiteral("Abgebrochen."), QStringLiteral("Cancelled.")}.in(language()));
}

void ControlProgram::reportProgress() {
    const ManagerState::Snapshot now = state->snapshot();
    // Forgetting the text once idle lets a later operation with the same wording show it again,
    // while repeated change signals during one operation print it once.
    if (!now.busy) {
        shownProgress.clear();
        return;
    }
    // The busy text, once, as the feedback line shows it while the operation runs.
    if (!quiet && now.feedback && now.feedback->colour == ColourRole::secondary &&
        now.feedback->text != shownProgress) {
        shownProgress = now.feedback->text;
        output.err(shownProgress + u'\n');
    }
}

void ControlProgram::result(const QString& line) {
    if (!quiet)
        output.out(line + u'\n');
}

// Returns the status so that a caller can end with `co_return fail(...)`.
int ControlProgram::fail(const QString& description) {
    output.err(failureMessage(explainError(description, language(), server()), language()));
    return 1;
}

QString ControlProgram::server() const {
    return QUrl(environment.apiBaseUrl).authority();
}

// This and unavailableReason call each other, but the round trip ends: the other passes only
// `elsewhere`, which is answered directly here.
QString ControlProgram::refusalReason(Outcome::Refusal refusal, Action action) const {
    switch (refusal) {
    case Outcome::Refusal::busy:
    case Outcome::Refusal::modal:
    case Outcome::Refusal::elsewhere:
        return TextPair{
            QStringLiteral("Gerade läuft eine andere Aktion im Manager-Fenster oder in kelvanectl. "
                           "Bitte danach erneut versuchen."),
            QStringLiteral("Another action is running in the manager window or in kelvanectl. "
                           "Please try again afterwards.")}
            .in(language());
    case Outcome::Refusal::disabled:
    case Outcome::Refusal::none:
        break;
    }
    return unavailableReason(action);
}

QString ControlProgram::unavailableReason(Action action) const {
    const ManagerState::Snapshot now = state->snapshot();
    // Checked first, because an operation running elsewhere can be the cause whatever the action
    // is, and the texts below would then mislead.
    if (now.operationElsewhere)
        return refusalReason(Outcome::Refusal::elsewhere, action);
    switch (action) {
    case Action::start:
    case Action::stop:
    case Action::address:
    case Action::autostart:
        return TextPair{QStringLiteral("Die Bridge ist für diesen Benutzer nicht installiert."),
                        QStringLiteral("The Bridge is not installed for this user.")}
            .in(language());
    default:
        break;
    }
    // The window explains an unreachable server in its inspector line.
    if (!now.reachable && now.status.inspectorSummary &&
        now.status.inspectorSummary->text != QStringLiteral("–"))
        return now.status.inspectorSummary->text;
    if (action == Action::discover && now.lastSnapshot && now.lastSnapshot->manager &&
        now.lastSnapshot->manager->runtime.searchActive)
        return TextPair{QStringLiteral("Die HQPlayer-Suche läuft bereits."),
                        QStringLiteral("HQPlayer discovery is already running.")}
            .in(language());
    return TextPair{QStringLiteral("Der Bridge Server lässt das gerade nicht zu."),
                    QStringLiteral("The Bridge Server does not allow this right now.")}
        .in(language());
}

// Reflects the state at the moment of the call, which is why the commands refresh before asking.
bool ControlProgram::enabled(Action action) const {
    return state->presentation().controls.enabled.value(action);
}

QString ControlProgram::language() const {
    return state->snapshot().language;
}
