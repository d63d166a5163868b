#pragma once

#include "BridgeAPI.h"
#include "BridgePorts.h"
#include "BridgeService.h"
#include "BuildSettings.h"
#include "ColourRole.h"
#include "ConnectionHistory.h"
#include "FileStamp.h"
#include "ManagerClock.h"
#include "ManagerHistory.h"
#include "ManagerSettings.h"
#include "OperationLock.h"
#include "Outcome.h"
#include "Presentation.h"
#include "StatusDocument.h"
#include "TaskScope.h"
#include "TextPair.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What only a desktop session does for the manager; without one (the command line) both are empty.
struct ManagerDesktop {
    // Shows files selected in the file manager; false when the desktop refuses.
    std::function<bool(const QStringList&)> reveal;
    // The Bridge CA's information page as a PDF, drawn with the desktop's fonts.
    std::function<QByteArray(const QString&)> informationPdf;
};

// Where the manager finds its outside world. The program uses the defaults; tests point them elsewhere.
struct ManagerEnvironment {
    explicit ManagerEnvironment(InstallationLayout layout) : layout(std::move(layout)) {}

    // The installation the manager looks after; the program's is the current user's.
    InstallationLayout layout;
    QStringList arguments;
    QString bundleDirectory; // the .app folder; its Contents/ holds Info.plist and Resources/
    QString apiBaseUrl = BridgeAPI::defaultBaseUrl;
    QString launchctl = BuildSettings::LaunchctlPath;
    std::shared_ptr<ManagerClock> clock = std::make_shared<SystemClock>();
    // Opens a URL or file with its default application; false when the desktop refuses.
    std::function<bool(const QUrl&)> open;
    ManagerDesktop desktop;
    // The stored language; the window keeps its frame in the same settings.
    ManagerSettings settings;
    // Ends the application; tests observe it instead.
    std::function<void()> quit = [] { QCoreApplication::quit(); };
    // The window keeps a language the server holds as its own choice; a command line only reads it.
    bool storesAdoptedLanguage = true;
    // How long a start waits for the server to answer, and a stop for it to fall silent; zero waits not.
    std::chrono::milliseconds answerWait = std::chrono::seconds(15);
    // A language that stays, whatever language the server stores (kelvanectl's --language).
    std::optional<QString> fixedLanguage;
};

// What the installation on disk says, read by the refresh pass and after every operation.
struct InstallationFacts {
    bool installed = false;
    bool hasCertificate = false;
    bool autostart = false;
    std::optional<QString> pinnedIPv4;
    friend bool operator==(const InstallationFacts&, const InstallationFacts&) = default;
};

class ManagerDialogs;

// The manager's one owner of user-interface state, on the main thread and without a widget. It keeps its
// picture of the Bridge Server current with a refresh pass every two seconds, runs one user operation at a
// time, and tells whoever shows it through `changed()`.
class ManagerState : public QObject {
    Q_OBJECT

public:
    // Everything the state knows, as one value.
    struct Snapshot {
        QString version;
        QString language = QStringLiteral("de");
        std::optional<QDateTime> lastBridgeContact;
        std::optional<InspectorSnapshot> lastSnapshot;
        BridgeService::State serviceState = BridgeService::State::unknown;
        bool reachable = false;
        bool busy = false;
        bool modal = false;
        bool refreshing = false; // a pass is under way
        // Another window or kelvanectl holds the operation lock, as the last pass found.
        bool operationElsewhere = false;
        // From an operation's start to its end; one that ends by quitting leaves it on.
        bool spinning = false;
        int change = 0; // counts the operations begun; a refresh pass that sees it move drops its result
        InstallationFacts installation;
        std::optional<QString> advertisedAddress;
        QDateTime addressChecked = distantPast;
        QDateTime lastServiceProbe = distantPast;
        std::optional<QString> refreshError;
        std::optional<StyledText> feedback; // the line under the actions
        Presentation status;                // the status lines as last worked out
    };

    // What an operation does: it gets what it may use and gives back what it learnt.
    using Operation = std::function<QCoro::Task<Effects>(OperationContext)>;
    // Whether Quit cancels an operation or waits for it: one cut short must not leave a broken installation.
    enum class Interruption { byQuit, never };

    explicit ManagerState(ManagerEnvironment environment);
    ~ManagerState() override;

    // Takes the language from the command line or the stored choice and works out the first status lines.
    void start();
    // The refresh task: a pass, then two seconds' pause, until the state is cancelled or goes.
    void startRefreshing();
    QCoro::Task<void> refresh();

