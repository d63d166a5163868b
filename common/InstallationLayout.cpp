#include "InstallationLayout.h"

#include "BuildSettings.h"

#include <QDir>

#include <utility>

InstallationLayout::InstallationLayout(QString home) : homeDirectory(std::move(home)) {}

InstallationLayout InstallationLayout::currentUser() {
    return InstallationLayout(QDir::homePath());
}

QString InstallationLayout::underHome(const QString& relative) const {
    return QDir(homeDirectory).filePath(relative);
}

QString InstallationLayout::applicationsDirectory() const {
    return underHome(QStringLiteral("Applications"));
}

QString InstallationLayout::managerBundle() const {
    return QDir(applicationsDirectory()).filePath(managerBundleName);
}

QString InstallationLayout::dataDirectory() const {
    return underHome(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge"));
}

QString InstallationLayout::caCertificate() const {
    return QDir(dataDirectory()).filePath(QStringLiteral("bridge-ca.cer"));
}

QString InstallationLayout::configurationFile() const {
    return QDir(dataDirectory()).filePath(QStringLiteral("config.json"));
}

QString InstallationLayout::setupDirectory() const {
    return underHome(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge Setup"));
}

QString InstallationLayout::setupBundle() const {
    return QDir(setupDirectory()).filePath(setupBundleName);
}

QString InstallationLayout::agentTemplate() const {
    return QDir(setupDirectory()).filePath(QStringLiteral("BridgeLaunchAgent.plist"));
}

QString InstallationLayout::autostartPropertyList() const {
    return underHome(QStringLiteral("Library/LaunchAgents/") + BuildSettings::AgentLabel +
                     QStringLiteral(".plist"));
}

QString InstallationLayout::operationLock() const {
    return QDir(dataDirectory()).filePath(QStringLiteral("manager-operation.lock"));
}

QString InstallationLayout::loginKeychain() const {
    return underHome(QStringLiteral("Library/Keychains/login.keychain-db"));
}
