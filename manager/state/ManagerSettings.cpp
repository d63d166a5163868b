/*
 * Reads and writes the manager's choices through one shared QSettings, each under a fixed key.
 * Getters supply the value for a missing key, so callers need no first-run case.
 */
#include "ManagerSettings.h"

#include <QSettings>

namespace {

const QString languageKey = QStringLiteral("BridgeManagerLanguage");
const QString frameKey = QStringLiteral("KelvaneWindowFrame");
const QString notificationsKey = QStringLiteral("BridgeManagerNotifications");

} // namespace

// The organisation name is read here, so nameManagerApplication() has to run before a
// default-constructed object.
ManagerSettings::ManagerSettings()
    : store(std::make_shared<QSettings>(QCoreApplication::organizationName(), settingsName)) {}

ManagerSettings::ManagerSettings(const QString& path)
    : store(std::make_shared<QSettings>(path, QSettings::IniFormat)) {}

std::optional<QString> ManagerSettings::language() const {
    const QVariant value = store->value(languageKey);
    // A missing key or a value of another type gives nullopt, not a converted text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void ManagerSettings::setLanguage(const QString& code) {
    store->setValue(languageKey, code);
}

// Tests only that the key exists, so it can be true where language() gives nullopt.
bool ManagerSettings::hasLanguage() const {
    return store->contains(languageKey);
}

bool ManagerSettings::notificationsOn() const {
    return store->value(notificationsKey, true).toBool();
}

void ManagerSettings::setNotificationsOn(bool on) {
    store->setValue(notificationsKey, on);
}

QByteArray ManagerSettings::windowFrame() const {
    return store->value(frameKey).toByteArray();
}

void ManagerSettings::setWindowFrame(const QByteArray& frame) {
    store->setValue(frameKey, frame);
}

QString ManagerSettings::fileName() const {
    return store->fileName();
}

void ManagerSettings::clear() {
    store->clear();
}
