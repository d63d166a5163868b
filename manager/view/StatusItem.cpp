#include "StatusItem.h"

#include "BuildSettings.h"
#include "Colours.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

// How often the item looks for a tray while the desktop has none: soon enough after a panel appears at login,
// and a check costs a round trip to the X server and one to the bus.
constexpr std::chrono::milliseconds trayWatchInterval{2000};

QIcon iconOf(const QImage& image) {
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

bool opensStatusMenu(QSystemTrayIcon::ActivationReason reason) {
    return reason == QSystemTrayIcon::Trigger;
}

QPoint statusMenuPosition(const QRect& iconGeometry, const QPoint& cursor) {
    if (!iconGeometry.isValid() || iconGeometry.contains(cursor))
        return cursor;
    return iconGeometry.center();
}

QImage statusImage(const QImage& speaker, const QString& fallbackTitle, const QColor& colour) {
    if (!speaker.isNull()) {
        // Template-image behaviour: only the mask's coverage counts, the colour is ours.
        QImage image = speaker.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
        painter.end();
        return image;
    }
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(image.rect(), Qt::AlignCenter, fallbackTitle);
    painter.end();
    return image;
}

QColor plainStatusColour(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor greenStatusColour(const QPalette& palette) {
    return colourFor(ColourRole::green, palette);
}

StatusItem::StatusItem(Bindings& bindings, const QString& iconPath, TrayWatch::Check trayPresent,
                       QObject* parent)
    : QObject(parent), bindings(bindings), speaker(iconPath) {
    usesFallbackTitle = speaker.isNull();
    redraw();

    menu = new QMenu;
    menu->setAccessibleName(accessibleTitle);
    menuState = menu->addAction(QString());
    menuState->setEnabled(false);
    menu->addSeparator();
    addTray(Action::showManager, {"Server Manager öffnen", "Open Server Manager"});
    addTray(Action::player, {"Player öffnen", "Open Player"});
    addTray(Action::localPlayer, {"Player über 127.0.0.1 öffnen", "Open Player via 127.0.0.1"});
    menu->addSeparator();
    addTray(Action::start, {"Bridge Server starten", "Start Bridge Server"});
    addTray(Action::stop, {"Bridge Server beenden", "Stop Bridge Server"});
    addTray(Action::autostart, {"Bridge Server bei der Anmeldung starten", "Start Bridge Server at login"});
    trayActions.value(Action::autostart)->setCheckable(true);
    menu->addSeparator();
    quit = menu->addAction(QString());
    bindings.add({"Server Manager beenden", "Quit Server Manager"}, quit,
                 [](QAction* item, const QString& text) { item->setText(text); });
    connect(quit, &QAction::triggered, this, &StatusItem::quitRequested);

    // Application-wide: palette changes arrive at the application object, and the XEmbed tray's own window
    // is a widget of Qt's that can be reached no other way.
    qApp->installEventFilter(this);

    watch = new TrayWatch(std::move(trayPresent), trayWatchInterval, this);
    connect(watch, &TrayWatch::trayAvailable, this, &StatusItem::showTray);
    watch->start();
}

StatusItem::~StatusItem() {
    // A menu cannot be the child of a non-widget object, so it is owned here by hand.
    delete tray;
    delete menu;
}

void StatusItem::addTray(Action action, const TextPair& title) {
    QAction* item = menu->addAction(QString());
    connect(item, &QAction::triggered, this, [this, action] { emit actionTriggered(action); });
    trayActions.insert(action, item);
    bindings.add(title, item, [](QAction* i, const QString& text) { i->setText(text); });
}

void StatusItem::apply(const Presentation& shown, bool fresh) {
    if (fresh) {
        setSummary(shown.trayText, shown.trayTintGreen);
        trayActions.value(Action::autostart)->setChecked(shown.autostartOn);
    }
    for (auto it = shown.controls.enabled.cbegin(); it != shown.controls.enabled.cend(); ++it) {
        if (QAction* item = trayActions.value(it.key()))
            item->setEnabled(it.value());
    }
}

void StatusItem::showTray() {
    if (tray)
        return;
    tray = new QSystemTrayIcon(green ? greenIcon : plainIcon, this);
    tray->setContextMenu(menu);
    tray->setToolTip(summary);
    connect(tray, &QSystemTrayIcon::activated, this, &StatusItem::activated);
    tray->show();
}

void StatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
    if (!opensStatusMenu(reason) || menu->isVisible())
        return;
    menu->popup(statusMenuPosition(tray->geometry(), QCursor::pos()));
}

void StatusItem::redraw() {
    const QPalette palette = QGuiApplication::palette();
    const QString title = BuildSettings::TrayFallbackTitle;
    plainIcon = iconOf(statusImage(speaker, title, plainStatusColour(palette)));
    // On a Mac a mask icon becomes a template image, which the menu bar colours itself.
    plainIcon.setIsMask(true);
    greenIcon = iconOf(statusImage(speaker, title, greenStatusColour(palette)));
    if (tray)
        tray->setIcon(green ? greenIcon : plainIcon);
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
        redraw();
    } else if (event->type() == QEvent::Show && watched->isWidgetType() &&
               watched->objectName() == QLatin1String("QSystemTrayIconSys")) {
        // Without a title of its own the XEmbed icon's window is named after the program file and has no
        // accessible name.
        auto* window = static_cast<QWidget*>(watched);
        window->setWindowTitle(accessibleTitle);
        window->setAccessibleName(accessibleTitle);
    }
    return QObject::eventFilter(watched, event);
}

void StatusItem::setSummary(const QString& text, bool tintGreen) {
    summary = text;
    green = tintGreen;
    menuState->setText(text);
    if (tray) {
        tray->setToolTip(text);
        tray->setIcon(tintGreen ? greenIcon : plainIcon);
    }
}
