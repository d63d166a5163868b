#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <vector>

// Returns after `duration` on the monotonic clock, or at once when a stop is requested on `cancellation`,
// also from another thread.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token cancellation);

// Owns the tasks an object launches: cancelling the scope, or destroying it, asks every one of them to stop,
// and wakes their sleeps at once. A task sees the request through the scope's token, which it checks right
// after each co_await; the scope stays cancelled once cancelled.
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
