/*
 * Starts the setup application for a repair and runs the uninstall script. Both tasks take their
 * argument list from a separate function and leave the launch to a shared helper, openApplication
 * or runChecked. uninstallScript checks that the script is there; uninstall takes the path as
 * given.
 */
#include "RepairUninstall.h"

#include "CommandRunner.h"
#include "Language.h"
#include "ManagerError.h"
#include "OpenApplication.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

QStringList repairArguments(const QString& language) {
    return {QStringLiteral("--repair"), languageOption, language};
}

QCoro::Task<void> launchRepair(QString setupApp, QString language) {
    co_await openApplication(std::move(setupApp), repairArguments(language));
}

QString uninstallScript(const QString& resourcesDir) {
    const QString name = QStringLiteral("uninstall.sh");
    const QString path = QDir(resourcesDir).filePath(name);
    if (!QFileInfo(path).isFile())
        throw ManagerError::missingFile(name);
    return path;
}

QStringList uninstallArguments(const QString& script, bool keepData) {
    // The path comes first because bash runs its first plain argument as a script and passes what
    // follows on to it. One of the two options is always given, so the script need not assume a
    // default.
    return {script, keepData ? QStringLiteral("--keep-data") : QStringLiteral("--remove-data")};
}

QCoro::Task<void> uninstall(QString script, bool keepData, QString language, QString home, QString bash) {
    QMap<QString, QString> environment;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& key : own.keys())
        environment.insert(key, own.value(key));
    // insert replaces a value under the same key, so these two entries must stay after the loop;
    // otherwise the copied HOME would win over the one passed in.
    environment.insert(QStringLiteral("TOLVA_BRIDGE_SETUP_LANGUAGE"), language);
    environment.insert(QStringLiteral("HOME"), home);
    // The script stops the server and removes whole folders: longer than a tool call, still not for ever.
    co_await runChecked(std::move(bash), uninstallArguments(script, keepData), std::move(environment),
                        std::chrono::minutes(10));
}

UninstalledMessage uninstalledMessage(bool keepData) {
    UninstalledMessage shown;
    shown.message = {QStringLiteral("Bridge wurde deinstalliert."),
                     QStringLiteral("Bridge was uninstalled.")};
    // message is the same in both cases; only kept data adds a second text.
    if (keepData)
        shown.informative = {QStringLiteral("Konfiguration, Favoriten und die Bridge-CA wurden beibehalten."),
                             QStringLiteral("Configuration, favorites and the Bridge CA were retained.")};
    return shown;
}
