/*
 * Collects what a support report needs from the manager's state and saves the report as an
 * operation of that state. Callers first build the sources, then pass them to the run, which wraps
 * the awaited save in a coroutine and turns its outcome into effects: a done text when something
 * was written, a failure otherwise.
 */
#include "SupportReportRun.h"

#include "ManagerState.h"

namespace {

QCoro::Task<Effects> reportOperation(SupportReportSources sources, QString path,
                                     std::function<void(const SupportReportOutcome&)> done) {
    // Copied first, because the next line moves `sources` away and the outcome text still needs
    // the language.
    const QString language = sources.language;
    const SupportReportOutcome outcome = co_await saveSupportReport(std::move(sources), std::move(path));
    if (done)
        done(outcome);
    Effects effects;
    // What could be read decides the line, so the report says it itself.
    if (outcome.written())
        effects.doneText = outcomeText(outcome, language);
    else
        effects.failure = outcomeText(outcome, language);
    co_return effects;
}

} // namespace

SupportReportSources supportReportSources(ManagerState& state, const QString& statusLines) {
    const ManagerState::Snapshot now = state.snapshot();
    return SupportReportSources{
        .api = state.api(),
        .launchctl = state.service().launchctl(),
        .launchctlEnvironment = state.service().toolEnvironment(),
        .agentTarget = BridgeService::target(),
        .configurationFile = state.service().layout().configurationFile(),
        .managerVersion = now.version,
        .language = now.language,
        .statusLines = statusLines,
        .history = state.history().text(now.language),
        .created = state.clock()->now(),
        .commandTimeLimit = std::chrono::seconds(15),
    };
}

QCoro::Task<Outcome> runSupportReport(ManagerState& state, SupportReportSources sources, QString path,
                                      std::function<void(const SupportReportOutcome&)> done) {
    // The lambda is not mutable, so its captures are const and the coroutine gets copies; they
    // live in its own frame and do not depend on the lambda.
    return state.run({"Support-Bericht wird erstellt …", "Creating support report …"}, {},
                     [sources = std::move(sources), path = std::move(path), done = std::move(done)](
                         OperationContext) { return reportOperation(sources, path, done); });
}
