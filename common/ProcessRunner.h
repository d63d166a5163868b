#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <optional>
#include <stop_token>

// Resumes once a process has left its starting state, for a successful and for a failed exec alike.
// QCoro's waitForStarted never returns for a failed one, and awaiting the private stateChanged signal
// through QCoro hands Qt a null QPrivateSignal.
struct ProcessStartSettled {
    QProcess& process;
    QMetaObject::Connection connection = {};

    bool await_ready() const noexcept { return process.state() != QProcess::Starting; }
    void await_suspend(std::coroutine_handle<> waiting) {
        connection = QObject::connect(&process, &QProcess::stateChanged, &process, [this, waiting] {
            QObject::disconnect(connection);
            // Queued, so the coroutine does not continue inside QProcess's own signal emission.
            QMetaObject::invokeMethod(
                &process, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};

// One run of an outside program.
struct ProcessRequest {
    // Absolute; never looked up on the search path, never resolved against the working folder.
    QString executable;
    QStringList arguments;
    // Absent: the child inherits ours; present: it is the child's whole environment.
    std::optional<QProcessEnvironment> environment;
    // Empty: ours.
    QString workingDirectory;
    // Counts from the start; a program still running then is stopped with its process group.
    std::chrono::milliseconds timeLimit{0};
    // A session of its own rather than only a process group: signals from our terminal do not reach it.
    bool ownSession = false;
    // A program stopped at the time limit first gets SIGTERM and this long for its own clean-up, then
    // SIGKILL; zero: SIGKILL at once.
    std::chrono::milliseconds stopGrace{0};
    // How long children that still hold the output are waited for once the program has exited; absent: up
    // to the time limit. They are not the runner's to end.
    std::optional<std::chrono::milliseconds> lingerLimit;
    // A stop requested here ends the program with its process group as the time limit does (the grace
    // included), and the run then ends with cancelledError() (TaskScope.h).
    std::stop_token cancellation;
};

// What a program wrote and how it ended.
struct ProcessRun {
    // Standard output and standard error as the program and its children interleaved them.
    QByteArray output;
    // False when the time limit ran out while the program still ran; it has then been stopped.
    bool exited = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
};

// Starts the program with standard input from /dev/null and standard output and error merged on one pipe of
// our own, and reads that pipe to its end, when the program and every child that inherited it have closed
// it; QProcess's own pipe is read only until the program exits, so what its children write after that would
// be lost. Never blocks the event loop.
// Throws PlatformError(launch) when the path is not absolute or the program cannot be started, and
// cancelledError() when a stop was requested before the run ended.
QCoro::Task<ProcessRun> runProcess(ProcessRequest request);
