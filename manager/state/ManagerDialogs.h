#pragma once

#include "BridgeAPI.h"
#include "RepairUninstall.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ConnectionHistory;

// What an uninstallation does with the configuration, the favourites and the Bridge CA.
enum class DataChoice { keep, remove };

// The address the user saved: one of the active ones, or none for "Automatic".
struct AddressChoice {
    std::optional<QString> address;
};

// A Connection Monitor window, as far as the manager keeps count of it.
class MonitorWindow {
public:
    virtual ~MonitorWindow() = default;
    virtual bool isOpen() const = 0;
    virtual void bringToFront() = 0;
};

// What the manager asks its user. Every answer is a value to await; no answer (nullopt, false) is the cancel
// answer, which is also what closing a dialog without its buttons gives. An answer may come at once.
class ManagerDialogs {
public:
    virtual ~ManagerDialogs() = default;

    // The typed host, untrimmed.
    virtual QCoro::Task<std::optional<QString>> askHqPlayerHost() = 0;
    // Opens on `pinned` when it is one of `addresses`, else on "Automatic".
    virtual QCoro::Task<std::optional<AddressChoice>> chooseAddress(QStringList addresses,
                                                                    std::optional<QString> pinned) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseExportFolder() = 0;
    virtual QCoro::Task<bool> confirmReplaceExport() = 0;
    virtual QCoro::Task<bool> confirmTrustCA() = 0;
    virtual QCoro::Task<bool> confirmRepair() = 0;
    virtual QCoro::Task<std::optional<DataChoice>> confirmUninstall() = 0;
    virtual QCoro::Task<bool> confirmDeleteData() = 0;
    // The message after a finished uninstallation; it has only "OK".
    virtual QCoro::Task<void> tellUninstalled(UninstalledMessage message) = 0;

    virtual std::unique_ptr<MonitorWindow> openMonitor(BridgeAPI api, const QString& language,
                                                       std::shared_ptr<ConnectionHistory> history) = 0;
};
