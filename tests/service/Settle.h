#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

// QCoro's waitFor never returns when the task throws; these carry the exception out instead.
namespace settle_detail {

template<typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> capture(QCoro::Task<T> task) {
    try {
        T value = co_await task;
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::move(value), nullptr};
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}

struct Caught {
    std::exception_ptr error;
};

inline QCoro::Task<Caught> captureVoid(QCoro::Task<void> task) {
    try {
        co_await task;
        co_return Caught{};
    } catch (...) {
        co_return Caught{std::current_exception()};
    }
}

} // namespace settle_detail

// Runs a nested event loop until the task ends; returns its value or throws its exception.
template<typename T> T settled(QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        if (const auto caught = QCoro::waitFor(settle_detail::captureVoid(std::move(task))); caught.error)
            std::rethrow_exception(caught.error);
    } else {
        auto [value, error] = QCoro::waitFor(settle_detail::capture(std::move(task)));
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}
