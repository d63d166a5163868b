#pragma once

#include "ManagerState.h"
#include "ManagerView.h"

#include <QObject>

#include <memory>

class ManagerActions;
class Notifier;

// The manager put together: its state, its view and the actions between them, as the application's delegate
// starts, reopens and quits it.
class ServerManager : public QObject {
    Q_OBJECT

public:
    // `view` is there for tests that answer the folder chooser or watch the tray themselves.
    explicit ServerManager(ManagerEnvironment environment, ManagerView::Resources view = {});
    ~ServerManager() override;

    // Shows the window and, unless `refreshing` is off (tests drive the passes), starts the refresh task.
    void applicationDidFinishLaunching(bool refreshing = true);
    bool applicationShouldTerminate() const { return managerState.applicationShouldTerminate(); }
    void requestQuit() { managerState.requestQuit(); }
    void applicationShouldHandleReopen();

    ManagerState& state() { return managerState; }
    ManagerActions& actions() { return *managerActions; }
    ManagerView* view() const { return managerView.get(); }

signals:
    void quitting();

private:
    ManagerState managerState;
    ManagerView::Resources viewResources;
    std::unique_ptr<ManagerView> managerView;
    std::unique_ptr<ManagerActions> managerActions;
    std::unique_ptr<Notifier> notifier;
};
