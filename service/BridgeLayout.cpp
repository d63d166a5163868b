#include "BridgeService.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString underHome(const QString& relative) {
    return QDir(BridgeService::homeDirectory()).filePath(relative);
}

// Follows symbolic links, so a dangling link reads as absent.
bool fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

} // namespace

QString BridgeService::homeDirectory() {
    return QDir::homePath();
}

QString BridgeService::dataDirectory() {
    return underHome(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge"));
}

QString BridgeService::caCertificate() {
    return QDir(dataDirectory()).filePath(QStringLiteral("bridge-ca.cer"));
}

QString BridgeService::configurationFile() {
    return QDir(dataDirectory()).filePath(QStringLiteral("config.json"));
}

QString BridgeService::setupDirectory() {
    return underHome(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge Setup"));
}

QString BridgeService::setupApp() {
    return QDir(setupDirectory()).filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app"));
}

QString BridgeService::agentTemplate() {
    return QDir(setupDirectory()).filePath(QStringLiteral("BridgeLaunchAgent.plist"));
}

QString BridgeService::autostartPropertyList() {
    return underHome(QStringLiteral("Library/LaunchAgents/") + BuildSettings::AgentLabel +
                     QStringLiteral(".plist"));
}

QString BridgeService::loginKeychain() {
    return underHome(QStringLiteral("Library/Keychains/login.keychain-db"));
}

bool BridgeService::installed() {
    return fileExists(agentTemplate());
}

bool BridgeService::autostart() {
    return fileExists(autostartPropertyList());
}

bool BridgeService::hasCertificate() {
    return fileExists(caCertificate());
}
