#include "Agents.h"

#include "AtomicFile.h"
#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto terminationGrace = 3s;

struct ProcessStatus {
    bool exists = false;
    char state = 0;
    quint64 startTime = 0;
};

// Fields of /proc/<pid>/stat after the command name, which may itself hold blanks and parentheses.
ProcessStatus processStatus(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is the state (field 3), fields[19] the start time (field 22).
    if (fields.size() < 20 || fields[0].isEmpty())
        return {};
    return {true, fields[0][0], fields[19].toULongLong()};
}

bool alive(qint64 pid, quint64 startTime) {
    if (pid <= 0)
        return false;
    const ProcessStatus status = processStatus(pid);
    return status.exists && status.startTime == startTime && status.state != 'Z' && status.state != 'X';
}

bool waitUntilGone(const LoadedAgent& agent, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (alive(agent.pid, agent.startTime)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

QJsonObject toJson(const LoadedAgent& agent) {
    QJsonObject environment;
    for (auto it = agent.definition.environment.cbegin(); it != agent.definition.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    return QJsonObject{
        {QStringLiteral("label"), agent.definition.label},
        {QStringLiteral("program"), agent.definition.program},
        {QStringLiteral("arguments"), QJsonArray::fromStringList(agent.definition.arguments)},
        {QStringLiteral("environment"), environment},
        {QStringLiteral("workingDirectory"), agent.definition.workingDirectory},
        {QStringLiteral("runAtLoad"), agent.definition.runAtLoad},
        {QStringLiteral("plist"), agent.plistPath},
        {QStringLiteral("pid"), agent.pid},
        {QStringLiteral("startTime"), QString::number(agent.startTime)},
    };
}

LoadedAgent fromJson(const QJsonObject& object) {
    LoadedAgent agent;
    agent.definition.label = object.value(QStringLiteral("label")).toString();
    agent.definition.program = object.value(QStringLiteral("program")).toString();
    for (const QJsonValue& argument : object.value(QStringLiteral("arguments")).toArray())
        agent.definition.arguments << argument.toString();
    const QJsonObject environment = object.value(QStringLiteral("environment")).toObject();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        agent.definition.environment.insert(it.key(), it.value().toString());
    agent.definition.workingDirectory = object.value(QStringLiteral("workingDirectory")).toString();
    agent.definition.runAtLoad = object.value(QStringLiteral("runAtLoad")).toBool();
    agent.plistPath = object.value(QStringLiteral("plist")).toString();
    agent.pid = object.value(QStringLiteral("pid")).toInteger();
    agent.startTime = object.value(QStringLiteral("startTime")).toString().toULongLong();
    return agent;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

AgentStore::AgentStore(QString directory) : folder(std::move(directory)) {}

bool AgentStore::lock(QString& problem) {
    if (!QDir().mkpath(folder)) {
        problem = folder + QStringLiteral(": cannot create the state folder");
        return false;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".lock")));
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) {
        problem = QString::fromLocal8Bit(path) + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QString AgentStore::agentFile(const QString& label) const {
    return QDir(folder).filePath(label + QStringLiteral(".agent.json"));
}

QString AgentStore::logPath(const QString& label) const {
    return QDir(folder).filePath(label + QStringLiteral(".log"));
}

std::optional<LoadedAgent> AgentStore::find(const QString& label) const {
    QFile file(agentFile(label));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

bool AgentStore::save(const LoadedAgent& agent, QString& problem) const {
    try {
        writeFileAtomically(agentFile(agent.definition.label), QJsonDocument(toJson(agent)).toJson());
        return true;
    } catch (const Failure& failure) {
        problem = failure.description();
        return false;
    }
}

void AgentStore::forget(const QString& label) const {
    QFile::remove(agentFile(label));
}

bool isRunning(const LoadedAgent& agent) {
    return alive(agent.pid, agent.startTime);
}

bool launch(LoadedAgent& agent, const QString& logPath, QString& problem) {
    // Everything the children need is prepared here: after fork only async-signal-safe calls follow.
    std::string program = QFile::encodeName(agent.definition.program).toStdString();
    std::vector<std::string> argumentTexts;
    for (const QString& argument : agent.definition.arguments)
        argumentTexts.push_back(argument.toStdString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = agent.definition.environment.cbegin(); it != agent.definition.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    std::vector<std::string> environmentTexts;
    for (const QString& entry : environment.toStringList())
        environmentTexts.push_back(entry.toStdString());
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);
    const std::string log = QFile::encodeName(logPath).toStdString();
    const std::string directory = agent.definition.workingDirectory.isEmpty()
                                      ? std::string("/")
                                      : QFile::encodeName(agent.definition.workingDirectory).toStdString();

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        ::close(channel[0]);
        ::close(channel[1]);
        return false;
    }
    if (middle == 0) {
        // Our own session, and a parent that ends at once: the agent is nobody's child and holds none of
        // the caller's descriptors, so the caller's pipe reaches its end when we exit.
        ::setsid();
        const pid_t worker = ::fork();
        if (worker == 0) {
            const int input = ::open("/dev/null", O_RDONLY);
            const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(input, STDIN_FILENO);
            ::dup2(output >= 0 ? output : input, STDOUT_FILENO);
            ::dup2(output >= 0 ? output : input, STDERR_FILENO);
            ::close_range(3, ~0U, 0);
            if (::chdir(directory.c_str()) != 0)
                ::_exit(78);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(78);
        }
        const pid_t reported = worker;
        [[maybe_unused]] const ssize_t written = ::write(channel[1], &reported, sizeof reported);
        ::_exit(0);
    }
    ::close(channel[1]);
    pid_t worker = -1;
    const ssize_t got = ::read(channel[0], &worker, sizeof worker);
    ::close(channel[0]);
    int ignored = 0;
    ::waitpid(middle, &ignored, 0);
    if (got != sizeof worker || worker <= 0) {
        problem = QStringLiteral("could not start ") + agent.definition.program;
        return false;
    }
    agent.pid = worker;
    const ProcessStatus status = processStatus(worker);
    // A program that ended before we looked has no start time and reads as not running.
    agent.startTime = status.exists ? status.startTime : 0;
    return true;
}

void terminate(const LoadedAgent& agent) {
    if (!isRunning(agent))
        return;
    ::kill(static_cast<pid_t>(agent.pid), SIGTERM);
    if (waitUntilGone(agent, terminationGrace))
        return;
    ::kill(static_cast<pid_t>(agent.pid), SIGKILL);
    waitUntilGone(agent, 2s);
}
