#pragma once

#include "BuildSettings.h"
#include "CommandRunner.h"
#include "InstallationLayout.h"
#include "ServiceState.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stop_token>

class BridgeAPI;

// How long one launchctl call may take, the pause between agent probes while a stop is awaited (their
// number is fixed), and how long one whole start or stop may take however many calls it makes. Tests
// shorten them; the manager uses the defaults.
struct ServiceTiming {
    std::chrono::milliseconds launchctlTimeLimit = commandTimeLimit;
    std::chrono::milliseconds probeInterval{250};
    std::chrono::milliseconds operationDeadline = std::chrono::seconds(90);
};

// Controller of the Bridge Server installed below one home. It keeps no state of its own: every probe asks
// launchd or the file system, so nothing here can go stale.
class BridgeService {
public:
    using State = ServiceState;

    explicit BridgeService(InstallationLayout layout, QString launchctlPath = BuildSettings::LaunchctlPath,
                           ServiceTiming timing = {});

    const InstallationLayout& layout() const { return installation; }

    bool installed() const;
    bool autostart() const;
    bool hasCertificate() const;

    // Agent lifecycle.
    static QString domain();
    static QString target();
    // A stop requested on `cancellation` ends the operation at once with cancelledError() (TaskScope.h),
    // ending the launchctl it waits on and aborting the stop request in flight. Start and stop end with
    // ManagerError::commandFailed(operationTimedOutText) once their deadline has passed.
    QCoro::Task<State> state(std::stop_token cancellation = {}) const;
    QCoro::Task<void> start(std::stop_token cancellation = {}) const;
    QCoro::Task<void> stop(const BridgeAPI& api, std::stop_token cancellation = {}) const;
    void setAutostart(bool enabled) const;

    // Advertised address.
    static QStringList availableIPv4();
    std::optional<QString> pinnedIPv4() const;
    QCoro::Task<void> changeIPv4(std::optional<QString> address, const BridgeAPI& api) const;

    // The launchctl program, and the environment every call of it gets: ours, with HOME at the layout's home,
    // so that a launchctl that keeps agents per home (our stand-in) and the agents it starts work on this
    // installation.
    const QString& launchctl() const { return launchctlPath; }
    QMap<QString, QString> toolEnvironment() const;

private:
    InstallationLayout installation;
    QString launchctlPath;
    ServiceTiming timing;
};
