#include "SupportReportFlow.h"

#include "ManagerState.h"
#include "ManagerView.h"
#include "Reveal.h"
#include "StatusReport.h"
#include "SupportReportRun.h"

#include <QDir>
#include <QStandardPaths>

void saveSupportReport(ManagerState& state, ManagerView& view) {
    if (!state.isFree())
        return;
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(defaultReportName(state.clock()->now()));
    const QString path = state.whileModal([&] { return view.askReportFile(suggested); });
    if (path.isEmpty())
        return;
    runSupportReport(
        state, supportReportSources(state, statusText(state.snapshot().status, state.snapshot().language)),
        path, [open = state.opener()](const SupportReportOutcome& outcome) {
            // Where no file manager shows the file, its folder opens as any other file does.
            if (outcome.written())
                revealFiles({outcome.path}, open);
        });
}
