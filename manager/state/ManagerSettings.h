#pragma once

#include <QCoreApplication>
#include <QSettings>

// The manager's stored choices (language, window frame), in the file they have always been in: "Kelvane"
// under the bundle identifier, whatever name the application shows the desktop.
class ManagerSettings : public QSettings {
public:
    static inline const QString settingsName = QStringLiteral("Kelvane");

    ManagerSettings() : QSettings(QCoreApplication::organizationName(), settingsName) {}
};
