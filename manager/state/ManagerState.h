#pragma once

#include "BridgeAPI.h"
#include "BridgeService.h"
#include "BuildSettings.h"
#include "ColourRole.h"
#include "ManagerClock.h"
#include "ManagerHistory.h"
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

#include <functional>
#include <memory>
#include <optional>

// Where the manager finds its outside world. The program uses the defaults; tests point them elsewhere.
struct ManagerEnvironment {
    QStringList arguments;
    QString bundleDirectory; // the .app folder; its Contents/ holds Info.plist and Resources/
    QString apiBaseUrl = BridgeAPI::defaultBaseUrl;
    QString launchctl = BuildSettings::LaunchctlPath;
    std::shared_ptr<ManagerClock> clock = std::make_shared<SystemClock>();
    // Opens a URL or file with its default application; false when the desktop refuses.
    std::function<bool(const QUrl&)> open;
    // Ends the application; tests observe it instead.
    std::function<void()> quit = [] { QCoreApplication::quit(); };
};

// The manager's one owner of user-interface state, on the main thread and without a widget. It keeps its
// picture of the Bridge Server current with a refresh pass every two seconds, runs one user operation at a
// time, and tells whoever shows it through `changed()`.
class ManagerState : public QObject {
    Q_OBJECT

public:
    static inline const QString languageKey = QStringLiteral("BridgeManagerLanguage");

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
        // From an operation's start to its end; one that ends by quitting leaves it on.
        bool spinning = false;
        int change = 0; // counts the operations begun; a refresh pass that sees it move drops its result
        std::optional<QString> advertisedAddress;
        QDateTime addressChecked = distantPast;
        QDateTime lastServiceProbe = distantPast;
        std::optional<QString> refreshError;
        std::optional<StyledText> feedback; // the line under the actions
        Presentation status;                // the status lines as last worked out
    };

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

    // One user operation at a time: dropped while another runs or a dialog is open; shows its busy text and
    // the spinner, then the done text or the error in red, and ends with a probe and a full refresh pass.
    using Operation = std::function<QCoro::Task<void>()>;
    void execute(const TextPair& busyText, const TextPair& doneText, Operation operation);
    bool isFree() const { return !current.busy && !current.modal; }
    // Runs `ask` (a dialog) with the state modal for exactly as long as it is open.
    template<typename Ask> auto whileModal(Ask ask) {
        setModal(true);
        struct Reset {
            ManagerState* state;
            ~Reset() { state->setModal(false); }
        } reset{this};
        return ask();
    }
    void showFeedback(const QString& text, ColourRole role);
    void showFailure(const std::exception& error);

    // A language the user picked: shown at once, confirmed by a reachable server or else only stored.
    void setLanguage(const QString& code);
    // The failure path of a language switch the server did not confirm.
    void setLanguageBack(const QString& code, const QString& previous);

    // Facts an operation has learnt.
    void markUnreachable();
    void forgetAdvertisedAddress();

    // Every quit path ends here: the menu items, the shortcut, SIGTERM and the session's end.
    bool applicationShouldTerminate() const { return isFree(); }
    void requestQuit();
    // The ends of a successful repair and uninstall: the manager hands over and quits.
    void quitAfterOperation();
    void endOperation();

    BridgeAPI api();
    const BridgeService& service() const { return bridgeService; }
    QString resourcePath(const QString& name) const;
    void open(const QUrl& url);
    const std::function<bool(const QUrl&)>& opener() const { return environment.open; }
    std::stop_token cancellation() const { return tasks.token(); }
    const ManagerHistory& history() const { return recentHistory; }
    const std::shared_ptr<ManagerClock>& clock() const { return environment.clock; }

signals:
    void changed();
    // A refresh pass ran to its end and its result is shown.
    void refreshed();
    void quitting();

private:
    static QCoro::Task<void> refreshLoop(QPointer<ManagerState> self, std::stop_token cancelled,
                                         std::shared_ptr<ManagerClock> clock);
    static QCoro::Task<void> runOperation(QPointer<ManagerState> self, TextPair doneText,
                                          Operation operation);
    void finishOperation(const TextPair& doneText, const std::optional<QString>& failure);
    void adoptLanguage(const QString& code);
    void setModal(bool on);
    // Works out the status lines again and tells the view.
    void render();

    ManagerEnvironment environment;
    BridgeService bridgeService;
    std::optional<BridgeAPI> bridgeApi;
    Snapshot current;
    ManagerHistory recentHistory;
    // Held by the pass under way; its frame lets go on every way out, also once the state is gone.
    BusyFlag refreshPass;
    TaskScope tasks;
    bool refreshStarted = false;
};

// The player's addresses: the Bridge's own name, and the loopback address.
QUrl playerURL();
inline const QUrl localPlayerURL = QUrl(QStringLiteral("http://127.0.0.1:43823/"));
