#pragma once

#include "Action.h"
#include "BridgeAPI.h"

#include <memory>
#include <vector>

class ManagerDialogs;
class ManagerState;
class MonitorWindow;

// What each of the manager's actions does: the question it asks, if any, and the operation it starts on the
// state. It also keeps count of the open Connection Monitors.
class ManagerActions {
public:
    ManagerActions(ManagerState& state, ManagerDialogs& dialogs);
    ~ManagerActions();

    void perform(Action action);
    // A checkbox the user set to `on`.
    void toggle(Action action, bool on);
    // An entry of the HQPlayer pop-up: 0 is its prompt, n the n-th listed player.
    void chooseHqPlayer(int index);

    int openMonitors() const { return int(monitors.size()); }

private:
    void switchAutostart(bool on);
    void changeSetting(Action action, bool on);
    void changeInspector(bool enabled, bool logged);
    void addHqPlayer();
    void chooseAddress();
    void openServerDocument(BridgeAPI::Document which);
    void openBundledPDF(const QString& name);
    void showMonitor();
    void provideCA();
    void showCA();
    void trustCA();
    void repair();
    void uninstall();

    ManagerState& state;
    ManagerDialogs& dialogs;
    std::vector<std::unique_ptr<MonitorWindow>> monitors;
};
