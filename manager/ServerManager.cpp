#include "ServerManager.h"

#include "ManagerActions.h"
#include "ManagerWindow.h"
#include "Notifier.h"
#include "SupportReportFlow.h"

#include <QEvent>
#include <QTimer>

namespace {

// Runs `start` once `window` has painted for the first time, so that nothing the first window does not
// need (the TLS back-end, the first request) delays it; after `patience` also when the platform never
// shows the window, so the first pass still comes at start-up.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* window, std::function<void()> start, std::chrono::milliseconds patience)
        : QObject(window), start(std::move(start)) {
        window->installEventFilter(this);
        QTimer::singleShot(patience, this, [this] { fire(); });
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // Two turns of the event loop: the first finishes the turn that paints and flushes this frame, the
        // second lets whatever that turn queued run before the TLS back-end loads, which takes longer than
        // a frame.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { fire(); }); });
        }
        return false;
    }

private:
    void fire() {
        if (std::exchange(fired, true))
            return;
        start();
        deleteLater();
    }

    std::function<void()> start;
    bool painted = false;
    bool fired = false;
};

} // namespace

ServerManager::ServerManager(ManagerEnvironment environment, ManagerView::Resources view)
    : managerState(std::move(environment)), viewResources(std::move(view)) {
    connect(&managerState, &ManagerState::quitting, this, &ServerManager::quitting);
}

ServerManager::~ServerManager() {
    // The actions' monitors and a running operation's last dialog need the view; they go first.
    notifier.reset();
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
    connect(view, &ManagerView::actionTriggered, this, [actions, state, view](Action action) {
        switch (action) {
        case Action::supportReport:
            saveSupportReport(*state, *view);
            break;
        case Action::notifications:
            // Both menus' items turn the stored choice over, whatever tick they showed.
            Notifier::setEnabled(!Notifier::enabled());
            view->showNotificationsOn(Notifier::enabled());
            break;
        default:
            actions->perform(action);
            break;
        }
    });
    connect(view, &ManagerView::settingToggled, this,
            [actions](Action action, bool on) { actions->toggle(action, on); });
    connect(view, &ManagerView::hqPlayerChosen, this,
            [actions](int index) { actions->chooseHqPlayer(index); });
    connect(view, &ManagerView::languagePicked, state, &ManagerState::setLanguage);
    connect(view, &ManagerView::quitRequested, state, &ManagerState::requestQuit);

    notifier = std::make_unique<Notifier>(
        managerState, systemNotifications(QCoreApplication::applicationName()), ownOperations(managerState));
    connect(notifier.get(), &Notifier::activated, view, &ManagerView::showWindow);
    view->showNotificationsOn(Notifier::enabled());

    managerState.start();
    if (refreshing)
        new AfterFirstPaint(
            view->window(), [state] { state->startRefreshing(); }, std::chrono::seconds(2));
    view->showWindow();
}

void ServerManager::applicationShouldHandleReopen() {
    if (managerView)
        managerView->showWindow();
}
