#include "CommandRunner.h"

#include "Failure.h"
#include "ManagerError.h"
#include "ProcessRunner.h"
#include "Text.h"

#include <QProcessEnvironment>

QString commandTimedOutText(const QString& executable, std::chrono::milliseconds timeLimit) {
    const QString seconds = QString::number(double(timeLimit.count()) / 1000.0);
    return executable + QStringLiteral(" hat nach ") + seconds +
           QStringLiteral(" s nicht geantwortet und wurde beendet. / ") + executable +
           QStringLiteral(" did not respond within ") + seconds + QStringLiteral(" s and was ended.");
}

QCoro::Task<CommandResult> runCommand(QString executable, QStringList arguments,
                                      std::optional<QMap<QString, QString>> environment,
                                      std::chrono::milliseconds timeLimit, std::stop_token cancellation) {
    ProcessRequest request;
    request.executable = executable;
    request.arguments = std::move(arguments);
    if (environment) {
        QProcessEnvironment childEnvironment;
        for (auto it = environment->cbegin(); it != environment->cend(); ++it)
            childEnvironment.insert(it.key(), it.value());
        request.environment = childEnvironment;
    }
    request.timeLimit = timeLimit;
    request.lingerLimit = commandOutputLinger;
    request.cancellation = std::move(cancellation);

    const ProcessRun run = co_await runProcess(std::move(request));
    if (!run.exited)
        throw ManagerError::commandFailed(commandTimedOutText(executable, timeLimit));
    co_return CommandResult{static_cast<qint32>(run.exitCode), trimmed(decodeUtf8Lossy(run.output))};
}

QCoro::Task<void> runChecked(QString executable, QStringList arguments,
                             std::optional<QMap<QString, QString>> environment,
                             std::chrono::milliseconds timeLimit, std::stop_token cancellation) {
    const CommandResult result = co_await runCommand(executable, std::move(arguments), std::move(environment),
                                                     timeLimit, std::move(cancellation));
    if (result.status == 0)
        co_return;
    if (result.output.isEmpty())
        throw ManagerError::commandFailed(executable + QStringLiteral(" (") + QString::number(result.status) +
                                          QStringLiteral(")"));
    throw ManagerError::commandFailed(result.output);
}
