/*
 * Answers with the current UTC time and passes each pause, with its stop token, to sleepFor.
 */
#include "ManagerClock.h"

#include "TaskScope.h"

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<void> SystemClock::sleep(std::chrono::milliseconds duration, std::stop_token cancellation) {
    return sleepFor(duration, std::move(cancellation));
}
