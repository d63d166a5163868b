#include "TaskScope.h"

#include "Failure.h"

#include <QDebug>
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

void reportToLog(const QString& description) {
    qCritical().noquote() << "A launched task ended with an exception nobody handled:" << description;
}

EscapeReporter& escapeReporter() {
    static EscapeReporter reporter = reportToLog;
    return reporter;
}

// Lets a launched task end; a cancellation is how a cancelled task is meant to end, anything else is
// reported.
QCoro::Task<void> guarded(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            escapeReporter()(describe(error));
    } catch (...) {
        escapeReporter()(QStringLiteral("an exception of an unknown type"));
    }
}

} // namespace

PlatformError cancelledError() {
    return PlatformError(PlatformError::Domain::cancelled, 0,
                         QStringLiteral("Der Vorgang wurde abgebrochen. / The operation was cancelled."));
}

bool isCancellation(const std::exception& error) {
    const auto* platform = dynamic_cast<const PlatformError*>(&error);
    return platform && platform->domain() == PlatformError::Domain::cancelled;
}

void throwIfCancelled(const std::stop_token& cancellation) {
    if (cancellation.stop_requested())
        throw cancelledError();
}

EscapeReporter setEscapeReporter(EscapeReporter reporter) {
    return std::exchange(escapeReporter(), reporter);
}

QCoro::Task<void> pauseFor(std::chrono::milliseconds duration, std::stop_token cancellation) {
    co_await sleepFor(duration, cancellation);
    throwIfCancelled(cancellation);
}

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
    QCoro::Task<void> watched = guarded(std::move(task));
    if (!watched.isReady())
        tasks.push_back(std::move(watched));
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
