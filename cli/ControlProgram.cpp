#include "ControlProgram.h"

#include "Failure.h"
#include "HelpTexts.h"
#include "ReportFormatting.h"
#include "StatusReport.h"
#include "SupportReportRun.h"
#include "TerminationSignals.h"
#include "TextPair.h"

#include <QDir>
#include <QJsonDocument>

#include <qcoro/qcorosignal.h>

namespace {

using namespace std::chrono_literals;
using Kind = ControlCommand::Kind;

QString describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->description();
    return QString::fromLocal8Bit(error.what());
}

// Moves the cursor home and clears the screen.
const QString clearScreen = QStringLiteral("\x1b[H\x1b[2J");

// The Connection Monitor's three parts as a terminal shows them, one after the other.
QString monitorScreen(const QString& measured, const QString& summary, const QString& report) {
    QString screen = terminalText(measured) + u'\n' + terminalText(summary) + u'\n';
    if (!report.isEmpty())
        screen += u'\n' + terminalText(report) + u'\n';
    return screen;
}

} // namespace

ControlProgram::ControlProgram(ManagerEnvironment manager, ControlOutput output,
                               std::chrono::milliseconds watchInterval)
    : environment(std::move(manager)), output(std::move(output)), watchInterval(watchInterval) {}

ControlProgram::~ControlProgram() {
    watching.cancelAll();
    // The actions refer to the state.
    actions.reset();
    state.reset();
}

void ControlProgram::interrupt() {
    watching.cancelAll();
}

QCoro::Task<int> ControlProgram::run(QStringList arguments) {
    environment.arguments = QStringList{QStringLiteral("kelvanectl")} + arguments;
    state = std::make_unique<ManagerState>(environment);
    actions = std::make_unique<ManagerActions>(*state, answers);
    connect(state.get(), &ManagerState::changed, this, &ControlProgram::reportProgress);
    // The manager's own rule: the valid value after "--language", else the stored choice, else German.
    state->start();

    const std::variant<ParsedCommandLine, UsageError> parsed = parseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        output.err(error->message.in(language()) + u'\n' + helpHint(error->topic, language()) + u'\n');
        co_return 2;
    }
    const ParsedCommandLine& line = std::get<ParsedCommandLine>(parsed);
    requestedLanguage = line.language;
    if (line.help) {
        output.out(helpText(*line.help, language()));
        co_return 0;
    }
    const int status = co_await carryOut(*line.command);
    co_await settle();
    co_return status;
}

