#pragma once

class ManagerState;
class ManagerView;

// The window's support report: the save dialog on a dated name in the documents folder, the report as the
// state's operation, and the written file shown in the file manager.
void saveSupportReport(ManagerState& state, ManagerView& view);
