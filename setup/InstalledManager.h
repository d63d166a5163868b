#pragma once

#include "BuildSettings.h"
#include "RunningApplications.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The manager application as the setup sees it: where the installed copy lives, its version, and
// whether a running process is that copy. No state; nothing here fails, problems read as absent or no.
namespace InstalledManager {

inline const QString bundleName = QStringLiteral("Tolva Audio Lumaro Bridge Manager.app");
inline const QString& bundleIdentifier = BuildSettings::ManagerBundleIdentifier;
inline const QString executablePath = QStringLiteral("Contents/MacOS/Kelvane");

// home + "Applications" + bundleName, for the current home directory.
QString url();

// The product version of a manager bundle; absent for any other application's bundle.
std::optional<QString> version(const QString& bundle);

bool matches(const QString& bundleURL, const QString& executableURL, const QString& installedURL,
             const QString& temporaryDirectory);
bool matches(const RunningApplication& application);

// Asks every running instance of the installed manager to quit; yes when none is left within 5 s.
QCoro::Task<bool> quit();

} // namespace InstalledManager
