// The yardstick for the manager's start-up and memory: a bare Qt window of the manager's size with a status
// item and a menu of as many entries, built and shown the same way. Prints key=value lines for
// bench/manager_figures.sh; each run is one fresh process, since only a cold start says anything.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {

// Peak resident set of this process in KiB, as the kernel counts it.
long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Ends the event loop once the main window has been painted and its frame flushed: the zero timer fires
// after the backing-store sync that delivered the first paint event has finished.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen && event->type() == QEvent::Paint && qobject_cast<QMainWindow*>(watched)) {
            seen = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        }
        return false;
    }

private:
    bool seen = false;
};

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);

    QElapsedTimer sinceConstruction;
    sinceConstruction.start();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(780, 780);
    auto* menu = new QMenu;
    for (int i = 0; i < 11; ++i) {
        if (i == 1 || i == 5 || i == 9)
            menu->addSeparator();
        else
            menu->addAction(QStringLiteral("Entry %1").arg(i));
    }
    QPixmap iconImage(44, 44);
    iconImage.fill(Qt::darkGray);
    QSystemTrayIcon tray{QIcon(iconImage)};
    tray.setContextMenu(menu);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();
    window.show();
    window.raise();
    window.activateWindow();
    QApplication::exec();
    const double startupMs = double(sinceConstruction.nsecsElapsed()) / 1e6;
    const double mainMs = double(sinceMain.nsecsElapsed()) / 1e6;

    std::printf("platform=%s\nstartup_ms=%.3f\nmain_ms=%.3f\npeak_rss_kib=%ld\n",
                qPrintable(QGuiApplication::platformName()), startupMs, mainMs, peakResidentKiB());
    delete menu;
    return 0;
}
