#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>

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

// What a program wrote and how it ended.
struct ProcessRun {
    // Standard output and standard error as the program and its children interleaved them.
    QByteArray output;
    // False when the time limit ran out while the program still ran; it has then been killed.
    bool exited = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
};

// Starts `process` (program, arguments, environment and working folder already set) with standard input
// from /dev/null and standard output and error merged on one pipe of our own, and reads that pipe to its
// end, when the program and every child that inherited it have closed it; QProcess's own pipe is read
// only until the program exits, so what its children write after that would be lost.
// `timeLimit` counts from the start: a program still running then is killed with the children of its
// process group; children that keep the pipe open after the program has exited are no longer waited for.
// Throws PlatformError(launch) when the program cannot be started.
QCoro::Task<ProcessRun> runToEnd(QProcess& process, std::chrono::milliseconds timeLimit);
