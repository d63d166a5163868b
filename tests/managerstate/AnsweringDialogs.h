#pragma once

#include "ConnectionHistory.h"

// The manager's questions answered from a table, with a record of what was asked and of the monitors.
#include "ManagerDialogs.h"

#include <QStringList>

#include <functional>
#include <memory>

class AnsweringDialogs : public ManagerDialogs {
public:
    // A monitor window that the state keeps or lets go.
    struct Monitor {
        bool open = true;
        int broughtToFront = 0;
        bool destroyed = false;
        QString language;
    };

    // The answers.
    std::optional<QString> host;
    std::optional<AddressChoice> address;
    std::optional<QString> folder;
    bool replace = false;
    bool trust = false;
    bool repairs = false;
    std::optional<DataChoice> uninstall;
    bool deleteData = false;
    // Runs inside every question, while it is open.
    std::function<void()> whileOpen;

    // What was asked, by the names of the functions, and what it showed.
    QStringList asked;
    QStringList offeredAddresses;
    std::optional<QString> offeredPin;
    std::optional<UninstalledMessage> told;
    QList<std::shared_ptr<Monitor>> monitors;

    QCoro::Task<std::optional<QString>> askHqPlayerHost() override {
        co_return answer("askHqPlayerHost", host);
    }
    QCoro::Task<std::optional<AddressChoice>> chooseAddress(QStringList addresses,
                                                            std::optional<QString> pinned) override {
        offeredAddresses = addresses;
        offeredPin = pinned;
        co_return answer("chooseAddress", address);
    }
    QCoro::Task<std::optional<QString>> chooseExportFolder() override {
        co_return answer("chooseExportFolder", folder);
    }
    QCoro::Task<bool> confirmReplaceExport() override { co_return answer("confirmReplaceExport", replace); }
    QCoro::Task<bool> confirmTrustCA() override { co_return answer("confirmTrustCA", trust); }
    QCoro::Task<bool> confirmRepair() override { co_return answer("confirmRepair", repairs); }
    QCoro::Task<std::optional<DataChoice>> confirmUninstall() override {
        co_return answer("confirmUninstall", uninstall);
    }
    QCoro::Task<bool> confirmDeleteData() override { co_return answer("confirmDeleteData", deleteData); }
    QCoro::Task<void> tellUninstalled(UninstalledMessage message) override {
        told = message;
        answer("tellUninstalled", true);
        co_return;
    }

    // The connection history the last monitor was given to show.
    std::shared_ptr<ConnectionHistory> monitorHistory;

    std::unique_ptr<MonitorWindow> openMonitor(BridgeAPI, const QString& language,
                                               std::shared_ptr<ConnectionHistory> history) override {
        monitorHistory = std::move(history);
        auto record = std::make_shared<Monitor>();
        record->language = language;
        monitors.append(record);
        return std::make_unique<Window>(record);
    }

private:
    class Window : public MonitorWindow {
    public:
        explicit Window(std::shared_ptr<Monitor> record) : record(std::move(record)) {}
        ~Window() override { record->destroyed = true; }
        bool isOpen() const override { return record->open; }
        void bringToFront() override { ++record->broughtToFront; }

    private:
        std::shared_ptr<Monitor> record;
    };

    template<typename T> T answer(const char* question, const T& value) {
        asked << QString::fromLatin1(question);
        if (whileOpen)
            whileOpen();
        return value;
    }
};
