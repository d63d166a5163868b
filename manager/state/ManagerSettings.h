#pragma once

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QSettings>

// The manager's stored choices (language, window frame), in the file they have always been in: "Kelvane"
// under the bundle identifier, whatever name the application shows the desktop.
class ManagerSettings : public QSettings {
public:
    static inline const QString settingsName = QStringLiteral("Kelvane");

    ManagerSettings() : QSettings(QCoreApplication::organizationName(), settingsName) {}
};

// The program's names, the same for the window and the command line. Desktops list the status item under the
// application name (the StatusNotifier title, the XEmbed icon's window), so that is the product's name; the
// settings keep their file (ManagerSettings) under the bundle identifier.
inline void nameManagerApplication() {
    QCoreApplication::setOrganizationName(BuildSettings::ManagerBundleIdentifier);
    QCoreApplication::setApplicationName(QStringLiteral("Tolva Audio Lumaro Bridge"));
}
