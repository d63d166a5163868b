#pragma once

#include "Outcome.h"

#include <qcoro/qcorotask.h>

class ManagerState;
class ManagerView;

// The window's support report: the save dialog on a dated name in the documents folder, the report as the
// state's operation, and the written file shown in the file manager.
QCoro::Task<Outcome> saveSupportReport(ManagerState& state, ManagerView& view);
