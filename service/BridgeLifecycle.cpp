#include "BridgeService.h"

#include "AgentState.h"
#include "AtomicFile.h"
#include "BridgeAPI.h"
#include "CommandRunner.h"
#include "Failure.h"
#include "ManagerError.h"
#include "TaskScope.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <unistd.h>

using namespace std::chrono_literals;
using State = BridgeService::State;

namespace {

constexpr int probesAfterRequest = 24;
constexpr int probesAfterUnload = 16;

bool possiblyRunning(State state) {
    return state == State::running || state == State::unknown;
}

PlatformError fileSystemError(const QString& path, const std::error_code& error) {
    return PlatformError(PlatformError::Domain::fileSystem, error.value(),
                         path + QStringLiteral(": ") + QString::fromStdString(error.message()));
}

// How launchctl is run for one installation.
struct Tool {
    QString path;
    QMap<QString, QString> environment;
    std::chrono::milliseconds limit;
};

using Clock = std::chrono::steady_clock;

// The one deadline of a whole start or stop: every launchctl call and every pause is cut to what is left
// of it, so a hung tool ends the operation at the deadline however many calls remain.
class Deadline {
public:
    Deadline(ManagerError::AgentOperation operation, std::chrono::milliseconds total)
        : operation(operation), total(total), end(Clock::now() + total) {}

    bool passed() const { return Clock::now() >= end; }
    // Never zero: a zero time limit means none to the runner.
    std::chrono::milliseconds cut(std::chrono::milliseconds wanted) const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        return std::max(std::min(wanted, left), std::chrono::milliseconds(1));
    }
    void check() const {
        if (passed())
            throw timedOut();
    }
    ManagerError timedOut() const { return ManagerError::agentTimedOut(operation, total); }

private:
    ManagerError::AgentOperation operation;
    std::chrono::milliseconds total;
    Clock::time_point end;
};

// The coroutines below take everything by value: the caller's BridgeService or BridgeAPI may be gone
// before they finish.
QCoro::Task<State> probe(Tool launchctl, std::chrono::milliseconds limit, std::stop_token cancellation) {
    const QStringList arguments{QStringLiteral("print"), BridgeService::target()};
    try {
        const CommandResult result = co_await runCommand(launchctl.path, arguments, launchctl.environment,
                                                         limit, std::move(cancellation));
        co_return agentStateFrom(result.status, result.output);
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        co_return State::unknown;
    }
}

// A probe within the operation's deadline; one that the deadline cut short ends the operation.
QCoro::Task<State> boundedProbe(Tool launchctl, const Deadline& deadline, std::stop_token cancellation) {
    deadline.check();
    const State state = co_await probe(launchctl, deadline.cut(launchctl.limit), std::move(cancellation));
    if (state == State::unknown)
        deadline.check();
    co_return state;
}

// One probe interval; a stop requested meanwhile ends the wait at once, and the operation with it.
QCoro::Task<void> waitOneInterval(std::chrono::milliseconds probeInterval, const Deadline& deadline,
                                  std::stop_token cancellation) {
    deadline.check();
    co_await pauseFor(deadline.cut(probeInterval), std::move(cancellation));
}

QCoro::Task<CommandResult> boundedCommand(Tool launchctl, QStringList arguments, const Deadline& deadline,
                                          std::stop_token cancellation) {
    deadline.check();
    try {
        co_return co_await runCommand(launchctl.path, std::move(arguments), launchctl.environment,
                                      deadline.cut(launchctl.limit), std::move(cancellation));
    } catch (const ManagerError&) {
        // The runner's own time-out when the deadline was what cut the call short.
        deadline.check();
        throw;
    }
}

