#include "OpenApplication.h"

#include "Bundle.h"
#include "BundleInfo.h"
#include "Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

[[noreturn]] void cannotOpen(const QString& bundlePath, const QString& reason) {
    throw PlatformError(PlatformError::Domain::launch, QProcess::FailedToStart,
                        bundlePath + QStringLiteral(": ") + reason);
}

QList<RunningApplication> liveInstances(const std::optional<QString>& identifier, const QString& home) {
    QList<RunningApplication> live;
    if (!identifier)
        return live;
    for (const RunningApplication& application : runningApplicationsWithBundleIdentifier(*identifier, home)) {
        if (!isTerminated(application))
            live.append(application);
    }
    return live;
}

// The desktop starts applications detached from whoever asked, in the root folder.
qint64 launchDetached(const QString& bundlePath, const QString& executable, const QStringList& arguments,
                      const QString& home) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setWorkingDirectory(QDir::rootPath());
    if (!home.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        process.setProcessEnvironment(environment);
    }
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0)
        cannotOpen(bundlePath, QStringLiteral("the application could not be started"));
    return pid;
}

} // namespace

QCoro::Task<RunningApplication> openApplication(QString bundlePath, QStringList arguments, QString home) {
    const auto info = BundleInfo::read(bundlePath);
    if (!info)
        cannotOpen(bundlePath, QStringLiteral("not an application bundle"));
    const auto executable = bundleExecutable(bundlePath);
    if (!executable)
        cannotOpen(bundlePath, QStringLiteral("the application bundle has no executable"));
    const std::optional<QString> identifier = info->bundleIdentifier();

    if (const QList<RunningApplication> running = liveInstances(identifier, home); !running.isEmpty()) {
        // The running instance takes the arguments from a second start and comes to the front.
        launchDetached(bundlePath, *executable, arguments, home);
        co_return running.first();
    }

    const qint64 pid = launchDetached(bundlePath, *executable, arguments, home);
    if (auto started = runningApplication(pid))
        co_return *started;
    // The new process ended already: it handed its arguments to an instance started meanwhile.
    if (const QList<RunningApplication> running = liveInstances(identifier, home); !running.isEmpty())
        co_return running.first();
    RunningApplication launched;
    launched.processIdentifier = pid;
    launched.bundleIdentifier = identifier;
    launched.bundleURL = QFileInfo(bundlePath).absoluteFilePath();
    launched.executableURL = QFileInfo(*executable).absoluteFilePath();
    co_return launched;
}
