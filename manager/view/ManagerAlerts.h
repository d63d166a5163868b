#pragma once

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

    std::optional<QString> askHqPlayerHost() override;
    std::optional<AddressChoice> chooseAddress(const QStringList& addresses,
                                               const std::optional<QString>& pinned) override;
    std::optional<QString> chooseExportFolder() override;
    bool confirmReplaceExport() override;
    bool confirmTrustCA() override;
    bool confirmRepair() override;
    std::optional<DataChoice> confirmUninstall() override;
    bool confirmDeleteData() override;
    void tellUninstalled(const UninstalledMessage& message) override;
    std::unique_ptr<MonitorWindow> openMonitor(BridgeAPI api, const QString& language,
                                               std::shared_ptr<ConnectionHistory> history) override;

private:
    // A two-button question: true for the second button, which is the one that acts.
    bool confirm(const TextPair& message, const TextPair& informative, const TextPair& action);

    QPointer<QWidget> parent;
    FolderChooser chooseFolder;
    QString language = QStringLiteral("de");
    QList<QAction*> windowActions;
};