QCoro::Task<void> startAgent(Tool launchctl, QString agentTemplate, ServiceTiming timing,
                             std::stop_token cancellation) {
    const Deadline deadline(ManagerError::AgentOperation::start, timing.operationDeadline);
    const State state = co_await boundedProbe(launchctl, deadline, cancellation);
    if (state == State::running)
        co_return;
    // Loaded from the template in the setup folder, never from the autostart copy.
    const QStringList arguments =
        state == State::unloaded
            ? QStringList{QStringLiteral("bootstrap"), BridgeService::domain(), agentTemplate}
            : QStringList{QStringLiteral("kickstart"), BridgeService::target()};
    const CommandResult result = co_await boundedCommand(launchctl, arguments, deadline, cancellation);
    if (result.status == 0)
        co_return;
    if (result.output.isEmpty())
        throw ManagerError::commandFailed(launchctl.path + QStringLiteral(" (") +
                                          QString::number(result.status) + QStringLiteral(")"));
    throw ManagerError::commandFailed(result.output);
}

QCoro::Task<void> stopAgent(Tool launchctl, ServiceTiming timing, BridgeAPI api,
                            std::stop_token cancellation) {
    const Deadline deadline(ManagerError::AgentOperation::stop, timing.operationDeadline);
    if (!possiblyRunning(co_await boundedProbe(launchctl, deadline, cancellation)))
        co_return;

    bool requested = false;
    try {
        co_await api.withCancellation(cancellation).requestStop();
        requested = true;
    } catch (const std::exception& error) {
        // The forced stop below replaces a polite request that did not get through.
        if (isCancellation(error))
            throw;
    }
    if (requested) {
        for (int i = 0; i < probesAfterRequest; ++i) {
            co_await waitOneInterval(timing.probeInterval, deadline, cancellation);
            if (!possiblyRunning(co_await boundedProbe(launchctl, deadline, cancellation)))
                co_return;
        }
    }

    const QStringList arguments{QStringLiteral("bootout"), BridgeService::target()};
    const CommandResult unload = co_await boundedCommand(launchctl, arguments, deadline, cancellation);
    for (int i = 0; i < probesAfterUnload; ++i) {
        if (!possiblyRunning(co_await boundedProbe(launchctl, deadline, cancellation)))
            co_return;
        co_await waitOneInterval(timing.probeInterval, deadline, cancellation);
    }
    if (unload.status != 0)
        throw ManagerError::commandFailed(unload.output);
    throw ManagerError::serviceStillRunning();
}

} // namespace

BridgeService::BridgeService(InstallationLayout layout, QString launchctlPath, ServiceTiming timing)
    : installation(std::move(layout)), launchctlPath(std::move(launchctlPath)), timing(timing) {}

QString BridgeService::domain() {
    return QStringLiteral("gui/") + QString::number(::getuid());
}

QString BridgeService::target() {
    return domain() + QStringLiteral("/") + BuildSettings::AgentLabel;
}

QCoro::Task<State> BridgeService::state(std::stop_token cancellation) const {
    return probe(Tool{launchctlPath, toolEnvironment(), timing.launchctlTimeLimit}, timing.launchctlTimeLimit,
                 std::move(cancellation));
}

QCoro::Task<void> BridgeService::start(std::stop_token cancellation) const {
    return startAgent(Tool{launchctlPath, toolEnvironment(), timing.launchctlTimeLimit},
                      installation.agentTemplate(), timing, std::move(cancellation));
}

QCoro::Task<void> BridgeService::stop(const BridgeAPI& api, std::stop_token cancellation) const {
    return stopAgent(Tool{launchctlPath, toolEnvironment(), timing.launchctlTimeLimit}, timing, api,
                     std::move(cancellation));
}

void BridgeService::setAutostart(bool enabled) const {
    const QString destination = installation.autostartPropertyList();
    if (enabled) {
        const QString folder = QFileInfo(destination).absolutePath();
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
        if (error)
            throw fileSystemError(folder, error);
        writeFileAtomically(destination, readWholeFile(installation.agentTemplate()));
        return;
    }
    std::error_code error;
    // A missing file is fine: switching autostart off twice must succeed.
    std::filesystem::remove(QFile::encodeName(destination).toStdString(), error);
    if (error)
        throw fileSystemError(destination, error);
}
