#pragma once

#include "Action.h"
#include "Bindings.h"
#include "Presentation.h"
#include "TrayHost.h"

#include <QAction>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QSystemTrayIcon>

// The status-bar item and its menu. The menu exists from the start; the icon joins the desktop's tray as soon
// as there is one, which at login may be well after the manager started. Where the desktop never gets a tray
// the window carries every action.
class StatusItem : public QObject {
    Q_OBJECT

public:
    static inline const QString accessibleTitle = QStringLiteral("Tolva Audio Lumaro Bridge");

    StatusItem(Bindings& bindings, const QString& iconPath, TrayWatch::Check trayPresent = lookForTrayHost,
               QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon* tray() const { return trayIcon; } // absent until the desktop has a tray
    QMenu* menu() const { return statusMenu; }
    // The menu's first line, which shows the Bridge Server's state.
    QAction* menuState() const { return stateItem; }
    QAction* item(Action action) const { return items.value(action); }
    bool usesFallbackTitle() const { return fallbackTitle; }
    // Still looking for a tray to join.
    bool waitingForTray() const { return trayWatch->waiting(); }

    void setSummary(const QString& text, bool tintGreen);
    // Applies what the state presents; `fresh` as for the window.
    void apply(const Presentation& shown, bool fresh);

signals:
    void actionTriggered(Action action);
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addTray(Action action, const TextPair& title);
    void showTray();
    void activated(QSystemTrayIcon::ActivationReason reason);
    void redraw();

    Bindings& bindings;
    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* statusMenu = nullptr;
    QAction* stateItem = nullptr;
    QAction* quitItem = nullptr;
    QHash<Action, QAction*> items;
    bool fallbackTitle = false;
    TrayWatch* trayWatch = nullptr;
    QImage speaker; // null when the picture cannot be loaded: the fallback title stands in
    QIcon plainIcon;
    QIcon greenIcon;
    QString summary;
    bool green = false;
};

// The notifications switch of the status menu and the application menu.
extern const TextPair notificationsText;

// A left click (the tray's trigger) opens the status menu, as a click on a Mac's status item does. The right
// click's menu is the platform's own, and other activations do nothing.
bool opensStatusMenu(QSystemTrayIcon::ActivationReason reason);

// Where the menu opens: at the pointer when it is over the icon or the icon's place is unknown (a
// StatusNotifier host does not tell), else at the icon.
QPoint statusMenuPosition(const QRect& iconGeometry, const QPoint& cursor);

// The status item's picture: the speaker mask, or the fallback title where there is none, in one colour.
QImage statusImage(const QImage& speaker, const QString& fallbackTitle, const QColor& colour);
// The picture with a thin halo in the colour that contrasts with `colour`, so that it reads on light and dark
// panels alike whatever the application's palette says (a light palette on a dark panel, or the reverse).
QImage withContrastingOutline(const QImage& picture, const QColor& colour);

// The untinted item takes the desktop's text colour so that it stays visible on dark panels as on light ones;
// the tinted one the green of the status lines.
QColor plainStatusColour(const QPalette& palette);
QColor greenStatusColour(const QPalette& palette);
