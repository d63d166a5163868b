#pragma once

#include "ConnectionHistory.h"

// The manager's questions answered from a table, with a record of what was asked and of the monitors.
#include "ManagerDialogs.h"

#include <QStringList>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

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
    // With `hold` set, a question stays open after it was asked until release() gives its answer, as a
    // dialog stays open until the user answers it.
    bool hold = false;
    bool holding() const { return bool(pending); }
    void release() {
        if (const std::coroutine_handle<> question = std::exchange(pending, {}))
            question.resume();
    }

    // What was asked, by the names of the functions, and what it showed.
    QStringList asked;
    QStringList offeredAddresses;
    std::optional<QString> offeredPin;
    std::optional<UninstalledMessage> told;
    QList<std::shared_ptr<Monitor>> monitors;

    QCoro::Task<std::optional<QString>> askHqPlayerHost() override {
        co_return co_await held(answer("askHqPlayerHost", host));
    }
    QCoro::Task<std::optional<AddressChoice>> chooseAddress(QStringList addresses,
                                                            std::optional<QString> pinned) override {
        offeredAddresses = addresses;
        offeredPin = pinned;
        co_return co_await held(answer("chooseAddress", address));
    }
    QCoro::Task<std::optional<QString>> chooseExportFolder() override {
        co_return co_await held(answer("chooseExportFolder", folder));
    }
    QCoro::Task<bool> confirmReplaceExport() override {
        co_return co_await held(answer("confirmReplaceExport", replace));
    }
    QCoro::Task<bool> confirmTrustCA() override { co_return co_await held(answer("confirmTrustCA", trust)); }
    QCoro::Task<bool> confirmRepair() override { co_return co_await held(answer("confirmRepair", repairs)); }
    QCoro::Task<std::optional<DataChoice>> confirmUninstall() override {
        co_return co_await held(answer("confirmUninstall", uninstall));
    }
    QCoro::Task<bool> confirmDeleteData() override {
        co_return co_await held(answer("confirmDeleteData", deleteData));
    }
    QCoro::Task<void> tellUninstalled(UninstalledMessage message) override {
        told = message;
        co_await held(answer("tellUninstalled", true));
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
    std::coroutine_handle<> pending;

    class Window : public MonitorWindow {
    public:
        explicit Window(std::shared_ptr<Monitor> record) : record(std::move(record)) {}
        ~Window() override { record->destroyed = true; }
        bool isOpen() const override { return record->open; }
        void bringToFront() override { ++record->broughtToFront; }

    private:
        std::shared_ptr<Monitor> record;
    };

    // Suspends a question while `hold` is set, until release() resumes it.
    struct Held {
        AnsweringDialogs& dialogs;
        bool await_ready() const noexcept { return !dialogs.hold; }
        void await_suspend(std::coroutine_handle<> question) { dialogs.pending = question; }
        void await_resume() const noexcept {}
    };

    template<typename T> QCoro::Task<T> held(T value) {
        co_await Held{*this};
        co_return value;
    }

    template<typename T> T answer(const char* question, const T& value) {
        asked << QString::fromLatin1(question);
        if (whileOpen)
            whileOpen();
        return value;
    }
};
