#pragma once

#include "Outcome.h"
#include "SupportReport.h"

#include <qcoro/qcorotask.h>

#include <functional>

class ManagerState;

// What a support report is made of now; `statusLines` are the status lines as the caller shows them.
SupportReportSources supportReportSources(ManagerState& state, const QString& statusLines);

// Saves the report to `path` as one of the state's operations: its busy text, then the outcome in the
// feedback line (in red when nothing was written). `done` learns the report's own outcome first.
QCoro::Task<Outcome> runSupportReport(ManagerState& state, SupportReportSources sources, QString path,
                                      std::function<void(const SupportReportOutcome&)> done = {});
