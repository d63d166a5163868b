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
    // One pass over "name=value" entries; asking for every name's value looks each one up again.
    QMap<QString, QString> environment;
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals >= 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    environment.insert(QStringLiteral("HOME"), installation.home());
    return environment;
}
