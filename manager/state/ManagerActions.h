#pragma once

#include "Action.h"
#include "BridgeAPI.h"
#include "Outcome.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class ManagerDialogs;
class ManagerState;
class MonitorWindow;

// What each of the manager's actions does: the question it asks, if any, and the operation it runs on the
// state. Every entry gives the action's outcome. It also keeps count of the open Connection Monitors.
class ManagerActions {
public:
    ManagerActions(ManagerState& state, ManagerDialogs& dialogs);
    ~ManagerActions();

    QCoro::Task<Outcome> perform(Action action);
    // A checkbox the user set to `on`.
    QCoro::Task<Outcome> toggle(Action action, bool on);
    // An entry of the HQPlayer pop-up: 0 is its prompt, n the n-th listed player.
    QCoro::Task<Outcome> chooseHqPlayer(int index);

    int openMonitors() const { return int(monitors.size()); }

private:
    QCoro::Task<Outcome> switchAutostart(bool on);
    QCoro::Task<Outcome> changeSetting(Action action, bool on);
    QCoro::Task<Outcome> changeInspector(bool enabled, bool logged);
    QCoro::Task<Outcome> addHqPlayer();
    QCoro::Task<Outcome> chooseAddress();
    QCoro::Task<Outcome> openServerDocument(BridgeAPI::Document which);
    Outcome openBundledPDF(const QString& name);
    Outcome showMonitor();
    QCoro::Task<Outcome> provideCA();
    Outcome showCA();
    QCoro::Task<Outcome> trustCA();
    QCoro::Task<Outcome> repair();
    QCoro::Task<Outcome> uninstall();

    ManagerState& state;
    ManagerDialogs& dialogs;
    std::vector<std::unique_ptr<MonitorWindow>> monitors;
    // Expires with the actions: an entry whose question is answered after they have gone does nothing.
    std::shared_ptr<int> lifetime = std::make_shared<int>();
};

// The words for the agent's state in a line a user reads.
TextPair agentStateText(BridgeService::State state);
