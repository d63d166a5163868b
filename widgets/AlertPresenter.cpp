/*
 * Lets a coroutine await a presenter's callback: ask() awaits an Answer, whose callback records
 * the first answer and resumes the coroutine if it was suspended.
 */
#include "AlertPresenter.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace {

// Resumes the awaiting coroutine with the presenter's answer; an answer given at once does not suspend it.
class Answer {
public:
    Answer(AlertPresenter& presenter, QWidget* window, AlertDescription description)
        : presenter(presenter), window(window), description(std::move(description)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting) {
        state->waiting = waiting;
        presenter.present(window, description, [state = state](int answer) {
            if (state->answer)
                return;
            state->answer = answer;
            if (state->suspended)
                state->waiting.resume();
        });
        // When present() has already answered, the callback saw `suspended` false and resumed
        // nothing; returning false lets the coroutine carry on.
        if (state->answer)
            return false;
        state->suspended = true;
        return true;
    }
    int await_resume() const { return state->answer.value_or(closedAnswer); }

private:
    struct State {
        std::coroutine_handle<> waiting;
        std::optional<int> answer;
        bool suspended = false;
    };
    AlertPresenter& presenter;
    QWidget* window;
    AlertDescription description;
    // Shared with the callback, because resuming may finish the coroutine and destroy this Answer
    // while the callback is still running.
    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace

QCoro::Task<int> ask(AlertPresenter& presenter, QWidget* window, AlertDescription description) {
    co_return co_await Answer(presenter, window, std::move(description));
}
