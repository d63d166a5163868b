#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end in a nested event loop and hands back its result or rethrows its exception.
// QCoro::waitFor of QCoro 0.8 never returns when the task throws, so tests use this instead.
namespace TestSupport {

namespace detail {

template<typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& failure,
                         bool& done, QEventLoop& loop) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr& failure, bool& done,
                                QEventLoop& loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

template<typename T> T awaitTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::exception_ptr failure;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        detail::settle(std::move(task), failure, done, loop);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        detail::settle(std::move(task), result, failure, done, loop);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace TestSupport
