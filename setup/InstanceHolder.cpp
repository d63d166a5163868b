#include "InstanceHolder.h"

#include "ManagerInstance.h"
#include "RunningApplications.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>

#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

#include <sys/socket.h>
#include <sys/types.h>
#if defined(__APPLE__)
#include <sys/un.h>
#endif

namespace {

// The listening process as the kernel recorded it when it began to listen.
std::optional<qint64> peerProcess(qintptr descriptor) {
#if defined(__APPLE__)
    pid_t pid = 0;
    socklen_t size = sizeof(pid);
    if (::getsockopt(static_cast<int>(descriptor), SOL_LOCAL, LOCAL_PEERPID, &pid, &size) != 0 || pid <= 0)
        return std::nullopt;
    return pid;
#else
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.pid <= 0)
        return std::nullopt;
    return credentials.pid;
#endif
}

} // namespace

QCoro::Task<std::optional<qint64>> instanceHolder(QString home) {
    auto socket = std::make_unique<QLocalSocket>();
    // A listening socket is accepted by the kernel at once, even while its program is busy.
    const QString name = managerInstanceName(home);
    const bool connected = co_await qCoro(socket.get())
                               .connectToServer(name, QIODevice::ReadWrite, std::chrono::milliseconds(1000));
    if (!connected)
        co_return std::nullopt;
    const std::optional<qint64> holder = peerProcess(socket->socketDescriptor());
    socket->abort();
    co_return holder;
}

QCoro::Task<Settled> settle(RunningApplication opened, QString home, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // Looked at in this order: a process that ended after the holder was asked is caught next round.
        if (isTerminated(opened)) {
            const std::optional<qint64> other = co_await instanceHolder(home);
            co_return other ? Settled::handedOver : Settled::ended;
        }
        const std::optional<qint64> holder = co_await instanceHolder(home);
        if (holder == opened.processIdentifier && !isTerminated(opened))
            co_return Settled::stayed;
        if (deadline.hasExpired())
            co_return Settled::timedOut;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(50));
        co_await pause;
    }
}
