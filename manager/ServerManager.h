#pragma once

#include "Action.h"
#include "Bindings.h"
#include "BridgeAPI.h"
#include "BridgeService.h"
#include "ColourRole.h"
#include "ManagerClock.h"
#include "StatusDocument.h"
#include "TaskScope.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ConnectionMonitor;
class ManagerWindow;
class QAction;
class QMenu;
class StatusItem;

QString chooseFolderWithDialog(QWidget* parent, const QString& message, const QString& confirm);

// Where the manager finds its outside world. The program uses the defaults; tests point them elsewhere.
struct ManagerEnvironment {
    QStringList arguments;
    QString bundleDirectory; // the .app folder; its Contents/ holds Info.plist and Resources/
    QString apiBaseUrl = BridgeAPI::defaultBaseUrl;
    QString launchctl = BuildSettings::LaunchctlPath;
    std::shared_ptr<ManagerClock> clock = std::make_shared<SystemClock>();
    // Opens a URL or file with its default application; false when the desktop refuses.
    std::function<bool(const QUrl&)> open;
    // The folder chooser: parent, message, confirm button; an empty answer means cancelled.
    std::function<QString(QWidget*, const QString&, const QString&)> chooseFolder = chooseFolderWithDialog;
    // Ends the application; tests observe it instead.
    std::function<void()> quit = [] { QCoreApplication::quit(); };
    // Tests drive refresh passes one by one instead.
    bool startRefreshTask = true;
};

// The manager's one owner of user-interface state, on the main thread. It starts up, keeps its picture of the
// Bridge Server current with a refresh pass every two seconds, and presents it in the window and status item.
class ServerManager : public QObject {
    Q_OBJECT

public:
    static inline const QString languageKey = QStringLiteral("BridgeManagerLanguage");

    explicit ServerManager(ManagerEnvironment environment);
    ~ServerManager() override;

    void applicationDidFinishLaunching();
    // Every quit path ends here: the menu items, the shortcut, SIGTERM and the session's end.
    bool applicationShouldTerminate() const;
    void requestQuit();
    void applicationShouldHandleReopen();

    QCoro::Task<void> refresh();
    void render();
    void updateControls();
    void performAction(QObject* sender);

    // One user operation at a time: dropped while another runs or a dialog is open; shows its busy text and
    // the spinner, then the done text or the error in red, and ends with a probe and a full refresh pass.
    using Operation = std::function<QCoro::Task<void>()>;
    void execute(const TextPair& busyText, const TextPair& doneText, Operation operation);

    void languagePicked(int segment);
    void setLanguage(const QString& code);
    void chooseHQPlayer(int index);
    void addHQPlayer();
    void chooseAddress();
    // The failure path of a language switch the server did not confirm.
    void setLanguageBack(const QString& previous);
    // The ends of a successful repair and uninstall: the manager hands over and quits.
    void quitAfterOperation();
    void uninstalled(bool keepData);

    QList<QPointer<ConnectionMonitor>> monitors;

    static inline const QUrl localPlayerURL = QUrl(QStringLiteral("http://127.0.0.1:43823/"));
    static QUrl playerURL();

    BridgeAPI& api();
    const BridgeService& service() const { return bridgeService; }

    // State, read by the presentation and by tests.
    QString version;
    QString language = QStringLiteral("de");
    std::optional<QDateTime> lastBridgeContact;
    std::optional<InspectorSnapshot> lastSnapshot;
    BridgeService::State serviceState = BridgeService::State::unknown;
    bool reachable = false;
    bool busy = false;
    bool modal = false;
    bool refreshing = false;
    int change = 0;
    std::optional<QString> advertisedAddress;
    QDateTime addressChecked = distantPast;
    QDateTime lastServiceProbe = distantPast;
    QString trayText;
    std::optional<QString> refreshError;
    QList<HqPlayerChoice> choices;

    ManagerWindow* window = nullptr;
    StatusItem* statusItem = nullptr;
    QMenu* appMenu = nullptr;
    // Quit and the Edit commands, which every window of the manager answers, as the Mac's menu bar does.
    QList<QAction*> windowActions;
    Bindings bindings;

signals:
    void quitting();

private:
    static QCoro::Task<void> runOperation(QPointer<ServerManager> self, TextPair doneText,
                                          Operation operation);
    void finishOperation(const TextPair& doneText, const std::optional<QString>& failure);
    void showFeedback(const QString& text, ColourRole role);
    void changeSetting(Action action);
    void updateInspectorSettings();
    void switchAutostart(bool on);
    void open(const QUrl& url);
    bool checked(Action action) const;
    void performLaterAction(Action action);
    void openServerDocument(BridgeAPI::Document which);
    void openBundledPDF(const QString& name);
    void showMonitor();
    void provideCA();
    void showCA();
    void confirmTrustCA();
    void confirmRepair();
    void confirmUninstall();
    // Shows an alert with `modal` set for exactly as long as it is open.
    int runModal(const struct AlertRequest& request);

    QString resourcePath(const QString& name) const;
    void installMenu();
    void applyLanguage();
    void applyChoices(const QList<HqPlayerChoice>& list);
    void applicationWillTerminate();
    void showManagerWindow();

    ManagerEnvironment environment;
    BridgeService bridgeService;
    std::optional<BridgeAPI> bridgeApi;
    TaskScope tasks;
    bool refreshTaskStarted = false;
};
