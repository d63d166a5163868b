#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One operation at a time per user, across the window and every kelvanectl: an flock(2) on a file in the
// Bridge data folder. The kernel lets go of it when its holder's process ends, so a crashed holder never
// leaves it held.
class OperationLock {
public:
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;
    OperationLock(OperationLock&& other) noexcept;
    OperationLock& operator=(OperationLock&& other) noexcept;
    ~OperationLock();

    // Takes the lock at `path` without waiting; nullopt while another holder has it or when the file cannot
    // be opened. The folder is made (owner only) when it is missing.
    static std::optional<OperationLock> tryTake(const QString& path);
    // Whether a holder has it now; a holder in this process counts too, since flock(2) goes by open file.
    static bool heldElsewhere(const QString& path);
    // When a holder last let go of it normally; nullopt before the first release.
    static std::optional<QDateTime> lastReleased(const QString& path);

    // Lets go before the lock goes out of scope.
    void release();

private:
    explicit OperationLock(int descriptor);

    int descriptor = -1;
};
