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

const TextPair notificationsText{"Mitteilungen anzeigen", "Show notifications"};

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

QImage withContrastingOutline(const QImage& picture, const QColor& colour) {
    const QImage glyph = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Two pixels of a 44-pixel picture: about one point in the panel at the usual icon sizes.
    const int radius = std::max(1, glyph.width() / 22);
    QImage halo(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    halo.fill(Qt::transparent);
    QPainter painter(&halo);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius)
                painter.drawImage(QPoint(dx, dy), glyph);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QColor contrast = colour.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    // Less than opaque, so the picture's own colour stays what the eye reads first.
    contrast.setAlphaF(0.8);
    painter.fillRect(halo.rect(), contrast);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(0, 0), glyph);
    painter.end();
    return halo;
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
    fallbackTitle = speaker.isNull();
    redraw();

    statusMenu = new QMenu;
    statusMenu->setAccessibleName(accessibleTitle);
    stateItem = statusMenu->addAction(QString());
    stateItem->setEnabled(false);
    statusMenu->addSeparator();
    addTray(Action::showManager, {"Server Manager öffnen", "Open Server Manager"});
    addTray(Action::player, {"Player öffnen", "Open Player"});
    addTray(Action::localPlayer, {"Player über 127.0.0.1 öffnen", "Open Player via 127.0.0.1"});
    statusMenu->addSeparator();
    addTray(Action::start, {"Bridge Server starten", "Start Bridge Server"});
    addTray(Action::stop, {"Bridge Server beenden", "Stop Bridge Server"});
    addTray(Action::autostart, {"Bridge Server bei der Anmeldung starten", "Start Bridge Server at login"});
    items.value(Action::autostart)->setCheckable(true);
    statusMenu->addSeparator();
    addTray(Action::supportReport, {"Support-Bericht sichern …", "Save support report …"});
    addTray(Action::notifications, notificationsText);
    items.value(Action::notifications)->setCheckable(true);
    statusMenu->addSeparator();
    quitItem = statusMenu->addAction(QString());
    bindings.add({"Server Manager beenden", "Quit Server Manager"}, quitItem,
                 [](QAction* item, const QString& text) { item->setText(text); });
    connect(quitItem, &QAction::triggered, this, &StatusItem::quitRequested);

    // Application-wide: palette changes arrive at the application object, and the XEmbed tray's own window
    // is a widget of Qt's that can be reached no other way.
    qApp->installEventFilter(this);

    trayWatch = new TrayWatch(std::move(trayPresent), trayWatchInterval, this);
    connect(trayWatch, &TrayWatch::trayAvailable, this, &StatusItem::showTray);
    trayWatch->start();
}

StatusItem::~StatusItem() {
    // A menu cannot be the child of a non-widget object, so it is owned here by hand.
    delete trayIcon;
    delete statusMenu;
}

void StatusItem::addTray(Action action, const TextPair& title) {
    QAction* entry = statusMenu->addAction(QString());
    connect(entry, &QAction::triggered, this, [this, action] { emit actionTriggered(action); });
    items.insert(action, entry);
    bindings.add(title, entry, [](QAction* i, const QString& text) { i->setText(text); });
}

void StatusItem::apply(const Presentation& shown, bool fresh) {
    if (fresh) {
        setSummary(shown.trayText, shown.trayTintGreen);
        items.value(Action::autostart)->setChecked(shown.autostartOn);
    }
    for (auto it = shown.controls.enabled.cbegin(); it != shown.controls.enabled.cend(); ++it) {
        if (QAction* item = items.value(it.key()))
            item->setEnabled(it.value());
    }
}

void StatusItem::showTray() {
    if (trayIcon)
        return;
    trayIcon = new QSystemTrayIcon(green ? greenIcon : plainIcon, this);
    trayIcon->setContextMenu(statusMenu);
    trayIcon->setToolTip(summary);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &StatusItem::activated);
    trayIcon->show();
}

void StatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
    if (!opensStatusMenu(reason) || statusMenu->isVisible())
        return;
    statusMenu->popup(statusMenuPosition(trayIcon->geometry(), QCursor::pos()));
}

void StatusItem::redraw() {
    const QPalette palette = QGuiApplication::palette();
    const QString title = BuildSettings::TrayFallbackTitle;
    // On a Mac a mask icon becomes a template image, which the menu bar colours itself for its background;
    // elsewhere the panel's colour is unknown, so the picture brings its own contrast.
    const bool template_ = QGuiApplication::platformName() == QLatin1String("cocoa");
    const auto picture = [&](const QColor& colour) {
        const QImage image = statusImage(speaker, title, colour);
        return iconOf(template_ ? image : withContrastingOutline(image, colour));
    };
    plainIcon = picture(plainStatusColour(palette));
    plainIcon.setIsMask(true);
    greenIcon = picture(greenStatusColour(palette));
    if (trayIcon)
        trayIcon->setIcon(green ? greenIcon : plainIcon);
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
    stateItem->setText(text);
    if (trayIcon) {
        trayIcon->setToolTip(text);
        trayIcon->setIcon(tintGreen ? greenIcon : plainIcon);
    }
}
