#include "ProcessStart.h"

#include "Failure.h"

#include <QSocketNotifier>
#include <QTimer>

#include <qcoro/qcoroprocess.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Once killed, a program ends at once unless the kernel holds it; this only bounds that rare wait.
constexpr int killedExitWaitMs = 5000;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd; }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd;
};

PlatformError systemError(const char* what) {
    const int code = errno;
    return PlatformError(PlatformError::Domain::launch, code,
                         QString::fromLatin1(what) + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(code)));
}

// A close-on-exec descriptor numbered 3 or above: the child's standard streams are set up before our
// own descriptor is copied onto them, so it must not be one of them.
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Reads what the pipe holds now; true at its end. A bounded number of reads per call keeps a very
// talkative program from starving the event loop.
bool drain(int fd, QByteArray& into) {
    char buffer[64 * 1024];
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, got);
            continue;
        }
        if (got == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    return false;
}

// Resumes at the first of: data or the end on the pipe, the program's exit, the timer running out.
// Only pointers, so that the awaiter copies trivially: the connections belong to `context`, which the
// caller keeps until the coroutine has gone on.
struct NextEvent {
    QSocketNotifier* pipe;
    QProcess* process;
    QTimer* timer;
    QObject* context;
    bool* woken;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        // Posted to the process, so the coroutine never goes on inside a signal emission or inside an
        // event of the context it is about to end.
        const auto wake = [process = process, woken = woken, waiting] {
            if (std::exchange(*woken, true))
                return;
            QMetaObject::invokeMethod(
                process, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        };
        if (pipe)
            QObject::connect(pipe, &QSocketNotifier::activated, context, wake);
        QObject::connect(process, &QProcess::finished, context, wake);
        QObject::connect(timer, &QTimer::timeout, context, wake);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<ProcessRun> runToEnd(QProcess& process, std::chrono::milliseconds timeLimit) {
    const Clock::time_point deadline = Clock::now() + timeLimit;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw systemError("pipe");
    Descriptor reading(aboveStandardStreams(ends[0]));
    Descriptor writing(aboveStandardStreams(ends[1]));
    if (reading.get() < 0 || writing.get() < 0)
        throw systemError("pipe");
    ::fcntl(reading.get(), F_SETFL, ::fcntl(reading.get(), F_GETFL) | O_NONBLOCK);

    const int childEnd = writing.get();
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([childEnd] {
        // Its own process group, so that a time-out ends the children it started too.
        ::setpgid(0, 0);
        ::dup2(childEnd, STDOUT_FILENO);
        ::dup2(childEnd, STDERR_FILENO);
    });

    process.start(QIODevice::ReadOnly);
    co_await ProcessStartSettled{process};
    // From here only the child and its descendants hold the writing end, so its end is their end.
    writing.reset();
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        throw PlatformError(PlatformError::Domain::launch, process.error(), process.errorString());
    const qint64 group = process.processId();

    ProcessRun run;
    QSocketNotifier notifier(reading.get(), QSocketNotifier::Read);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool atEnd = false;
    for (;;) {
        if (!atEnd && drain(reading.get(), run.output)) {
            atEnd = true;
            notifier.setEnabled(false);
        }
        const bool exited = process.state() == QProcess::NotRunning;
        const Clock::time_point now = Clock::now();
        if ((atEnd && exited) || now >= deadline)
            break;
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        QObject connections;
        bool woken = false;
        co_await NextEvent{atEnd ? nullptr : &notifier, &process, &timer, &connections, &woken};
    }
    timer.stop();

    run.exited = process.state() == QProcess::NotRunning;
    if (!run.exited) {
        if (group > 0)
            ::kill(-static_cast<pid_t>(group), SIGKILL);
        process.kill();
        co_await qCoro(process).waitForFinished(killedExitWaitMs);
        drain(reading.get(), run.output);
        co_return run;
    }
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode();
    co_return run;
}
