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

// The window shows an outcome through the state's feedback line; whoever watches the manager (a test, an
// assistive tool) learns the value itself.
QCoro::Task<void> shown(QPointer<ServerManager> manager, QCoro::Task<Outcome> operation) {
    const Outcome outcome = co_await std::move(operation);
    if (manager)
        emit manager->concluded(outcome);
}

} // namespace

ServerManager::ServerManager(ManagerEnvironment environment, ManagerView::Resources view)
    : managerState(environment), viewResources(std::move(view)) {
    // The window keeps its frame beside the state's language.
    viewResources.settings = environment.settings;
    connect(&managerState, &ManagerState::quitting, this, &ServerManager::quitting);
}

ServerManager::~ServerManager() {
    // The actions' monitors and a running operation's last dialog need the view; they go first.
    notifier.reset();
    managerActions.reset();
    managerView.reset();
}

void ServerManager::applicationDidFinishLaunching() {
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
    TaskScope* launched = &operations;
    const QPointer<ServerManager> self(this);

    view->setCloseGuard([state] { return state->isFree(); });
    connect(state, &ManagerState::changed, view, [view, state] { view->show(state->presentation()); });
    connect(view, &ManagerView::actionTriggered, this,
            [this, self, actions, state, view, launched](Action action) {
                switch (action) {
                case Action::supportReport:
                    launched->launch(shown(self, saveSupportReport(*state, *view)));
                    break;
                case Action::notifications:
                    // Both menus' items turn the stored choice over, whatever tick they showed.
                    notifier->setEnabled(!notifier->enabled());
                    view->showNotificationsOn(notifier->enabled());
                    break;
                default:
                    launched->launch(shown(self, actions->perform(action)));
                    break;
                }
            });
    connect(view, &ManagerView::settingToggled, this, [self, actions, launched](Action action, bool on) {
        launched->launch(shown(self, actions->toggle(action, on)));
    });
    connect(view, &ManagerView::hqPlayerChosen, this, [self, actions, launched](int index) {
        launched->launch(shown(self, actions->chooseHqPlayer(index)));
    });
    connect(view, &ManagerView::languagePicked, this, [self, state, launched](const QString& language) {
        launched->launch(shown(self, state->setLanguage(language)));
    });
    connect(view, &ManagerView::quitRequested, state, &ManagerState::requestQuit);

    notifier = std::make_unique<Notifier>(managerState, viewResources.settings,
                                          systemNotifications(QCoreApplication::applicationName()),
                                          causedByAnOperation(managerState));
    connect(notifier.get(), &Notifier::activated, view, &ManagerView::showWindow);
    view->showNotificationsOn(notifier->enabled());

    managerState.start();
    view->showWindow();
}

void ServerManager::startRefreshingAfterFirstPaint() {
    if (!managerView)
        return;
    ManagerState* state = &managerState;
    new AfterFirstPaint(
        managerView->window(), [state] { state->startRefreshing(); }, std::chrono::seconds(2));
}

void ServerManager::applicationShouldHandleReopen() {
    if (managerView)
        managerView->showWindow();
}
