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

// How long one launchctl call may take, and the pause between agent probes while a stop is awaited (their
// number is fixed). Tests shorten them; the manager uses the defaults.
struct ServiceTiming {
    std::chrono::milliseconds launchctlTimeLimit = commandTimeLimit;
    std::chrono::milliseconds probeInterval{250};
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
    QCoro::Task<State> state() const;
    QCoro::Task<void> start() const;
    // A stop requested on `cancellation` during one of the waits ends the operation at once with
    // PlatformError(cancelled); a command or request already under way is still awaited.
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
