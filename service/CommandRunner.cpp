#include "CommandRunner.h"

#include "Failure.h"
#include "ManagerError.h"
#include "ProcessStart.h"
#include "Text.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcoroprocess.h>

#include <coroutine>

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
    co_await ProcessStartSettled{process};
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
