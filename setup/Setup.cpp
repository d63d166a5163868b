/*
 * Joins the setup's flow, which holds the state, to its window, which shows it. Clicks in the
 * window go to the flow as signals; the flow answers with changed(), and the window renders the
 * flow's whole view again. Termination signals and the session's end go to the flow too, so it
 * alone decides whether the program may end now. The constructor makes the connections, and
 * start() must follow to show the window.
 */
#include "Setup.h"

#include "AlertDialog.h"
#include "SetupWindow.h"
#include "TerminationSignals.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>

namespace {

// The flow asks without knowing of windows; its alerts are sheets on the setup window.
class WindowSheets : public AlertPresenter {
public:
    explicit WindowSheets(QWidget* window) : window(window) {}

    void present(QWidget* over, const AlertDescription& description,
                 std::function<void(int)> answered) override {
        SheetPresenter().present(over ? over : window.data(), description, std::move(answered));
    }

private:
    // Becomes null when the window is destroyed, so a late alert does not reach a dead widget.
    QPointer<QWidget> window;
};

} // namespace

Setup::Setup(SetupEnvironment environment, QObject* parent)
    : QObject(parent), setupWindow(std::make_unique<SetupWindow>()) {
    // Must come before the environment is moved into the flow. A presenter given by the caller
    // stays.
    if (!environment.alerts)
        environment.alerts = std::make_shared<WindowSheets>(setupWindow.get());
    setupFlow = std::make_unique<SetupFlow>(std::move(environment));
    SetupWindow* window = setupWindow.get();
    SetupFlow* flow = setupFlow.get();

    // Asking has an effect: a refusal is noted in the flow and rendered.
    window->mayClose = [flow] { return flow->mayClose(); };
    connect(window, &SetupWindow::languageChosen, flow, &SetupFlow::chooseLanguage);
    connect(window, &SetupWindow::acceptanceToggled, flow, &SetupFlow::setAccepted);
    connect(window, &SetupWindow::noticesClicked, flow, &SetupFlow::showNotices);
    connect(window, &SetupWindow::installClicked, flow, &SetupFlow::installClicked);
    connect(window, &SetupWindow::cancelClicked, flow, &SetupFlow::closeSetup);
    connect(window, &SetupWindow::quitRequested, flow, &SetupFlow::requestQuit);
    connect(flow, &SetupFlow::changed, window, [window, flow] { window->render(flow->view()); });
    connect(flow, &SetupFlow::terminateRequested, this, &Setup::terminateRequested);
    // The program ends once its last window has closed; without a window shown it ends at once.
    connect(flow, &SetupFlow::closeRequested, this, [this] {
        if (setupWindow->isVisible())
            setupWindow->close();
        else
            emit terminateRequested();
    });
}

// Defined here because std::unique_ptr needs the complete types that the header only declares. The
// flow is destroyed before the window, in reverse order of declaration.
Setup::~Setup() = default;

QWidget* Setup::window() const {
    return setupWindow.get();
}

void Setup::start() {
    // Ended from outside halfway through the script, the setup would leave a half-finished installation.
    terminationSignals = std::make_unique<TerminationSignals>();
    connect(terminationSignals.get(), &TerminationSignals::requested, setupFlow.get(),
            &SetupFlow::requestQuit);
#if QT_CONFIG(sessionmanager)
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
            // While the flow is busy the session's end is cancelled, if the platform allows
            // interaction at this point.
            if (setupFlow->mayClose())
                return;
            if (session.allowsInteraction()) {
                session.cancel();
                session.release();
            }
        });
    }
#endif
    // The flow made its first view in its constructor, before changed() was connected, so the
    // window has to be given it here.
    setupWindow->render(setupFlow->view());
    if (const QScreen* screen = setupWindow->screen()) {
        QRect frame = setupWindow->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        setupWindow->move(frame.topLeft());
    }
    setupWindow->show();
    setupWindow->raise();
    setupWindow->activateWindow();
}
