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

// The coroutines below take everything by value: the caller's BridgeService or BridgeAPI may be gone
// before they finish.
QCoro::Task<State> probe(Tool launchctl) {
    const QStringList arguments{QStringLiteral("print"), BridgeService::target()};
    try {
        const CommandResult result =
            co_await runCommand(launchctl.path, arguments, launchctl.environment, launchctl.limit);
        co_return agentStateFrom(result.status, result.output);
    } catch (const std::exception&) {
        co_return State::unknown;
    }
}

// One probe interval; a stop requested meanwhile ends the wait at once, and the operation with it.
QCoro::Task<void> waitOneInterval(std::stop_token cancellation, std::chrono::milliseconds probeInterval) {
    co_await sleepFor(probeInterval, cancellation);
    if (cancellation.stop_requested())
        throw PlatformError(PlatformError::Domain::cancelled, 0,
                            QStringLiteral("Der Vorgang wurde abgebrochen. / The operation was cancelled."));
}

QCoro::Task<void> startAgent(Tool launchctl, QString agentTemplate) {
    const State state = co_await probe(launchctl);
    if (state == State::running)
        co_return;
    if (state == State::unloaded) {
        // Loaded from the template in the setup folder, never from the autostart copy.
        const QStringList arguments{QStringLiteral("bootstrap"), BridgeService::domain(), agentTemplate};
        co_await runChecked(launchctl.path, arguments, launchctl.environment, launchctl.limit);
        co_return;
    }
    const QStringList arguments{QStringLiteral("kickstart"), BridgeService::target()};
    co_await runChecked(launchctl.path, arguments, launchctl.environment, launchctl.limit);
}

QCoro::Task<void> stopAgent(Tool launchctl, std::chrono::milliseconds probeInterval, BridgeAPI api,
                            std::stop_token cancellation) {
    if (!possiblyRunning(co_await probe(launchctl)))
        co_return;

    bool requested = false;
    try {
        co_await api.requestStop();
        requested = true;
    } catch (const std::exception&) {
        // The forced stop below replaces a polite request that did not get through.
    }
    if (requested) {
        for (int i = 0; i < probesAfterRequest; ++i) {
            co_await waitOneInterval(cancellation, probeInterval);
            if (!possiblyRunning(co_await probe(launchctl)))
                co_return;
        }
    }

    const QStringList arguments{QStringLiteral("bootout"), BridgeService::target()};
    const CommandResult unload =
        co_await runCommand(launchctl.path, arguments, launchctl.environment, launchctl.limit);
    for (int i = 0; i < probesAfterUnload; ++i) {
        if (!possiblyRunning(co_await probe(launchctl)))
            co_return;
        co_await waitOneInterval(cancellation, probeInterval);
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

QCoro::Task<State> BridgeService::state() const {
    return probe(Tool{launchctlPath, toolEnvironment(), timing.launchctlTimeLimit});
}

QCoro::Task<void> BridgeService::start() const {
    return startAgent(Tool{launchctlPath, toolEnvironment(), timing.launchctlTimeLimit},
                      installation.agentTemplate());
}

QCoro::Task<void> BridgeService::stop(const BridgeAPI& api, std::stop_token cancellation) const {
    return stopAgent(Tool{launchctlPath, toolEnvironment(), timing.launchctlTimeLimit}, timing.probeInterval,
                     api, std::move(cancellation));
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
