#pragma once

#include "Action.h"
#include "Bindings.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

// The status-bar item and its menu. Where the desktop has no status area the item stays hidden and the window
// carries every action.
class StatusItem : public QObject {
    Q_OBJECT

public:
    StatusItem(Bindings& bindings, const QString& iconPath, QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon* tray = nullptr;
    QMenu* menu = nullptr;
    QAction* menuState = nullptr;
    QAction* quit = nullptr;
    QHash<Action, QAction*> trayActions;
    bool usesFallbackTitle = false;

    void setSummary(const QString& text, bool tintGreen);

signals:
    void actionTriggered(QObject* sender);
    void quitRequested();

private:
    void addTray(Action action, const TextPair& title);

    Bindings& bindings;
    QIcon plainIcon;
    QIcon greenIcon;
};

// An icon showing the fallback title, for when the speaker image cannot be loaded.
QIcon fallbackTitleIcon(const QString& title);
