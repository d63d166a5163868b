#include "BridgeService.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

// Follows symbolic links, so a dangling link reads as absent.
bool fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

} // namespace

bool BridgeService::installed() const {
    return fileExists(installation.agentTemplate());
}

bool BridgeService::autostart() const {
    return fileExists(installation.autostartPropertyList());
}

bool BridgeService::hasCertificate() const {
    return fileExists(installation.caCertificate());
}

QMap<QString, QString> BridgeService::toolEnvironment() const {
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    for (const QString& key : own.keys())
        environment.insert(key, own.value(key));
    environment.insert(QStringLiteral("HOME"), installation.home());
    return environment;
}
