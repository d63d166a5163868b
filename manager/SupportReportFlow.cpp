/*
 * Asks where to save a support report and starts writing it. A refusal from the state ends the
 * call before any dialog, and an empty path counts as declined; otherwise runSupportReport gets
 * the sources, the path and a callback that shows the file.
 */
#include "SupportReportFlow.h"

#include "ManagerState.h"
#include "ManagerView.h"
#include "StatusReport.h"
#include "SupportReportRun.h"

#include <QDir>
#include <QStandardPaths>

namespace {} // namespace

QCoro::Task<Outcome> saveSupportReport(ManagerState& state, ManagerView& view) {
    if (const std::optional<Outcome::Refusal> refusal = state.refusal())
        return readyOutcome(Outcome::refused(*refusal));
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(defaultReportName(state.clock()->now()));
    const QString path = state.whileModal([&] { return view.askReportFile(suggested); });
    if (path.isEmpty())
        return readyOutcome(Outcome::declined());
    // Status and language are read after the dialog has closed, so the report has their values
    // from that moment.
    return runSupportReport(
        state, supportReportSources(state, statusText(state.snapshot().status, state.snapshot().language)),
        path, [reveal = state.desktop().reveal](const SupportReportOutcome& outcome) {
            // reveal is the callback's own copy and may be empty.
            if (outcome.written() && reveal)
                reveal({outcome.path});
        });
}
