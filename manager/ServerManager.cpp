#include "ServerManager.h"

#include "ManagerActions.h"

ServerManager::ServerManager(ManagerEnvironment environment, ManagerView::Resources view)
    : managerState(std::move(environment)), viewResources(std::move(view)) {
    connect(&managerState, &ManagerState::quitting, this, &ServerManager::quitting);
}

ServerManager::~ServerManager() {
    // The actions' monitors and a running operation's last dialog need the view; they go first.
    managerActions.reset();
    managerView.reset();
}

void ServerManager::applicationDidFinishLaunching(bool refreshing) {
    if (managerView)
        return;
    viewResources.version = managerState.snapshot().version;
    viewResources.logoPath = managerState.resourcePath(QStringLiteral("tolva-audio-logo.png"));
    viewResources.trayIconPath = managerState.resourcePath(QStringLiteral("tray-speaker.png"));
    managerView = std::make_unique<ManagerView>(viewResources);
    managerActions = std::make_unique<ManagerActions>(managerState, managerView->dialogs());
    ManagerView* view = managerView.get();
    ManagerActions* actions = managerActions.get();
    ManagerState* state = &managerState;

    view->setCloseGuard([state] { return state->isFree(); });
    connect(state, &ManagerState::changed, view, [view, state] { view->show(state->presentation()); });
    connect(view, &ManagerView::actionTriggered, this,
            [actions](Action action) { actions->perform(action); });
    connect(view, &ManagerView::settingToggled, this,
            [actions](Action action, bool on) { actions->toggle(action, on); });
    connect(view, &ManagerView::hqPlayerChosen, this,
            [actions](int index) { actions->chooseHqPlayer(index); });
    connect(view, &ManagerView::languagePicked, state, &ManagerState::setLanguage);
    connect(view, &ManagerView::quitRequested, state, &ManagerState::requestQuit);

    managerState.start();
    view->showWindow();
    if (refreshing)
        managerState.startRefreshing();
}

void ServerManager::applicationShouldHandleReopen() {
    if (managerView)
        managerView->showWindow();
}
