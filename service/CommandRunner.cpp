#include "CommandRunner.h"

#include "Failure.h"
#include "ManagerError.h"
#include "Text.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcoroprocess.h>

#include <coroutine>

namespace {

// Resumes once the process has left its starting state, for a successful and for a failed exec alike.
// QCoro's waitForStarted never returns for a failed one, and awaiting the private stateChanged signal
// through QCoro hands Qt a null QPrivateSignal.
struct StartSettled {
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

} // namespace

QCoro::Task<CommandResult> runCommand(QString executable, QStringList arguments,
                                      std::optional<QMap<QString, QString>> environment) {
    // QProcess would look a bare name up on PATH and resolve a relative one against the working folder.
    if (!QDir::isAbsolutePath(executable))
        throw PlatformError(PlatformError::Domain::launch, QProcess::FailedToStart,
                            executable + QStringLiteral(": not an absolute path"));

    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    // One pipe for both streams keeps the child's own order of writes.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (environment) {
        QProcessEnvironment childEnvironment;
        for (auto it = environment->cbegin(); it != environment->cend(); ++it)
            childEnvironment.insert(it.key(), it.value());
        process.setProcessEnvironment(childEnvironment);
    }

    process.start(QIODevice::ReadOnly);
    co_await StartSettled{process};
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        throw PlatformError(PlatformError::Domain::launch, process.error(), process.errorString());

    // QProcess drains the pipe as data arrives, so a child writing more than a pipe buffer never stalls,
    // and on exit it reads what is left before reporting the end.
    QByteArray collected;
    while (process.state() != QProcess::NotRunning) {
        co_await qCoro(process).waitForFinished(-1);
        collected += process.readAll();
    }
    collected += process.readAll();

    co_return CommandResult{static_cast<qint32>(process.exitCode()), trimmed(decodeUtf8Lossy(collected))};
}

QCoro::Task<void> runChecked(QString executable, QStringList arguments,
                             std::optional<QMap<QString, QString>> environment) {
    const CommandResult result =
        co_await runCommand(executable, std::move(arguments), std::move(environment));
    if (result.status == 0)
        co_return;
    if (result.output.isEmpty())
        throw ManagerError::commandFailed(executable + QStringLiteral(" (") + QString::number(result.status) +
                                          QStringLiteral(")"));
    throw ManagerError::commandFailed(result.output);
}
