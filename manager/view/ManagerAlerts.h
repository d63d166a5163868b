#pragma once

#include "AlertDialog.h"
#include "FolderChooser.h"
#include "ManagerDialogs.h"

#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

// The manager's questions as alerts over its window, in the language last shown, and its Connection Monitor
// windows, which answer the same window commands (quit, edit) as the main window.
class ManagerAlerts : public ManagerDialogs {
public:
    ManagerAlerts(QWidget* parent, FolderChooser chooseFolder);

    void setLanguage(const QString& code) { language = code; }
    void setWindowActions(QList<QAction*> actions) { windowActions = std::move(actions); }

    QCoro::Task<std::optional<QString>> askHqPlayerHost() override;
    QCoro::Task<std::optional<AddressChoice>> chooseAddress(QStringList addresses,
                                                            std::optional<QString> pinned) override;
    QCoro::Task<std::optional<QString>> chooseExportFolder() override;
    QCoro::Task<bool> confirmReplaceExport() override;
    QCoro::Task<bool> confirmTrustCA() override;
    QCoro::Task<bool> confirmRepair() override;
    QCoro::Task<std::optional<DataChoice>> confirmUninstall() override;
    QCoro::Task<bool> confirmDeleteData() override;
    QCoro::Task<void> tellUninstalled(UninstalledMessage message) override;
    std::unique_ptr<MonitorWindow> openMonitor(BridgeAPI api, const QString& language,
                                               std::shared_ptr<ConnectionHistory> history) override;

private:
    // An alert in the current language, without an icon; Return answers `returnButton`, Escape the last.
    AlertDescription alert(const TextPair& message, const TextPair& informative, QStringList buttons,
                           int returnButton) const;
    // A two-button question: true for the second button, which is the one that acts.
    QCoro::Task<bool> confirm(TextPair message, TextPair informative, TextPair action);

    // Each coroutine reads what it needs before it awaits its answer: the alerts may be gone after it.
    QPointer<QWidget> parent;
    // Modal to the whole manager: its window may be hidden while the status menu asks.
    SheetPresenter presenter{Qt::ApplicationModal};
    FolderChooser chooseFolder;
    QString language = QStringLiteral("de");
    QList<QAction*> windowActions;
};