QCoro::Task<int> ControlProgram::carryOut(const ControlCommand& command) {
    switch (command.kind) {
    case Kind::status:
        co_return co_await status(command.json);
    case Kind::start:
    case Kind::stop:
        co_await refreshed();
        if (!enabled(Action::start) && !enabled(Action::stop))
            co_return fail(unavailableReason(Action::start));
        {
            const int before = begin();
            actions->perform(command.kind == Kind::start ? Action::start : Action::stop);
            co_return co_await followed(before);
        }
    case Kind::restart:
        co_return co_await restart();
    case Kind::monitor:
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
    co_return 2;
}

QCoro::Task<int> ControlProgram::status(bool json) {
    co_await refreshed();
    const Presentation shown = state->snapshot().status;
    if (json)
        output.out(QString::fromUtf8(
            QJsonDocument(statusJson(presentationInput(), shown, BridgeService::installed()))
                .toJson(QJsonDocument::Indented)));
    else
        output.out(statusText(shown, language()));
    co_return 0;
}

QCoro::Task<int> ControlProgram::restart() {
    co_await refreshed();
    if (!enabled(Action::start) && !enabled(Action::stop))
        co_return fail(unavailableReason(Action::start));
    const int beforeStop = begin();
    actions->perform(Action::stop);
    if (const int stopped = co_await followed(beforeStop); stopped != 0)
        co_return stopped;
    const int beforeStart = begin();
    actions->perform(Action::start);
    co_return co_await followed(beforeStart);
}

QCoro::Task<int> ControlProgram::setting(Action action, bool on) {
    co_await refreshed();
    if (!enabled(action))
        co_return fail(unavailableReason(action));
    const int before = begin();
    actions->toggle(action, on);
    co_return co_await followed(before);
}

QCoro::Task<int> ControlProgram::hqPlayer(const ControlCommand& command) {
    co_await refreshed();
    const QList<HqPlayerChoice> choices = state->snapshot().status.choiceList;
    switch (command.kind) {
    case Kind::hqplayerList: {
        if (!state->snapshot().reachable)
            co_return fail(unavailableReason(Action::manual));
        QString list;
        for (const HqPlayerChoice& choice : choices)
            list += (choice.active ? QStringLiteral("● ") : QStringLiteral("○ ")) + terminalText(choice.id) +
                    QStringLiteral("  ") + terminalText(choiceTitle(choice, language())) + u'\n';
        output.out(list);
        co_return 0;
    }
    case Kind::hqplayerSelect: {
        if (!enabled(Action::manual))
            co_return fail(unavailableReason(Action::manual));
        for (qsizetype i = 0; i < choices.size(); ++i) {
            if (choices[i].id == command.value) {
                const int before = begin();
                actions->chooseHqPlayer(int(i) + 1);
                co_return co_await followed(before);
            }
        }
        co_return fail(TextPair{QStringLiteral("Unbekannte HQPlayer-ID „%1“. „kelvanectl hqplayer list“ "
                                               "zeigt die IDs."),
                                QStringLiteral("Unknown HQPlayer ID “%1”. “kelvanectl hqplayer list” shows "
                                               "the IDs.")}
                           .in(language())
                           .arg(terminalText(command.value)));
    }
    case Kind::hqplayerDiscover:
        if (!enabled(Action::discover))
            co_return fail(unavailableReason(Action::discover));
        {
            const int before = begin();
            actions->perform(Action::discover);
            co_return co_await followed(before);
        }
    default:
        if (!enabled(Action::manual))
            co_return fail(unavailableReason(Action::manual));
        answers.host = command.value;
        const int before = begin();
        actions->perform(Action::manual);
        co_return co_await followed(before);
    }
}

QCoro::Task<int> ControlProgram::address(const ControlCommand& command) {
    co_await refreshed();
    if (command.kind == Kind::addressShow) {
        // The address dialog's choices, with the one it would open on marked.
        const QStringList addresses = BridgeService::availableIPv4();
        const std::optional<QString> pinned = BridgeService::pinnedIPv4();
        const bool pinnedListed = pinned && addresses.contains(*pinned);
        QString text = addressLine(state->snapshot().status, language());
        text += (pinnedListed ? QStringLiteral("○ ") : QStringLiteral("● ")) +
                TextPair{QStringLiteral("Automatisch"), QStringLiteral("Automatic")}.in(language()) + u'\n';
        for (const QString& address : addresses)
            text += (pinned == address ? QStringLiteral("● ") : QStringLiteral("○ ")) + address + u'\n';
        output.out(text);
        co_return 0;
    }
    if (!enabled(Action::address))
        co_return fail(unavailableReason(Action::address));
    answers.address = AddressChoice{command.kind == Kind::addressSet ? std::optional<QString>(command.value)
                                                                     : std::nullopt};
    const int before = begin();
    actions->perform(Action::address);
    co_return co_await followed(before);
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

QCoro::Task<int> ControlProgram::monitor() {
    try {
        const InspectorSnapshot snapshot = co_await state->api().monitor();
        output.out(monitorScreen(measuredText(snapshot.capturedUtc, language()),
                                 summaryText(snapshot, language()), formatConnections(snapshot, language())));
        co_return 0;
    } catch (const std::exception& error) {
        co_return fail(unavailableText(describe(error), language()));
    }
}

QCoro::Task<int> ControlProgram::watch() {
    TerminationSignals endRequests;
    connect(&endRequests, &TerminationSignals::requested, this, &ControlProgram::interrupt);
    const BridgeAPI api = state->api();
    const QString lang = language();
    // As in the window: a failed poll only replaces the summary; the time and the report stay.
    QString measured = measuredText(std::nullopt, lang);
    QString report;
    QString shown;
    while (!watching.cancelled()) {
        QString summary;
        try {
            const InspectorSnapshot snapshot = co_await api.monitor();
            measured = measuredText(snapshot.capturedUtc, lang);
            summary = summaryText(snapshot, lang);
            report = formatConnections(snapshot, lang);
        } catch (const std::exception& error) {
            summary = unavailableText(describe(error), lang);
        }
        if (watching.cancelled())
            break;
        const QString screen = monitorScreen(measured, summary, report);
        if (screen != shown) {
            // A pipe or file gets each new report after the last, parted by an empty line.
            output.out(output.terminal ? clearScreen + screen : (shown.isEmpty() ? screen : u'\n' + screen));
            shown = screen;
        }
        co_await watching.sleep(watchInterval);
    }
    co_return 0;
}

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
    const SupportReportOutcome outcome =
        co_await saveSupportReport(std::move(sources), QDir::current().absoluteFilePath(path));
    if (!outcome.written())
        co_return fail(outcomeText(outcome, language()));
    for (const QString& missing : outcome.missing)
        output.err(terminalText(missing) + u'\n');
    output.out(outcomeText(outcome, language()) + u'\n' + outcome.path + u'\n');
    co_return 0;
}

QCoro::Task<void> ControlProgram::refreshed() {
    co_await state->refresh();
    holdLanguage();
}

int ControlProgram::begin() {
    holdLanguage();
    return state->snapshot().change;
}

QCoro::Task<int> ControlProgram::followed(int before) {
    if (state->snapshot().change == before)
        co_return 0;
    while (state->snapshot().busy)
        co_await qCoro(state.get(), &ManagerState::changed, 250ms);
    // Out of the state's signal before anything else is started on it.
    co_await sleepFor(0ms, {});
    const std::optional<StyledText> result = state->snapshot().feedback;
    if (result && result->colour == ColourRole::red)
        co_return fail(result->text);
    if (result && result->colour == ColourRole::normal)
        output.out(result->text + u'\n');
    co_return 0;
}

QCoro::Task<void> ControlProgram::settle() {
    // A refresh pass that an operation overtook ends without a word, hence the look every quarter second.
    while (state->snapshot().busy || state->snapshot().refreshing)
        co_await qCoro(state.get(), &ManagerState::changed, 250ms);
}

void ControlProgram::reportProgress() {
    const ManagerState::Snapshot now = state->snapshot();
    if (!now.busy) {
        shownProgress.clear();
        return;
    }
    // The busy text, once, as the feedback line shows it while the operation runs.
    if (now.feedback && now.feedback->colour == ColourRole::secondary &&
        now.feedback->text != shownProgress) {
        shownProgress = now.feedback->text;
        output.err(shownProgress + u'\n');
    }
}

int ControlProgram::fail(const QString& description) {
    output.err(terminalText(description) + u'\n');
    return 1;
}

QString ControlProgram::unavailableReason(Action action) const {
    const ManagerState::Snapshot now = state->snapshot();
    switch (action) {
    case Action::start:
    case Action::stop:
    case Action::address:
    case Action::autostart:
        return TextPair{QStringLiteral("Die Bridge ist nicht installiert."),
                        QStringLiteral("The Bridge is not installed.")}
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

bool ControlProgram::enabled(Action action) const {
    return state->presentation().controls.enabled.value(action);
}

QString ControlProgram::language() const {
    return requestedLanguage.value_or(state->snapshot().language);
}

void ControlProgram::holdLanguage() {
    const QString adopted = state->snapshot().language;
    if (requestedLanguage && adopted != *requestedLanguage)
        state->setLanguageBack(adopted, *requestedLanguage);
}

PresentationInput ControlProgram::presentationInput() const {
    const ManagerState::Snapshot now = state->snapshot();
    return PresentationInput{
        now.reachable,
        now.serviceState,
        now.refreshError,
        now.lastBridgeContact,
        now.lastSnapshot,
        now.advertisedAddress,
        BridgeService::pinnedIPv4(),
        BridgeService::autostart(),
        now.language,
    };
}
