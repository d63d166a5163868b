#pragma once

#include "Failure.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <vector>

// Returns after `duration` on the monotonic clock, or at once when a stop is requested on `cancellation`,
// also from another thread.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token cancellation);

// What a wait ends with when its stop is requested: the work it waited on has been abandoned (a reply
// aborted, a tool ended), so the code after the co_await does not run at all.
PlatformError cancelledError();
bool isCancellation(const std::exception& error);
void throwIfCancelled(const std::stop_token& cancellation);

// Like sleepFor, but a stop ends it with cancelledError() instead of returning.
QCoro::Task<void> pauseFor(std::chrono::milliseconds duration, std::stop_token cancellation);

// Where an exception that escapes a launched task is reported. Such a task was meant to handle its own
// failures, so the escape is a fault: by default it goes to qCritical with its description, which the
// tests make fatal (QT_FATAL_CRITICALS). Returns the reporter it replaces.
using EscapeReporter = void (*)(const QString& description);
EscapeReporter setEscapeReporter(EscapeReporter reporter);

// Owns the tasks an object launches: cancelling the scope, or destroying it, asks every one of them to stop,
// and wakes their sleeps at once. Work that is handed the scope's token (a request, a tool run, a pause)
// ends with cancelledError() when it is cancelled, which ends the task quietly; any other exception that
// escapes a task goes to the escape reporter. The scope stays cancelled once cancelled.
class TaskScope {
public:
    TaskScope() = default;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    ~TaskScope();

    void launch(QCoro::Task<void> task);
    void cancelAll();
    bool cancelled() const { return source.stop_requested(); }
    std::stop_token token() const { return source.get_token(); }
    // A pause that ends early when the scope is cancelled.
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) const;
    // Launched tasks that have not finished yet.
    int running() const;

private:
    std::stop_source source;
    std::vector<QCoro::Task<void>> tasks;
};

// A flag that is set while at least one hold on it lives. Holds share the flag's state, so a hold kept in
// a task frame stays safe when the flag's owner is gone before the task ends.
class BusyFlag {
public:
    class Hold {
    public:
        explicit Hold(std::shared_ptr<int> count);
        Hold(Hold&& other) noexcept = default;
        Hold& operator=(Hold&&) = delete;
        ~Hold() { release(); }
        void release();

    private:
        std::shared_ptr<int> count;
    };

    [[nodiscard]] Hold hold() { return Hold(count); }
    bool isSet() const { return *count > 0; }

private:
    std::shared_ptr<int> count = std::make_shared<int>(0);
};
