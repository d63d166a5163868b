#pragma once

#include <QMetaObject>
#include <QObject>
#include <QProcess>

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
