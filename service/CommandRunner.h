#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stop_token>

// The outcome of one finished external command.
struct CommandResult {
    qint32 status = 0;
    // Standard output and standard error as the child interleaved them, decoded and trimmed.
    QString output;
};

// Generous for launchctl and security, which answer within seconds; a tool that hangs must still end.
inline constexpr std::chrono::milliseconds commandTimeLimit = std::chrono::seconds(60);
// How long the output is still read once the program itself has exited, for what children it started
// write late; a child that keeps the output open longer does not hold the caller up.
inline constexpr std::chrono::milliseconds commandOutputLinger = std::chrono::seconds(3);

// Runs the program at the absolute path `executable` (never a shell, never the search path) and reads
// its output to the end, including what children it started write after it has exited.
// `environment` absent: the child inherits ours; present: it is the child's whole environment.
// Throws PlatformError(launch) when the program cannot be started, and ManagerError::commandFailed
// naming the program when it is still running after `timeLimit`; it is then killed with its children.
// A stop requested on `cancellation` kills it with its children at once and throws cancelledError().
QCoro::Task<CommandResult> runCommand(QString executable, QStringList arguments,
                                      std::optional<QMap<QString, QString>> environment = std::nullopt,
                                      std::chrono::milliseconds timeLimit = commandTimeLimit,
                                      std::stop_token cancellation = {});

// Like runCommand, but a non-zero status throws ManagerError::commandFailed with the output, or with
// the executable and the status in parentheses when the program wrote nothing.
QCoro::Task<void> runChecked(QString executable, QStringList arguments,
                             std::optional<QMap<QString, QString>> environment = std::nullopt,
                             std::chrono::milliseconds timeLimit = commandTimeLimit,
                             std::stop_token cancellation = {});

// The failure text of a program that did not finish within `timeLimit`, in both languages.
QString commandTimedOutText(const QString& executable, std::chrono::milliseconds timeLimit);
