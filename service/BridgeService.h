#pragma once

#include "BuildSettings.h"
#include "CommandRunner.h"
#include "InstallationLayout.h"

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

// Stateless controller of the installed Bridge Server. Every path is computed afresh from the current
// user's home directory and every probe asks the file system, so nothing here can go stale.
class BridgeService {
public:
    enum class State { unloaded, stopped, running, unknown };

    explicit BridgeService(QString launchctlPath = BuildSettings::LaunchctlPath, ServiceTiming timing = {});

    // The installation layout below the current user's home directory, and its paths one by one.
    static InstallationLayout layout();
    static QString homeDirectory();
    static QString dataDirectory();
    static QString caCertificate();
    static QString configurationFile();
    static QString setupDirectory();
    static QString setupApp();
    static QString agentTemplate();
    static QString autostartPropertyList();
    static QString loginKeychain();

    static bool installed();
    static bool autostart();
    static bool hasCertificate();

    // Agent lifecycle.
    static QString domain();
    static QString target();
    // A stop requested on `cancellation` ends the operation at once with cancelledError() (TaskScope.h),
    // ending the launchctl it waits on and aborting the stop request in flight. Start and stop end with
    // ManagerError::commandFailed(operationTimedOutText) once their deadline has passed.
    QCoro::Task<State> state(std::stop_token cancellation = {}) const;
    QCoro::Task<void> start(std::stop_token cancellation = {}) const;
    QCoro::Task<void> stop(const BridgeAPI& api, std::stop_token cancellation = {}) const;
    static void setAutostart(bool enabled);

    // Advertised address.
    static QStringList availableIPv4();
    static std::optional<QString> pinnedIPv4();
    QCoro::Task<void> changeIPv4(std::optional<QString> address, const BridgeAPI& api) const;

    const QString& launchctl() const { return launchctlPath; }

private:
    QString launchctlPath;
    ServiceTiming timing;
};
