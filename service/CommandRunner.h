#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The outcome of one finished external command.
struct CommandResult {
    qint32 status = 0;
    // Standard output and standard error as the child interleaved them, decoded and trimmed.
    QString output;
};

// Runs the program at the absolute path `executable` (never a shell, never the search path).
// `environment` absent: the child inherits ours; present: it is the child's whole environment.
// Throws PlatformError(launch) when the program cannot be started. No time limit.
QCoro::Task<CommandResult> runCommand(QString executable, QStringList arguments,
                                      std::optional<QMap<QString, QString>> environment = std::nullopt);

// Like runCommand, but a non-zero status throws ManagerError::commandFailed with the output, or with
// the executable and the status in parentheses when the program wrote nothing.
QCoro::Task<void> runChecked(QString executable, QStringList arguments,
                             std::optional<QMap<QString, QString>> environment = std::nullopt);
