#include "ProcessRunner.h"

#include "Failure.h"
#include "TaskScope.h"

#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Once killed, a program ends at once unless the kernel holds it; this only bounds that rare wait.
constexpr std::chrono::milliseconds killedExitWait(5000);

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

// The reading end of the output pipe, read as data arrives so a talkative program never stalls on a full
// pipe.
class OutputPipe {
public:
    OutputPipe(int fd, std::stop_token cancellation)
        : fd(fd), notifier(fd, QSocketNotifier::Read), cancellation(std::move(cancellation)),
          onStop(this->cancellation, WakeOnStop{&timer}) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }

    // Reads until `until`, or until the program has exited and, unless `stopAtExit`, the pipe has ended;
    // with `untilStopped`, also until a stop is requested.
    QCoro::Task<void> readUntil(QProcess& process, Clock::time_point until, bool stopAtExit,
                                bool untilStopped) {
        for (;;) {
            if (!atEnd && drain(fd, output)) {
                atEnd = true;
                notifier.setEnabled(false);
            }
            const bool exited = process.state() == QProcess::NotRunning;
            const Clock::time_point now = Clock::now();
            if ((exited && (atEnd || stopAtExit)) || now >= until ||
                (untilStopped && cancellation.stop_requested()))
                break;
            timer.start(std::chrono::ceil<std::chrono::milliseconds>(until - now));
            QObject connections;
            bool woken = false;
            co_await NextEvent{atEnd ? nullptr : &notifier, &process, &timer, &connections, &woken};
        }
        timer.stop();
    }

    QByteArray output;

private:
    // Fires the timer at once on the pipe's own thread, which wakes the read loop to look at the stop; the
    // loop checks the stop before it suspends, so a stop queued meanwhile is never missed.
    struct WakeOnStop {
        QTimer* timer;
        void operator()() const {
            QMetaObject::invokeMethod(
                timer, [timer = timer] { timer->start(0); }, Qt::QueuedConnection);
        }
    };

    int fd;
    QSocketNotifier notifier;
    QTimer timer;
    bool atEnd = false;
    std::stop_token cancellation;
    std::stop_callback<WakeOnStop> onStop;
};

// The program leads its own process group (see runProcess), so its children get the signal with it.
void signalGroup(qint64 processId, int signalNumber) {
    const pid_t pid = static_cast<pid_t>(processId);
    if (pid <= 0)
        return;
    ::kill(::getpgid(pid) == pid ? -pid : pid, signalNumber);
}

} // namespace

QCoro::Task<ProcessRun> runProcess(ProcessRequest request) {
    if (!QDir::isAbsolutePath(request.executable))
        throw PlatformError(PlatformError::Domain::launch, QProcess::FailedToStart,
                            request.executable + QStringLiteral(": not an absolute path"));
    throwIfCancelled(request.cancellation);
    const Clock::time_point deadline = Clock::now() + request.timeLimit;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw systemError("pipe");
    Descriptor reading(aboveStandardStreams(ends[0]));
    Descriptor writing(aboveStandardStreams(ends[1]));
    if (reading.get() < 0 || writing.get() < 0)
        throw systemError("pipe");
    ::fcntl(reading.get(), F_SETFL, ::fcntl(reading.get(), F_GETFL) | O_NONBLOCK);

    QProcess process;
    process.setProgram(request.executable);
    process.setArguments(request.arguments);
    if (request.environment)
        process.setProcessEnvironment(*request.environment);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    const int childEnd = writing.get();
    const bool ownSession = request.ownSession;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([childEnd, ownSession] {
        // Its own process group (a new session brings one), so that a time-out ends its children too.
        if (ownSession)
            ::setsid();
        else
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
    const qint64 pid = process.processId();

    const std::stop_token& cancellation = request.cancellation;
    OutputPipe pipe(reading.get(), cancellation);
    co_await pipe.readUntil(process, deadline, true, true);
    ProcessRun run;
    run.exited = process.state() == QProcess::NotRunning;
    if (run.exited && !cancellation.stop_requested()) {
        const Clock::time_point lingerEnd =
            request.lingerLimit ? std::min(deadline, Clock::now() + *request.lingerLimit) : deadline;
        co_await pipe.readUntil(process, lingerEnd, false, true);
        throwIfCancelled(cancellation);
        run.exitStatus = process.exitStatus();
        run.exitCode = process.exitCode();
        run.output = std::move(pipe.output);
        co_return run;
    }

    if (!run.exited && request.stopGrace.count() > 0) {
        signalGroup(pid, SIGTERM);
        co_await pipe.readUntil(process, Clock::now() + request.stopGrace, true, false);
    }
    if (process.state() != QProcess::NotRunning) {
        signalGroup(pid, SIGKILL);
        process.kill();
        co_await pipe.readUntil(process, Clock::now() + killedExitWait, true, false);
    }
    throwIfCancelled(cancellation);
    // What the program wrote up to its end; children that outlive it are not waited for.
    drain(reading.get(), pipe.output);
    run.output = std::move(pipe.output);
    co_return run;
}
