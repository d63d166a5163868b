/*
 * Builds the tray icon with its menu and reports clicks as signals. The constructor prepares both
 * icons and has addTray create the entries that carry an Action; setSummary later changes the
 * status line, the tooltip and the icon together. Entries start with empty text: their German and
 * English titles go to the shared Bindings, along with a setter that puts the text on the action.
 */
#include "StatusItem.h"

#include "BuildSettings.h"

#include <QPainter>
#include <QPixmap>

namespace {

// Template-image behaviour: the speaker is drawn in one colour, and tinted green while the server answers.
QIcon tinted(const QImage& mask, const QColor& colour) {
    QImage image = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the alpha already in the image and replaces its colours, so only the shape of
    // the mask counts. This needs the alpha channel that the conversion above provides.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    // The painter has to let go of the image before it is turned into a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

QIcon fallbackTitleIcon(const QString& title) {
    QPixmap pixmap(44, 44);
    // A new QPixmap holds undefined pixels, which would otherwise show around the text.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, title);
    painter.end();
    return QIcon(pixmap);
}

StatusItem::StatusItem(Bindings& bindings, const QString& iconPath, QObject* parent)
    : QObject(parent), bindings(bindings) {
    const QImage speaker(iconPath);
    // A file that is missing or cannot be decoded gives a null image, not an exception. Both icons
    // are then the same, so the tint no longer shows the state.
    if (speaker.isNull()) {
        usesFallbackTitle = true;
        plainIcon = fallbackTitleIcon(BuildSettings::TrayFallbackTitle);
        greenIcon = plainIcon;
    } else {
        plainIcon = tinted(speaker, QColor(0x30, 0x30, 0x30));
        greenIcon = tinted(speaker, QColor(0x1e, 0xa0, 0x46));
    }

    menu = new QMenu;
    menu->setAccessibleName(QStringLiteral("Tolva Audio Lumaro Bridge"));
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
    // addTray must have stored the entry before this line, since value would return a null pointer
    // for an absent key.
    trayActions.value(Action::autostart)->setCheckable(true);
    menu->addSeparator();
    quit = menu->addAction(QString());
    bindings.add({"Server Manager beenden", "Quit Server Manager"}, quit,
                 [](QAction* item, const QString& text) { item->setText(text); });
    connect(quit, &QAction::triggered, this, &StatusItem::quitRequested);

    tray = new QSystemTrayIcon(plainIcon, this);
    tray->setContextMenu(menu);
    tray->setToolTip(QString());
    // The tray object exists even when it is not shown, so setSummary can use it without a check.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->show();
}

StatusItem::~StatusItem() {
    // A menu cannot be the child of a non-widget object, so it is owned here by hand.
    delete tray;
    // The menu goes after the tray, which uses it as its context menu.
    delete menu;
}

void StatusItem::addTray(Action action, const TextPair& title) {
    QAction* item = menu->addAction(QString());
    item->setData(tagOf(action));
    // actionTriggered hands over a plain QObject, from which the tag can be read as a property
    // without a cast to QAction.
    item->setProperty("tag", tagOf(action));
    connect(item, &QAction::triggered, this, [this, item] { emit actionTriggered(item); });
    trayActions.insert(action, item);
    bindings.add(title, item, [](QAction* i, const QString& text) { i->setText(text); });
}

void StatusItem::setSummary(const QString& text, bool tintGreen) {
    menuState->setText(text);
    tray->setToolTip(text);
    tray->setIcon(tintGreen ? greenIcon : plainIcon);
}
