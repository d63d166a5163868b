#pragma once

// What the bare yardstick windows share: the window, its forty labels and status item, the first-paint
// watch and the peak-memory reading (see bare_window.cpp).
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

#include <memory>

namespace bare {

// Peak resident set of this process in KiB, as the kernel counts it.
inline long peakResidentKiB() {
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

inline QLabel* textLabel(const QString& text, qreal pointSize = 0, QFont::Weight weight = QFont::Normal) {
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
inline QWidget* textContent() {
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

// The window and its status item, shown.
struct Window {
    QMainWindow window;
    std::unique_ptr<QMenu> menu = std::make_unique<QMenu>();
    QSystemTrayIcon tray;

    Window() {
        window.setWindowTitle(QStringLiteral("Bare window"));
        window.resize(780, 780);
        window.setCentralWidget(textContent());
        for (int i = 0; i < 11; ++i) {
            if (i == 1 || i == 5 || i == 9)
                menu->addSeparator();
            else
                menu->addAction(QStringLiteral("Entry %1").arg(i));
        }
        QPixmap iconImage(44, 44);
        iconImage.fill(Qt::darkGray);
        tray.setIcon(QIcon(iconImage));
        tray.setContextMenu(menu.get());
        if (QSystemTrayIcon::isSystemTrayAvailable())
            tray.show();
        window.show();
        window.raise();
        window.activateWindow();
    }
};

} // namespace bare
