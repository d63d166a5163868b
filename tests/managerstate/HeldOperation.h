#pragma once

#include "AwaitTask.h"
#include "Failure.h"
#include "ManagerState.h"

#include <chrono>
#include <memory>

// An operation that runs until the test lets it go, or until it is cancelled (unless it ignores that, as
// one waiting on a tool that cannot be interrupted), so that the state stays busy exactly as long as needed.
class HeldOperation {
public:
    // Runs it on `state`; a state that is not free refuses it, as it refuses any operation.
    enum class Cancel { heeded, ignored };
    explicit HeldOperation(ManagerState& state,
                           ManagerState::Interruption interruption = ManagerState::Interruption::byQuit,
                           Cancel cancel = Cancel::heeded)
        : running(state.run(
              {}, {},
              [released = released, cancel](OperationContext context) {
                  return waitFor(released,
                                 cancel == Cancel::heeded ? context.cancellation : std::stop_token());
              },
              interruption)) {}
    ~HeldOperation() { release(); }
    void release() { *released = true; }
    // Lets it go and gives its outcome once it has ended.
    Outcome outcome() {
        release();
        return TestSupport::awaitTask(std::move(running));
    }
    // Its outcome, without letting it go: it must end of itself.
    Outcome awaitEnd() { return TestSupport::awaitTask(std::move(running)); }

private:
    static QCoro::Task<Effects> waitFor(std::shared_ptr<bool> released, std::stop_token cancelled) {
        while (!*released) {
            co_await sleepFor(std::chrono::milliseconds(5), cancelled);
            if (cancelled.stop_requested())
                throw PlatformError(PlatformError::Domain::cancelled, 0, QStringLiteral("cancelled"));
        }
        co_return Effects{};
    }

    std::shared_ptr<bool> released = std::make_shared<bool>(false);
    QCoro::Task<Outcome> running;
};
