#pragma once

#include "ManagerDialogs.h"

#include <optional>

// The manager's questions answered by what the command line said. The command line asks for nothing else:
// every other question gets its cancel answer, and a monitor "window" is never open, since `monitor`
// prints the report itself.
class CommandAnswers : public ManagerDialogs {
public:
    std::optional<QString> host;          // hqplayer add HOST
    std::optional<AddressChoice> address; // address auto, address set IPV4

    QCoro::Task<std::optional<QString>> askHqPlayerHost() override { co_return host; }
    QCoro::Task<std::optional<AddressChoice>> chooseAddress(QStringList, std::optional<QString>) override {
        co_return address;
    }
    QCoro::Task<std::optional<QString>> chooseExportFolder() override { co_return std::nullopt; }
    QCoro::Task<bool> confirmReplaceExport() override { co_return false; }
    QCoro::Task<bool> confirmTrustCA() override { co_return false; }
    QCoro::Task<bool> confirmRepair() override { co_return false; }
    QCoro::Task<std::optional<DataChoice>> confirmUninstall() override { co_return std::nullopt; }
    QCoro::Task<bool> confirmDeleteData() override { co_return false; }
    QCoro::Task<void> tellUninstalled(UninstalledMessage) override { co_return; }

    std::unique_ptr<MonitorWindow> openMonitor(BridgeAPI, const QString&,
                                               std::shared_ptr<ConnectionHistory>) override {
        return std::make_unique<NoWindow>();
    }

private:
    class NoWindow : public MonitorWindow {
    public:
        bool isOpen() const override { return false; }
        void bringToFront() override {}
    };
};
