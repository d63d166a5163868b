/*
 * Finds out whether the desktop can show a tray icon now, and repeats the question until the
 * answer settles. lookForTrayHost picks the probes by Qt platform: a D-Bus property read, on X11
 * followed by a selection owner query if that fails, elsewhere Qt's own answer. TrayWatch runs the
 * check it was given from a timer. Both probes wait for their replies, so a look blocks the
 * calling thread.
 */
#include "TrayHost.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

bool statusNotifierHostPresent(const QDBusConnection& bus) {
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    // Properties.Get wraps the value in a D-Bus variant, hence the two steps of unwrapping; a
    // reply of another type ends up false.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

int xScreenNumber(const QByteArray& display) {
    const qsizetype colon = display.lastIndexOf(':');
    // Searching from the colon skips dots in the host name: "a.b:1.2" gives 2, whereas the first
    // dot would leave "b:1.2", which is no number.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

bool xembedTrayPresent() {
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(xScreenNumber(qgetenv("DISPLAY")));
    // Only an existing atom: a tray that never ran has not created it, and asking must not create it either.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    bool owned = false;
    // An atom that does not exist comes back as XCB_ATOM_NONE in a valid reply; a null reply means
    // the request failed.
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    return owned;
#else
    return false;
#endif
}

TrayAnswer lookForTrayHost() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        return statusNotifierHostPresent(QDBusConnection::sessionBus()) || xembedTrayPresent()
                   ? TrayAnswer::present
                   : TrayAnswer::absent;
    }
    if (platform.startsWith(QLatin1String("wayland")))
        return statusNotifierHostPresent(QDBusConnection::sessionBus()) ? TrayAnswer::present
                                                                        : TrayAnswer::absent;
    return QSystemTrayIcon::isSystemTrayAvailable() ? TrayAnswer::present : TrayAnswer::absentForGood;
}

TrayWatch::TrayWatch(Check check, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), check(std::move(check)) {
    timer.setInterval(interval);
    connect(&timer, &QTimer::timeout, this, &TrayWatch::poll);
}

void TrayWatch::start() {
    // The timer must run before the first poll, which may stop it; started afterwards, it would
    // keep polling although the answer was final.
    timer.start();
    poll();
}

void TrayWatch::poll() {
    const TrayAnswer answer = check();
    if (answer == TrayAnswer::absent)
        return;
    // Stopped before the signal, so waiting() is already false in directly connected slots.
    timer.stop();
    if (answer == TrayAnswer::present)
        emit trayAvailable();
}
