#pragma once

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>

// Time as the refresh cycle sees it: wall-clock stamps, and pauses on a monotonic clock. Tests substitute a
// clock they move by hand.
class ManagerClock {
public:
    virtual ~ManagerClock() = default;
    virtual QDateTime now() const = 0;
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock : public ManagerClock {
public:
    QDateTime now() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;
};

// Used for "never": older than any real time stamp.
inline const QDateTime distantPast = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
