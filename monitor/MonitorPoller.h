#pragma once

#include "BridgeAPI.h"
#include "ConnectionHistory.h"
#include "MonitorClient.h"
#include "StatusDocument.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

// What one poll of the monitor view brought: the document, or why it could not be read.
struct MonitorPoll {
    std::optional<InspectorSnapshot> snapshot;
    // The error's description when there is no document.
    QString failure;
};

// The Connection Monitor's polling rule, for every place that watches the inspector: one poll at a time,
// the pause counted from the moment the last poll's result was dealt with (the next call) to the next
// request, and nothing returned once the watcher has cancelled, so a late answer never reaches a closed
// window or an ended watch. Every document read goes into the connection history. The requests run on a
// client of the poller's own on a worker thread (MonitorClient), so a large document is received and
// decoded off the polling thread.
class MonitorPoller {
public:
    static constexpr std::chrono::milliseconds defaultInterval{2000};

    // Without a history of its own the poller starts an empty one.
    explicit MonitorPoller(BridgeAPI api, std::chrono::milliseconds interval = defaultInterval,
                           std::shared_ptr<ConnectionHistory> history = {});

    // The next poll: at once the first time, after the pause every later time. None once `cancelled` is
    // requested, also when the request was already under way. The poller must outlive the call.
    QCoro::Task<std::optional<MonitorPoll>> next(std::stop_token cancelled);
    // One poll now, without the pause.
    QCoro::Task<std::optional<MonitorPoll>> poll(std::stop_token cancelled);

    const ConnectionHistory& history() const { return *connections; }
    const std::shared_ptr<ConnectionHistory>& sharedHistory() const { return connections; }

private:
    std::unique_ptr<MonitorClient> client;
    std::chrono::milliseconds pause;
    std::shared_ptr<ConnectionHistory> connections;
    bool started = false;
};
