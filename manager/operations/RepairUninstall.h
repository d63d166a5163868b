#pragma once

#include "BuildSettings.h"
#include "TextPair.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Handing over to the kept setup for a repair, and running the uninstall script.

// "--repair", "--language", language.
QStringList repairArguments(const QString& language);

// Starts the setup application at `setupApp` as a new instance with repairArguments and waits until it
// runs. Throws the launcher's PlatformError (for example when the setup application is missing).
QCoro::Task<void> launchRepair(QString setupApp, QString language);

// <resourcesDir>/uninstall.sh, or throws ManagerError::missingFile("uninstall.sh").
QString uninstallScript(const QString& resourcesDir);

// The script's path, then "--keep-data" or "--remove-data".
QStringList uninstallArguments(const QString& script, bool keepData);

// Runs `script` with bash through runChecked, in a copy of this process's environment with
// TOLVA_BRIDGE_SETUP_LANGUAGE set to `language` and HOME to `home`, the home of the installation removed.
QCoro::Task<void> uninstall(QString script, bool keepData, QString language, QString home,
                            QString bash = BuildSettings::BashPath);

// The message shown once the script succeeded; the informative text is empty when the data was removed.
struct UninstalledMessage {
    TextPair message;
    TextPair informative;
};
UninstalledMessage uninstalledMessage(bool keepData);
