#include "RunningApplications.h"

#include "Bundle.h"
#include "BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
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

// The real and the effective user of the process, from the "Uid:" line of /proc/<pid>/status.
bool ownedByThisUser(qint64 pid) {
    QFile file(procPath(pid, "status"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const uid_t user = ::getuid();
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool realOk = false;
        bool effectiveOk = false;
        return ids.size() >= 2 && ids[0].toULongLong(&realOk) == user && realOk &&
               ids[1].toULongLong(&effectiveOk) == user && effectiveOk;
    }
    return false;
}

// HOME as the process was started with it; only the process's own user may read its environment.
std::optional<QString> homeOf(qint64 pid) {
    QFile file(procPath(pid, "environ"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (entry.startsWith("HOME="))
            return QFile::decodeName(entry.mid(5));
    }
    return std::nullopt;
}

QString comparablePath(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

// The current user's session: the same user and the same home, as the manager's single-instance rule has it.
// Another home of the same user (a sandbox, a test, a second login with HOME set) is another session.
bool inSession(qint64 pid, const QString& sessionHome) {
    if (!ownedByThisUser(pid))
        return false;
    const auto home = homeOf(pid);
    return home && QDir::isAbsolutePath(*home) && comparablePath(*home) == sessionHome;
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

QList<RunningApplication> runningApplications(const QString& home) {
    QList<qint64> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid > 0)
            processes.append(pid);
    }
    std::sort(processes.begin(), processes.end());

    const QString sessionHome = comparablePath(home.isEmpty() ? QDir::homePath() : home);
    QList<RunningApplication> found;
    for (const qint64 pid : processes) {
        if (!inSession(pid, sessionHome) || !executableOf(pid))
            continue;
        if (auto application = runningApplication(pid))
            found.append(*application);
    }
    return found;
}

QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier,
                                                                  const QString& home) {
    QList<RunningApplication> found;
    for (RunningApplication& application : runningApplications(home)) {
        if (application.bundleIdentifier == bundleIdentifier)
            found.append(std::move(application));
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

bool forceTerminate(const RunningApplication& application) {
    if (application.processIdentifier <= 0 || isTerminated(application))
        return false;
    return ::kill(static_cast<pid_t>(application.processIdentifier), SIGKILL) == 0;
}

bool runsFile(const RunningApplication& application, const QString& path) {
    // stat() follows /proc/<pid>/exe to the program file itself, even when it has no name any more; the same
    // device and inode is the same file.
    struct stat running {};
    struct stat placed {};
    if (isTerminated(application) ||
        ::stat(QFile::encodeName(procPath(application.processIdentifier, "exe")).constData(), &running) !=
            0 ||
        ::stat(QFile::encodeName(path).constData(), &placed) != 0)
        return false;
    // Looked at again: the process identifier may have been given to another process meanwhile.
    return !isTerminated(application) && running.st_dev == placed.st_dev && running.st_ino == placed.st_ino;
}
