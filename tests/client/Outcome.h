#pragma once

#include "AwaitTask.h"
#include "Failure.h"
#include "ManagerError.h"
#include "StatusDocument.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What a finished client task came to, in a form a test can compare: "ok", or the kind of failure and its
// text.
struct Outcome {
    QString kind; // "ok", "ManagerError", "DecodingError", "PlatformError"
    QString text;
    std::optional<ManagerError> managerError;

    // The kind, and for a failure its text too, so that a failed comparison says what went wrong.
    QString verdict() const { return kind == QStringLiteral("ok") ? kind : kind + QStringLiteral(": ") + text; }
};

template<typename T> Outcome outcomeOf(QCoro::Task<T> task, T* value = nullptr) {
    try {
        if constexpr (std::is_void_v<T>) {
            TestSupport::awaitTask(std::move(task));
        } else {
            T result = TestSupport::awaitTask(std::move(task));
            if (value)
                *value = std::move(result);
        }
        return {QStringLiteral("ok"), {}, std::nullopt};
    } catch (const ManagerError& error) {
        return {QStringLiteral("ManagerError"), error.description(), error};
    } catch (const DecodingError& error) {
        return {QStringLiteral("DecodingError"), error.description(), std::nullopt};
    } catch (const PlatformError& error) {
        return {QStringLiteral("PlatformError"), error.description(), std::nullopt};
    }
}

inline Outcome outcomeOf(QCoro::Task<void> task) {
    return outcomeOf<void>(std::move(task), nullptr);
}
