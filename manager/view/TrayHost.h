#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// What a look for a tray found: one that can show the status item now, none yet, or none that can ever come
// in this process.
enum class TrayAnswer { present, absent, absentForGood };

// Whether the desktop runs a tray that can show the status item now. On X11 and Wayland QSystemTrayIcon's
// own check is not asked while waiting: Qt settles at its first tray call, once per process, whether it
// talks to a StatusNotifier host, so asking before the desktop's host runs would rule that host out for
// good. Elsewhere Qt is asked, and its no is final: macOS and Windows always have a tray, and Qt's other
// Linux platforms make that once-per-process decision at the first ask.
TrayAnswer lookForTrayHost();

// A StatusNotifier watcher on the bus with a host registered, which is what Qt needs to show the item over
// D-Bus. Never starts a watcher by bus activation; a watcher that does not answer within half a second
// counts as absent.
bool statusNotifierHostPresent(const QDBusConnection& bus);

// An XEmbed system tray on the application's X display: an owner of the _NET_SYSTEM_TRAY_S<screen> selection.
bool xembedTrayPresent();

// The screen number in an X display name such as ":0", ":1.1" or "host:0.2"; 0 where it names none.
int xScreenNumber(const QByteArray& display);

// Asks a check at once and then at every interval until it first finds a tray, reports that once and stops;
// it also stops, without a report, when the check says no tray can ever come.
// From then on Qt follows the host itself: it docks again when an XEmbed tray restarts and registers again
// when a StatusNotifier watcher does.
class TrayWatch : public QObject {
    Q_OBJECT

public:
    using Check = std::function<TrayAnswer()>;

    TrayWatch(Check check, std::chrono::milliseconds interval, QObject* parent = nullptr);

    void start();
    bool waiting() const { return timer.isActive(); }

signals:
    void trayAvailable();

private:
    void poll();

    Check check;
    QTimer timer;
};
