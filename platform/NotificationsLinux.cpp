#include "Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSet>
#include <QVariantMap>

#include <functional>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
// A service that does not answer in this time is taken as absent for this notification.
constexpr int callTimeoutMs = 5000;

// The freedesktop notification service (org.freedesktop.Notifications) on a session bus. The bus is
// reached at the first notification: until one is shown there is nothing to activate, and connecting at
// start would cost the manager's first frame a thread and a round trip to the bus.
class FreedesktopNotifications : public Notifications {
    Q_OBJECT

public:
    FreedesktopNotifications(QString applicationName, std::function<QDBusConnection()> connectBus)
        : applicationName(std::move(applicationName)), connectBus(std::move(connectBus)) {}

    void show(const QString& summary, const QString& body) override {
        if (!bus) {
            bus = connectBus();
            bus->connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(uint, QString)));
            bus->connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                         SLOT(closed(uint, uint)));
        }
        if (!bus->isConnected())
            return;
        if (markup) {
            notify(summary, body);
            return;
        }
        // A service that reads markup in bodies would read it in outside text too, so its capabilities
        // decide how the body is written.
        const QDBusMessage ask =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(ask, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, summary, body](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<QStringList> reply = *w;
                    if (reply.isError())
                        return;
                    markup = reply.value().contains(QStringLiteral("body-markup"));
                    notify(summary, body);
                });
    }

private slots:
    void actionInvoked(uint id, const QString& action) {
        if (shown.contains(id) && action == defaultAction)
            emit activated();
    }
    void closed(uint id, uint) { shown.remove(id); }

private:
    void notify(const QString& summary, const QString& body) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        const QString text = *markup ? body.toHtmlEscaped() : body;
        call << applicationName << uint(0) << QString() << summary << text
             << QStringList{defaultAction, applicationName} << QVariantMap() << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (!reply.isError())
                shown.insert(reply.value());
        });
    }

    QString applicationName;
    std::function<QDBusConnection()> connectBus;
    std::optional<QDBusConnection> bus;
    std::optional<bool> markup;
    QSet<uint> shown;
};

} // namespace

std::unique_ptr<Notifications> busNotifications(const QString& applicationName, const QDBusConnection& bus) {
    return std::make_unique<FreedesktopNotifications>(applicationName, [bus] { return bus; });
}

std::unique_ptr<Notifications> systemNotifications(const QString& applicationName) {
    return std::make_unique<FreedesktopNotifications>(applicationName,
                                                      [] { return QDBusConnection::sessionBus(); });
}

#include "NotificationsLinux.moc"
