// The yardstick for the manager's start-up and memory: a bare Qt window of the manager's size that draws as
// much text as the manager's window, built and shown the same way: 40 plain-text labels in the sizes and
// weights the manager uses (a 21 pt title, five 15 pt headings, two 14 pt status lines, 32 lines in the
// default font), and a status item with a menu of as many entries. Prints key=value lines for
// bench/manager_figures.sh; each run is one fresh process, since only a cold start says anything.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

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

QLabel* textLabel(const QString& text, qreal pointSize = 0, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSizeF(pointSize);
        font.setWeight(weight);
        label->setFont(font);
    }
    return label;
}

// Forty lines of text about as long as the manager's status lines, headings and buttons.
QWidget* textContent() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(2);
    layout->addWidget(textLabel(QStringLiteral("Tolva Audio Lumaro Bridge"), 21, QFont::DemiBold));
    int line = 0;
    for (int section = 0; section < 5; ++section) {
        layout->addWidget(
            textLabel(QStringLiteral("Section heading %1").arg(section + 1), 15, QFont::DemiBold));
        const int lines = section == 0 ? 6 : 7;
        for (int i = 0; i < lines; ++i, ++line) {
            if (line < 2)
                layout->addWidget(
                    textLabel(QStringLiteral("Running · status line %1").arg(line), 14, QFont::Medium));
            else
                layout->addWidget(
                    textLabel(QStringLiteral("Line %1: 127.0.0.1:43822 · last contact 12:00:00").arg(line)));
        }
    }
    layout->addStretch(1);
    return content;
}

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
    window.setCentralWidget(textContent());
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