    Snapshot snapshot() const;
    // What a view shows now.
    Presentation presentation() const;
    // What the status lines were worked out from.
    PresentationInput presentationInput() const;
    // Why an operation would be refused now, if it would.
    std::optional<Outcome::Refusal> refusal() const;
    // Neither an operation of this manager nor a dialog is under way.
    bool isFree() const { return !current.busy && !current.modal; }

    // One user operation at a time, also across processes: refused while another runs here or elsewhere or
    // a dialog is open; shows its busy text and the spinner, applies the operation's effects, shows the
    // done text or the error in red, and ends with a probe and a full refresh pass.
    QCoro::Task<Outcome> run(const TextPair& busyText, const TextPair& doneText, Operation operation,
                             Interruption interruption = Interruption::byQuit);
    // Runs `ask` (a dialog) with the state modal for exactly as long as it is open.
    template<typename Ask> auto whileModal(Ask ask) {
        setModal(true);
        struct Reset {
            ManagerState* state;
            ~Reset() { state->setModal(false); }
        } reset{this};
        return ask();
    }
    // Awaits the dialog `ask` opens (a task), with the state modal for exactly as long as it is open. The
    // state may be gone once the answer comes; the answer is given all the same.
    template<typename Ask> static auto awaitModal(QPointer<ManagerState> self, Ask ask) -> decltype(ask()) {
        self->setModal(true);
        struct Reset {
            QPointer<ManagerState> state;
            ~Reset() {
                if (state)
                    state->setModal(false);
            }
        } reset{self};
        auto asking = ask();
        co_return co_await std::move(asking);
    }

    // A language the user picked: shown at once, confirmed by a reachable server or else only stored.
    QCoro::Task<Outcome> setLanguage(const QString& code);

    // Every quit path ends here: the menu items, the shortcut, SIGTERM and the session's end. While an
    // operation runs, a line says what happens and the manager quits once the operation has ended: one
    // that may be interrupted is cancelled, one that may not is awaited. A dialog refuses it.
    bool applicationShouldTerminate() const { return isFree(); }
    void requestQuit();

    BridgeAPI api();
    const BridgeService& service() const { return bridgeService; }
    QString resourcePath(const QString& name) const;
    const ManagerDesktop& desktop() const { return environment.desktop; }
    const ManagerHistory& history() const { return recentHistory; }
    // The connection counts of the last ten minutes, which every pass adds to; Connection Monitors share it.
    const std::shared_ptr<ConnectionHistory>& connections() const { return connectionHistory; }
    const std::shared_ptr<ManagerClock>& clock() const { return environment.clock; }

signals:
    void changed();
    // A refresh pass ran to its end and its result is shown.
    void refreshed();
    void quitting();

private:
    // The actions are the state's own table of what each control does.
    friend class ManagerActions;

    static QCoro::Task<void> refreshLoop(QPointer<ManagerState> self, std::stop_token cancelled,
                                         std::shared_ptr<ManagerClock> clock);
    static QCoro::Task<Outcome> runOperation(QPointer<ManagerState> self, TextPair doneText,
                                             Operation operation, OperationContext context,
                                             OperationLock lock);
    Outcome finishOperation(const TextPair& doneText, const Effects& effects);
    void adoptLanguage(const QString& code);
    void setModal(bool on);
    void readInstallation();
    // Works out the status lines again and tells the view.
    void render();
    // Shows the outcome of an action that needs no operation (opening a file, exporting the CA).
    void conclude(const Outcome& outcome);
    Outcome open(const QUrl& url);
    void quitNow();
    // Where the operation lock lives for this user.
    QString operationLockPath() const;

    ManagerEnvironment environment;
    BridgeService bridgeService;
    std::optional<BridgeAPI> bridgeApi;
    Snapshot current;
    ManagerHistory recentHistory;
    std::shared_ptr<ConnectionHistory> connectionHistory = std::make_shared<ConnectionHistory>();
    // Held by the pass under way; its frame lets go on every way out, also once the state is gone.
    BusyFlag refreshPass;
    TaskScope tasks;
    // The running operation's own cancellation, and whether Quit may use it.
    std::optional<std::stop_source> operationStop;
    Interruption operationInterruption = Interruption::byQuit;
    bool quitPending = false;
    // Where the farewell of an uninstallation is shown; set by the actions while they live.
    ManagerDialogs* dialogs = nullptr;
    bool refreshStarted = false;
    bool destroying = false;
    // The configuration file as last read for the pinned address: a pass reads it again only once its
    // stamp has changed.
    std::optional<FileStamp> configurationStamp;
};

// The player's addresses: the Bridge's own name, and the loopback address.
QUrl playerURL();
inline const QUrl localPlayerURL =
    QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(bridgePlayerPort) + u'/');
