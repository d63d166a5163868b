#pragma once

#include "Action.h"
#include "Bindings.h"
#include "FolderChooser.h"
#include "ManagerSettings.h"
#include "Presentation.h"
#include "ReportFileChooser.h"
#include "TrayHost.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ManagerAlerts;
class ManagerDialogs;
class ManagerWindow;
class QAction;
class QMenu;
class StatusItem;

// What a user sees of the manager: the window with its menu bar, the status item and the alerts. It shows
// a Presentation and reports every control as a typed action.
class ManagerView : public QObject {
    Q_OBJECT

public:
    struct Resources {
        QString version;
        QString logoPath;
        QString trayIconPath;
        FolderChooser chooseFolder = chooseFolderWithDialog;
        ReportFileChooser chooseReportFile = chooseReportFileWithDialog;
        TrayWatch::Check trayPresent = lookForTrayHost;
        // Where the window keeps its frame.
        ManagerSettings settings;
    };

    explicit ManagerView(Resources resources);
    ~ManagerView() override;

    void show(const Presentation& shown);
    // Brings the window back, restored from the task bar and in front.
    void showWindow();
    ManagerDialogs& dialogs();
    // The save dialog for a support report, opening on `suggested`; empty when cancelled.
    QString askReportFile(const QString& suggested);
    // Ticks the notifications items of the status menu and the application menu.
    void showNotificationsOn(bool on);

    // Asked before the window closes; answering false keeps it open.
    void setCloseGuard(std::function<bool()> mayClose);

    ManagerWindow* window() const { return managerWindow; }
    StatusItem* statusItem() const { return item; }

signals:
    void actionTriggered(Action action);
    void settingToggled(Action action, bool on);
    void languagePicked(const QString& language);
    void hqPlayerChosen(int index);
    void quitRequested();

private:
    void installMenus();
    void route(Action action);

    Bindings bindings;
    ManagerWindow* managerWindow = nullptr;
    StatusItem* item = nullptr;
    std::unique_ptr<ManagerAlerts> alerts;
    ReportFileChooser chooseReportFile;
    QAction* notificationsItem = nullptr;
    QString appliedLanguage;
    int appliedRevision = -1;
};
