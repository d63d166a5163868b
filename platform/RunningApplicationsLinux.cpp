#include "RunningApplications.h"

#include "Bundle.h"
#include "BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

struct ProcessStatus {
    char state = '?';
    quint64 startTime = 0;
};

QString procPath(qint64 pid, const char* entry) {
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// Fields of /proc/<pid>/stat after the command name, which may itself hold blanks and parentheses.
std::optional<ProcessStatus> readStatus(qint64 pid) {
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 1).simplified().split(' ');
    // The state is the third field of the line, the start time the twenty-second.
    if (fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessStatus{fields[0].at(0), startTime};
}

std::optional<QString> executableOf(qint64 pid) {
    QString target = QFile::symLinkTarget(procPath(pid, "exe"));
    if (target.isEmpty())
        return std::nullopt;
    // The kernel marks a program file that was replaced or removed while the process runs.
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

bool hasEnded(const ProcessStatus& status) {
    return status.state == 'Z' || status.state == 'X' || status.state == 'x';
}

} // namespace

std::optional<RunningApplication> runningApplication(qint64 processIdentifier) {
    const auto status = readStatus(processIdentifier);
    if (!status || hasEnded(*status))
        return std::nullopt;
    RunningApplication application;
    application.processIdentifier = processIdentifier;
    application.startTime = status->startTime;
    application.executableURL = executableOf(processIdentifier);
    if (application.executableURL)
        application.bundleURL = bundleOfExecutable(*application.executableURL);
    if (application.bundleURL) {
        if (const auto info = BundleInfo::read(*application.bundleURL))
            application.bundleIdentifier = info->bundleIdentifier();
    }
    return application;
}

QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier) {
    QList<qint64> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid > 0)
            processes.append(pid);
    }
    std::sort(processes.begin(), processes.end());

    QList<RunningApplication> found;
    for (const qint64 pid : processes) {
        // Only processes of this user show their executable; others are skipped here.
        if (!executableOf(pid))
            continue;
        auto application = runningApplication(pid);
        if (application && application->bundleIdentifier == bundleIdentifier)
            found.append(*application);
    }
    return found;
}

bool isTerminated(const RunningApplication& application) {
    const auto status = readStatus(application.processIdentifier);
    return !status || hasEnded(*status) || status->startTime != application.startTime;
}

bool terminate(const RunningApplication& application) {
    if (application.processIdentifier <= 0 || isTerminated(application))
        return false;
    return ::kill(static_cast<pid_t>(application.processIdentifier), SIGTERM) == 0;
}
