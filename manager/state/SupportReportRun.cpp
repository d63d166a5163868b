#include "SupportReportRun.h"

#include "Failure.h"
#include "ManagerState.h"

#include <QPointer>

namespace {

QCoro::Task<void> reportOperation(QPointer<ManagerState> state, SupportReportSources sources, QString path,
                                  std::function<void(const SupportReportOutcome&)> done) {
    const QString language = sources.language;
    const SupportReportOutcome outcome = co_await saveSupportReport(std::move(sources), std::move(path));
    if (done)
        done(outcome);
    if (!outcome.written())
        throw PlatformError(PlatformError::Domain::fileSystem, 0, outcomeText(outcome, language));
    // The operation's done text depends on what could be read, so it is said here and execute adds none.
    if (state)
        state->showFeedback(outcomeText(outcome, language), ColourRole::normal);
}

} // namespace

SupportReportSources supportReportSources(ManagerState& state, const QString& statusLines) {
    const ManagerState::Snapshot now = state.snapshot();
    return SupportReportSources{
        .api = state.api(),
        .launchctl = state.service().launchctl(),
        .agentTarget = BridgeService::target(),
        .configurationFile = BridgeService::configurationFile(),
        .managerVersion = now.version,
        .language = now.language,
        .statusLines = statusLines,
        .history = state.history().text(now.language),
        .created = state.clock()->now(),
        .commandTimeLimit = std::chrono::seconds(15),
    };
}

void runSupportReport(ManagerState& state, SupportReportSources sources, QString path,
                      std::function<void(const SupportReportOutcome&)> done) {
    state.execute({"Support-Bericht wird erstellt …", "Creating support report …"}, {},
                  [self = QPointer<ManagerState>(&state), sources = std::move(sources),
                   path = std::move(path),
                   done = std::move(done)] { return reportOperation(self, sources, path, done); });
}
