#include "BridgeService.h"

#include <QFileInfo>

namespace {

// Follows symbolic links, so a dangling link reads as absent.
bool fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

} // namespace

InstallationLayout BridgeService::layout() {
    return InstallationLayout::currentUser();
}

QString BridgeService::homeDirectory() {
    return layout().home();
}

QString BridgeService::dataDirectory() {
    return layout().dataDirectory();
}

QString BridgeService::caCertificate() {
    return layout().caCertificate();
}

QString BridgeService::configurationFile() {
    return layout().configurationFile();
}

QString BridgeService::setupDirectory() {
    return layout().setupDirectory();
}

QString BridgeService::setupApp() {
    return layout().setupBundle();
}

QString BridgeService::agentTemplate() {
    return layout().agentTemplate();
}

QString BridgeService::autostartPropertyList() {
    return layout().autostartPropertyList();
}

QString BridgeService::loginKeychain() {
    return layout().loginKeychain();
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
