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

    std::optional<QString> askHqPlayerHost() override { return host; }
    std::optional<AddressChoice> chooseAddress(const QStringList&, const std::optional<QString>&) override {
        return address;
    }
    std::optional<QString> chooseExportFolder() override { return std::nullopt; }
    bool confirmReplaceExport() override { return false; }
    bool confirmTrustCA() override { return false; }
    bool confirmRepair() override { return false; }
    std::optional<DataChoice> confirmUninstall() override { return std::nullopt; }
    bool confirmDeleteData() override { return false; }
    void tellUninstalled(const UninstalledMessage&) override {}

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
