#pragma once

#include "ManagerState.h"

#include <chrono>
#include <memory>

// An operation that runs until the test lets it go, so that the state stays busy exactly as long as needed.
class HeldOperation {
public:
    // Starts it on `state`; a state that is not free drops it, as it drops any operation.
    explicit HeldOperation(ManagerState& state) {
        state.execute({}, {}, [released = released] { return waitFor(released); });
    }
    ~HeldOperation() { release(); }
    void release() { *released = true; }

private:
    static QCoro::Task<void> waitFor(std::shared_ptr<bool> released) {
        while (!*released)
            co_await sleepFor(std::chrono::milliseconds(5), std::stop_token());
    }

    std::shared_ptr<bool> released = std::make_shared<bool>(false);
};
