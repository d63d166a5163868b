#pragma once

#include "SetupLanguage.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

// Copying a bundle and restarting an agent takes seconds; a script still running after this has hung.
inline constexpr std::chrono::milliseconds installTimeLimit = std::chrono::minutes(10);

// Runs the installation script with bash and waits for it without blocking the event loop.
// Throws PlatformError(launch) when bash cannot be started (or its path is not absolute) and
// DeploymentFailure when the script ends with any status but 0, or runs longer than `timeLimit` (then it is
// stopped together with its children). `bash` is the build's shell; tests give another program. `home` is the
// home the script installs into (its HOME); empty: ours.
QCoro::Task<void> install(QString script, DataChoice data, SetupLanguage language, QString bash = QString(),
                          std::chrono::milliseconds timeLimit = installTimeLimit, QString home = QString());

// The last `count` user-perceived characters (grapheme clusters) of `text`; shorter texts whole.
QString lastCharacters(const QString& text, qsizetype count);

// The number of user-perceived characters in `text`.
qsizetype characterCount(const QString& text);

// What a failed script run reports: the tail of its trimmed output, or its exit status in `language` when it
// wrote nothing.
QString failureDescription(const QByteArray& output, int exitStatus, SetupLanguage language);
