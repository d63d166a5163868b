#include "TaskScope.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <optional>
#include <utility>

namespace {

// Resumes the awaiting coroutine when the timer fires or when a stop is requested, whichever comes first.
class Wake {
public:
    Wake(std::chrono::milliseconds left, std::stop_token cancellation)
        : left(left), cancellation(std::move(cancellation)) {}

    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    // What `co_await` takes: a copyable handle, since GCC 12 copies the awaited object.
    struct Awaiter {
        Wake* wake;
        bool await_ready() const noexcept { return wake->cancellation.stop_requested(); }
        bool await_suspend(std::coroutine_handle<> awaiting) { return wake->suspend(awaiting); }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    bool suspend(std::coroutine_handle<> awaiting) {
        waiting = awaiting;
        // A stop requested before or while the callback is registered runs it right here: no suspension then.
        registering = true;
        onStop.emplace(cancellation, Callback{this});
        registering = false;
        if (stoppedEarly) {
            waiting = nullptr;
            return false;
        }
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { resume(); });
        timer.start(left);
        return true;
    }

    // A stop requested on the sleeper's own thread resumes it before request_stop() returns, so a loop that
    // is cancelled while the application quits still runs to its end instead of staying suspended.
    struct Callback {
        Wake* wake;
        void operator()() const {
            if (QThread::currentThread() != wake->timer.thread()) {
                QMetaObject::invokeMethod(
                    &wake->timer, [w = wake] { w->resume(); }, Qt::QueuedConnection);
            } else if (wake->registering) {
                wake->stoppedEarly = true;
            } else {
                wake->resume();
            }
        }
    };

    void resume() {
        if (!waiting)
            return;
        timer.stop();
        std::exchange(waiting, nullptr).resume();
    }

    std::chrono::milliseconds left;
    std::stop_token cancellation;
    QTimer timer;
    std::coroutine_handle<> waiting;
    bool registering = false;
    bool stoppedEarly = false;
    std::optional<std::stop_callback<Callback>> onStop;
};

} // namespace

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token cancellation) {
    // Re-armed until the monotonic deadline has passed: a timer may fire a little early.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!cancellation.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            co_return;
        Wake wake(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), cancellation);
        co_await wake;
    }
}

TaskScope::~TaskScope() {
    cancelAll();
}

void TaskScope::launch(QCoro::Task<void> task) {
    // A finished task's frame waits for its Task object; let those go before keeping another.
    std::erase_if(tasks, [](const QCoro::Task<void>& kept) { return kept.isReady(); });
    if (!task.isReady())
        tasks.push_back(std::move(task));
}

void TaskScope::cancelAll() {
    source.request_stop();
}

QCoro::Task<void> TaskScope::sleep(std::chrono::milliseconds duration) const {
    return sleepFor(duration, source.get_token());
}

int TaskScope::running() const {
    return int(std::count_if(tasks.cbegin(), tasks.cend(),
                             [](const QCoro::Task<void>& kept) { return !kept.isReady(); }));
}

BusyFlag::Hold::Hold(std::shared_ptr<int> count) : count(std::move(count)) {
    ++*this->count;
}

void BusyFlag::Hold::release() {
    if (count) {
        --*count;
        count.reset();
    }
}
