#pragma once

#include <QList>
#include <QString>

#include <optional>

// A process started from an application bundle, as the desktop lists it.
struct RunningApplication {
    qint64 processIdentifier = 0;
    // Tells a process apart from a later one that was given the same identifier.
    quint64 startTime = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> bundleURL;
    std::optional<QString> executableURL;
};

// The running applications of the current user's session whose bundle has `bundleIdentifier`, in process
// order. On Linux the session is the current user together with the current home directory: a process
// counts when it runs as this user and was started with this HOME (read from /proc). `home` empty: the
// current home directory; another: the session of that home.
QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier,
                                                                  const QString& home = QString());

// Every running application of the session, also those whose bundle can no longer be read (its Info.plist
// replaced by one it cannot parse, or moved away while it runs).
QList<RunningApplication> runningApplications(const QString& home = QString());

// The running application with this process identifier, or absent when no such process runs.
std::optional<RunningApplication> runningApplication(qint64 processIdentifier);

// Yes once the process has ended (including an exited child its parent has not collected yet).
bool isTerminated(const RunningApplication& application);

// The polite termination request: the application may ask the user or refuse. Answers whether the
// request could be delivered.
bool terminate(const RunningApplication& application);

// The firm one: the process ends without being asked. Answers whether the request could be delivered.
bool forceTerminate(const RunningApplication& application);

// Yes while the process runs the very file that is at `path` now: not a copy of it, and not a file that was
// at that place when the process started and has been replaced or removed since.
bool runsFile(const RunningApplication& application, const QString& path);
