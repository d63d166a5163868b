#pragma once

#include "BridgeAPI.h"
#include "StatusDocument.h"

#include <QObject>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stop_token>

// The monitor view's client on a thread of its own: the request, the reading of a body of tens of
// megabytes and its decoding run there, and the calling thread only receives the finished document. It
// talks through a session of its own, made with the given client's CA file, address and limits, so its
// network manager lives on its thread as Qt requires; every rule of BridgeAPI::monitor() holds.
class MonitorClient {
public:
    explicit MonitorClient(const BridgeAPI& api);
    MonitorClient(const MonitorClient&) = delete;
    MonitorClient& operator=(const MonitorClient&) = delete;
    // Aborts what is in flight and waits for the thread to end, which an aborted request lets it do at once.
    ~MonitorClient();

    // BridgeAPI::monitor() on the worker thread. A stop on `cancellation`, or on the client's own, aborts
    // the request and ends the wait at once with cancelledError(), from the thread that awaits it. Await
    // it on the thread that made the client.
    QCoro::Task<InspectorSnapshot> monitor(std::stop_token cancellation) const;

private:
    class Runner;

    static QCoro::Task<InspectorSnapshot> fetch(Runner* runner, QObject* receiver,
                                                std::stop_token cancellation, std::stop_token own,
                                                std::stop_token shutdown);

    std::stop_token ownCancellation;
    std::stop_source shutdown;
    QThread thread;
    // Lives on `thread`; deleted there once nothing is in flight after the client asked it to end.
    Runner* runner = nullptr;
    // Lives on the calling thread: the worker hands every result to it.
    std::unique_ptr<QObject> receiver;
};
