#pragma once

#include "BuildSettings.h"
#include "InstallationLayout.h"
#include "RunningApplications.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The manager application as the setup sees it: where the installed copy lives, its version, and
// whether a running process is that copy. No state; nothing here fails, problems read as absent or no.
namespace InstalledManager {

inline const QString& bundleName = InstallationLayout::managerBundleName;
inline const QString& bundleIdentifier = BuildSettings::ManagerBundleIdentifier;
inline const QString& executablePath = InstallationLayout::managerExecutable;

// The installed manager bundle of a layout; without one, of the current home directory.
QString url(const InstallationLayout& layout = InstallationLayout::currentUser());

// The product version of a manager bundle; absent for any other application's bundle.
std::optional<QString> version(const QString& bundle);

bool matches(const QString& bundleURL, const QString& executableURL, const QString& installedURL,
             const QString& temporaryDirectory);
bool matches(const RunningApplication& application,
             const InstallationLayout& layout = InstallationLayout::currentUser());

// Every running process of the layout's session that runs a manager from the layout's Applications folder:
// the installed one, also when its Info.plist cannot be read, and one whose bundle the installation script
// has moved aside (a `…Manager.app.installing-NNNN` copy, which is then removed).
QList<RunningApplication> instances(const InstallationLayout& layout);

// The version of the manager a process runs: its bundle's, but only while the process runs the executable
// file that bundle holds now. A process started before its bundle was replaced runs the old program, whatever
// the new Info.plist beside it says, and has no version here.
std::optional<QString> runningVersion(const RunningApplication& application);

// Asks every running instance of the installed manager to quit; yes when none is left within 5 s.
QCoro::Task<bool> quit(InstallationLayout layout = InstallationLayout::currentUser());

struct Ended {
    // No instance is left running.
    bool noneLeft = false;
    // Instances were running before (and were ended, or were asked to end).
    bool wereRunning = false;
};

// Ends every running instance of the installed manager before its bundle is replaced: the polite request as
// quit() sends it, then, for those still running after `politeWait`, the firm one (`firm`). None is left when
// all have ended within `firmWait` after that.
QCoro::Task<Ended> end(InstallationLayout layout,
                       std::chrono::milliseconds politeWait = std::chrono::seconds(5),
                       std::chrono::milliseconds firmWait = std::chrono::seconds(5),
                       std::function<bool(const RunningApplication&)> firm = forceTerminate);

} // namespace InstalledManager
