#pragma once

#include "ManagerState.h"
#include "ManagerView.h"
#include "TaskScope.h"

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

    // Builds and shows the window.
    void applicationDidFinishLaunching();
    // Starts the refresh task once the window has painted for the first time, so that nothing the first
    // window does not need (the TLS back-end, the first request) delays it.
    void startRefreshingAfterFirstPaint();
    bool applicationShouldTerminate() const { return managerState.applicationShouldTerminate(); }
    void requestQuit() { managerState.requestQuit(); }
    void applicationShouldHandleReopen();

    ManagerState& state() { return managerState; }
    ManagerActions& actions() { return *managerActions; }
    ManagerView* view() const { return managerView.get(); }

signals:
    void quitting();
    // An operation the view started has ended with `outcome`.
    void concluded(const Outcome& outcome);

private:
    ManagerState managerState;
    ManagerView::Resources viewResources;
    std::unique_ptr<ManagerView> managerView;
    std::unique_ptr<ManagerActions> managerActions;
    // The operations the view started.
    TaskScope operations;
    std::unique_ptr<Notifier> notifier;
};
