/*
 * Finishes loading a launchd agent whose earlier load was left open, with a marker file in the
 * setup directory as the sign of unfinished work. The coroutine checks the marker, asks launchctl
 * whether the service is already there, and otherwise bootstraps it from the layout's template.
 * The marker goes once the agent is known to be loaded, so a failed attempt can be repeated by the
 * next call.
 */
#include "AgentLoadPending.h"

#include "BuildSettings.h"
#include "Failure.h"
#include "ProcessRunner.h"

#include <QDir>
#include <QFile>

#include <chrono>

#include <unistd.h>

namespace {

// launchctl answers in well under a second; a hung one must not keep the manager's start waiting.
constexpr std::chrono::seconds launchctlLimit(20);

// Parameters are taken by value because the coroutine frame must own them across the suspension.
QCoro::Task<bool> launchctlSucceeds(QString launchctl, QStringList arguments, QString home) {
    ProcessRequest request;
    // The session of the layout's home (on Linux the stand-in keeps its agents by HOME).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    request.environment = environment;
    request.executable = std::move(launchctl);
    request.arguments = std::move(arguments);
    request.timeLimit = launchctlLimit;
    request.lingerLimit = std::chrono::seconds(2);
    try {
        const ProcessRun run = co_await runProcess(std::move(request));
        co_return run.exited&& run.exitStatus == QProcess::NormalExit&& run.exitCode == 0;
    } catch (const Failure&) {
        // A thrown Failure counts as a plain no: after print it leads on to bootstrap, after
        // bootstrap to the failed result.
        co_return false;
    }
}

} // namespace

QString agentLoadPendingMarker(const InstallationLayout& layout) {
    return QDir(layout.setupDirectory()).filePath(QStringLiteral("agent-load-pending"));
}

QCoro::Task<AgentLoadResume> resumeAgentLoad(InstallationLayout layout, QString launchctl) {
    const QString marker = agentLoadPendingMarker(layout);
    if (!QFile::exists(marker))
        co_return AgentLoadResume::nothingPending;
    const QString tool = launchctl.isEmpty() ? BuildSettings::LaunchctlPath : launchctl;
    // For user id 501 the domain is "gui/501", and the service appends a slash and the agent's
    // label.
    const QString domain = QStringLiteral("gui/") + QString::number(::getuid());
    const QString service = domain + u'/' + BuildSettings::AgentLabel;
    const QStringList print{QStringLiteral("print"), service};
    const bool loadedAlready = co_await launchctlSucceeds(tool, print, layout.home());
    if (loadedAlready) {
        QFile::remove(marker);
        co_return AgentLoadResume::alreadyLoaded;
    }
    if (!QFile::exists(layout.agentTemplate()))
        co_return AgentLoadResume::failed;
    const QStringList bootstrap{QStringLiteral("bootstrap"), domain, layout.agentTemplate()};
    const bool loaded = co_await launchctlSucceeds(tool, bootstrap, layout.home());
    if (!loaded)
        co_return AgentLoadResume::failed;
    // Removed after the load, not before: if the process dies in between, the next call finds the
    // agent through print and clears the marker then.
    QFile::remove(marker);
    co_return AgentLoadResume::loaded;
}
