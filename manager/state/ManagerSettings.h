#pragma once

#include "BuildSettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The manager's stored choices, one typed getter and setter per key. A small value: copies share one store,
// so the window and the state see each other's writes.
class ManagerSettings {
public:
    static inline const QString settingsName = QStringLiteral("Kelvane");

    // The user's own file, where the choices have always been: "Kelvane" under the bundle identifier
    // (nameManagerApplication), whatever name the application shows the desktop.
    ManagerSettings();
    // The file at `path`, for a test.
    explicit ManagerSettings(const QString& path);

    // The language the user chose last; any stored text, which resolveLanguage checks.
    std::optional<QString> language() const;
    void setLanguage(const QString& code);
    bool hasLanguage() const;

    // Whether the desktop is told of changes the user did not cause; on unless the user turned it off.
    bool notificationsOn() const;
    void setNotificationsOn(bool on);

    // The main window's saved geometry; empty when none was saved.
    QByteArray windowFrame() const;
    void setWindowFrame(const QByteArray& frame);

    QString fileName() const;
    // Forgets every choice.
    void clear();

private:
    std::shared_ptr<QSettings> store;
};

// The program's names, the same for the window and the command line. Desktops list the status item under the
// application name (the StatusNotifier title, the XEmbed icon's window), so that is the product's name; the
// settings keep their file (ManagerSettings) under the bundle identifier.
inline void nameManagerApplication() {
    QCoreApplication::setOrganizationName(BuildSettings::ManagerBundleIdentifier);
    QCoreApplication::setApplicationName(QStringLiteral("Tolva Audio Lumaro Bridge"));
}
