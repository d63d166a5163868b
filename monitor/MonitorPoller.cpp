/*
 * Turns each request into a value, either a document, a failure text or nothing after a stop, so
 * that callers need no error handling of their own for it.
 */
#include "MonitorPoller.h"

#include "Failure.h"
#include "TaskScope.h"

#include <exception>
#include <utility>

MonitorPoller::MonitorPoller(BridgeAPI api, std::chrono::milliseconds interval,
                             std::shared_ptr<ConnectionHistory> history)
    : client(std::make_unique<MonitorClient>(api)), pause(interval),
      connections(history ? std::move(history) : std::make_shared<ConnectionHistory>()) {}

QCoro::Task<std::optional<MonitorPoll>> MonitorPoller::next(std::stop_token cancelled) {
    // exchange returns the old flag, so the first call skips the pause and later ones wait.
    if (std::exchange(started, true))
        co_await sleepFor(pause, cancelled);
    if (cancelled.stop_requested())
        co_return std::nullopt;
    co_return co_await poll(cancelled);
}

QCoro::Task<std::optional<MonitorPoll>> MonitorPoller::poll(std::stop_token cancelled) {
    MonitorPoll result;
    try {
        result.snapshot = co_await client->monitor(cancelled);
    } catch (const Failure& error) {
        result.failure = error.description();
    } catch (const std::exception& error) {
        result.failure = QString::fromLocal8Bit(error.what());
    }
    // Tested before recording, so an answer that comes in after a stop leaves no point in the
    // history either.
    if (cancelled.stop_requested())
        co_return std::nullopt;
    if (result.snapshot)
        connections->record(*result.snapshot);
    co_return result;
}
