#include "OperationLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openLockFile(const QString& path, bool create) {
    if (create) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
            ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    int descriptor;
    do {
        descriptor = ::open(QFile::encodeName(path).constData(), flags, 0600);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool lockWithoutWaiting(int descriptor) {
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

OperationLock::OperationLock(int descriptor) : descriptor(descriptor) {}

OperationLock::OperationLock(OperationLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)) {}

OperationLock& OperationLock::operator=(OperationLock&& other) noexcept {
    if (this != &other) {
        release();
        descriptor = std::exchange(other.descriptor, -1);
    }
    return *this;
}

OperationLock::~OperationLock() {
    release();
}

std::optional<OperationLock> OperationLock::tryTake(const QString& path) {
    const int descriptor = openLockFile(path, true);
    if (descriptor < 0)
        return std::nullopt;
    if (!lockWithoutWaiting(descriptor)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return OperationLock(descriptor);
}

bool OperationLock::heldElsewhere(const QString& path) {
    // Never made: no one can hold it.
    const int descriptor = openLockFile(path, false);
    if (descriptor < 0)
        return false;
    const bool free = lockWithoutWaiting(descriptor);
    // Closing lets go of the probe's own hold at once.
    ::close(descriptor);
    return !free;
}

std::optional<QDateTime> OperationLock::lastReleased(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QDateTime released =
        QDateTime::fromString(QString::fromLatin1(file.read(64)).trimmed(), Qt::ISODateWithMs);
    if (!released.isValid())
        return std::nullopt;
    return released;
}

void OperationLock::release() {
    if (descriptor < 0)
        return;
    // The time goes into the file while the lock is still held, so no other holder writes at once.
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    if (::ftruncate(descriptor, 0) == 0)
        (void)!::pwrite(descriptor, now.constData(), size_t(now.size()), 0);
    ::close(std::exchange(descriptor, -1));
}
