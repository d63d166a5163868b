#pragma once

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stop_token>

// Time as the refresh cycle sees it: wall-clock stamps, and pauses on a monotonic clock. Tests substitute a
// clock they move by hand.
class ManagerClock {
public:
    virtual ~ManagerClock() = default;
    virtual QDateTime now() const = 0;
    // Returns after `duration`, or as soon as a stop is requested on `cancellation` (a TaskScope's token).
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token cancellation) = 0;
};

class SystemClock : public ManagerClock {
public:
    QDateTime now() const override;
    // sleepFor: a stop on the sleeper's own thread resumes it before request_stop() returns.
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token cancellation) override;
};

// Used for "never": older than any real time stamp.
inline const QDateTime distantPast = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
