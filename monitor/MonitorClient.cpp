#include "MonitorClient.h"

#include "TaskScope.h"

#include <QMetaObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace {

// One request's result on its way to the thread that awaits it; only that thread touches it.
struct Delivery {
    std::optional<InspectorSnapshot> snapshot;
    std::exception_ptr failure;
    bool arrived = false;
    bool cancelled = false;
    std::coroutine_handle<> waiting;

    void resume() {
        if (waiting)
            std::exchange(waiting, nullptr).resume();
    }
};

// What `co_await` takes: a plain pointer, since GCC 12 copies the awaited object and loses count of the
// copies' owners; the awaiting frame holds the delivery.
struct Arrival {
    Delivery* delivery;
    bool await_ready() const noexcept { return delivery->arrived || delivery->cancelled; }
    void await_suspend(std::coroutine_handle<> awaiting) const noexcept { delivery->waiting = awaiting; }
    void await_resume() const noexcept {}
};

// A stop ends the wait at once: on the awaiting thread before request_stop() returns, as a cancelled
// sleep does, so a monitor closed while the application quits still unwinds; from elsewhere through that
// thread's queue.
struct EndWait {
    std::shared_ptr<Delivery> delivery;
    QObject* receiver;

    static void end(const std::shared_ptr<Delivery>& delivery) {
        if (delivery->arrived || delivery->cancelled)
            return;
        delivery->cancelled = true;
        delivery->resume();
    }
    void operator()() const {
        if (QThread::currentThread() == receiver->thread())
            end(delivery);
        else
            QMetaObject::invokeMethod(
                receiver, [delivery = delivery] { end(delivery); }, Qt::QueuedConnection);
    }
};

struct Forward {
    std::stop_source* target;
    void operator()() const { target->request_stop(); }
};

// Freeing the texts of a large document is work of its own, kept off the awaiting thread.
void releaseInBackground(std::optional<InspectorSnapshot> document) {
    if (document && document->connections.size() > 1000)
        QThreadPool::globalInstance()->start([document = std::move(document)] {});
}

// Hands the result to the awaiting thread: a plain function, so no lambda lives in a coroutine (GCC 12).
void deliver(QObject* receiver, std::shared_ptr<Delivery> delivery, std::optional<InspectorSnapshot> snapshot,
             std::exception_ptr failure) {
    QMetaObject::invokeMethod(
        receiver,
        [delivery = std::move(delivery), snapshot = std::move(snapshot), failure]() mutable {
            if (delivery->cancelled) {
                releaseInBackground(std::move(snapshot));
                return;
            }
            delivery->snapshot = std::move(snapshot);
            delivery->failure = failure;
            delivery->arrived = true;
            delivery->resume();
        },
        Qt::QueuedConnection);
}

} // namespace

class MonitorClient::Runner : public QObject {
public:
    explicit Runner(BridgeAPI api) : api(std::move(api)) {}

    // From the awaiting thread: the request starts on the runner's.
    static void startOn(Runner* runner, QObject* receiver, std::stop_token cancellation, std::stop_token own,
                        std::stop_token shutdown, const std::shared_ptr<Delivery>& delivery) {
        QMetaObject::invokeMethod(
            runner,
            [runner, receiver, cancellation = std::move(cancellation), own = std::move(own),
             shutdown = std::move(shutdown),
             delivery] { runner->start(cancellation, own, shutdown, delivery, receiver); },
            Qt::QueuedConnection);
    }

    void start(std::stop_token caller, std::stop_token own, std::stop_token shutdown,
               std::shared_ptr<Delivery> delivery, QObject* receiver) {
        ++inFlight;
        std::erase_if(tasks, [](const QCoro::Task<void>& task) { return task.isReady(); });
        tasks.push_back(fetch(this, api, caller, own, shutdown, delivery, receiver));
    }

    // Once nothing is in flight the runner goes, and with it the session, on this thread.
    void end() {
        ending = true;
        endIfIdle();
    }

private:
    static QCoro::Task<void> fetch(Runner* runner, BridgeAPI api, std::stop_token caller, std::stop_token own,
                                   std::stop_token shutdown, std::shared_ptr<Delivery> delivery,
                                   QObject* receiver) {
        std::stop_source stop;
        std::optional<InspectorSnapshot> snapshot;
        std::exception_ptr failure;
        {
            const std::stop_callback<Forward> onCaller(caller, Forward{&stop});
            const std::stop_callback<Forward> onOwn(own, Forward{&stop});
            const std::stop_callback<Forward> onShutdown(shutdown, Forward{&stop});
            try {
                const QByteArray bytes = co_await api.withCancellation(stop.get_token()).monitorViewBytes();
                snapshot = decodeInspectorSnapshot(bytes);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // Nobody waits for it any more: it is let go here rather than on the awaiting thread.
        if (stop.stop_requested())
            snapshot.reset();
        else
            deliver(receiver, delivery, std::move(snapshot), failure);
        runner->finished();
    }

    void finished() {
        --inFlight;
        endIfIdle();
    }

    void endIfIdle() {
        if (!ending || inFlight > 0)
            return;
        // Deferred deletions still run when the thread's loop ends.
        deleteLater();
        thread()->quit();
    }

    BridgeAPI api;
    std::vector<QCoro::Task<void>> tasks;
    int inFlight = 0;
    bool ending = false;
};

MonitorClient::MonitorClient(const BridgeAPI& api)
    : ownCancellation(api.cancellationToken()), receiver(std::make_unique<QObject>()) {
    thread.setObjectName(QStringLiteral("Connection Monitor client"));
    runner = new Runner(api.withOwnSession());
    runner->moveToThread(&thread);
    thread.start();
}

MonitorClient::~MonitorClient() {
    shutdown.request_stop();
    QMetaObject::invokeMethod(
        runner, [runner = runner] { runner->end(); }, Qt::QueuedConnection);
    thread.wait();
}

QCoro::Task<InspectorSnapshot> MonitorClient::monitor(std::stop_token cancellation) const {
    return fetch(runner, receiver.get(), std::move(cancellation), ownCancellation, shutdown.get_token());
}

QCoro::Task<InspectorSnapshot> MonitorClient::fetch(Runner* runner, QObject* receiver,
                                                    std::stop_token cancellation, std::stop_token own,
                                                    std::stop_token shutdown) {
    throwIfCancelled(cancellation);
    throwIfCancelled(own);
    throwIfCancelled(shutdown);
    auto delivery = std::make_shared<Delivery>();
    Runner::startOn(runner, receiver, cancellation, own, shutdown, delivery);
    {
        const std::stop_callback<EndWait> onCancel(cancellation, EndWait{delivery, receiver});
        const std::stop_callback<EndWait> onOwn(own, EndWait{delivery, receiver});
        const std::stop_callback<EndWait> onShutdown(shutdown, EndWait{delivery, receiver});
        co_await Arrival{delivery.get()};
    }
    if (!delivery->arrived)
        throw cancelledError();
    if (delivery->failure)
        std::rethrow_exception(delivery->failure);
    co_return std::move(*delivery->snapshot);
}
