#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QDBusConnection;

// The desktop's notifications. Showing one never blocks and never fails: where the desktop has no
// notification service, nothing is shown. Activating a shown notification emits `activated`.
class Notifications : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // `summary` is ours; `body` may carry outside text and is always shown as plain text.
    virtual void show(const QString& summary, const QString& body) = 0;

signals:
    void activated();
};

// The system's notifications for this program, shown under `applicationName`.
std::unique_ptr<Notifications> systemNotifications(const QString& applicationName);
// The same on the given bus (tests bring a private one).
std::unique_ptr<Notifications> busNotifications(const QString& applicationName, const QDBusConnection& bus);
