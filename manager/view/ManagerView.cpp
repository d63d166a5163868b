/*
 * Joins the main window, the status item, the alerts and the menus into one view. Input flows
 * outwards: actions from the window and the status item meet in `route`, which handles the window
 * commands itself and emits the rest as signals. State flows inwards through `show`, which updates
 * the language first and then passes the presentation to the window and the status item. Texts
 * registered in the shared bindings follow the language without further work by their owners.
 */
#include "ManagerView.h"

#include "ManagerAlerts.h"
#include "ManagerWindow.h"
#include "ReportView.h"
#include "StatusItem.h"
#include "WrappingLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The Edit menu's commands go to whatever has the keyboard focus.
void editFocused(const char* method) {
    // There is no focus widget while none of the application's windows has the keyboard focus; the
    // command is then dropped.
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus)) {
        // Called by name, which works because cut, copy, paste and selectAll are slots in all
        // three editor classes.
        QMetaObject::invokeMethod(focus, method);
        return;
    }
    // The monitor's read-only report offers copy and select all only.
    if (qobject_cast<ReportView*>(focus)) {
        // The lookup needs a full signature, so "copy" becomes "copy()". A slot the report lacks
        // gives -1, and the command is ignored instead of causing a failed invocation.
        if (focus->metaObject()->indexOfSlot(QByteArray(method).append("()").constData()) >= 0)
            QMetaObject::invokeMethod(focus, method);
        return;
    }
    if (qstrcmp(method, "copy") != 0)
        return;
    // A SelectableLabel's outside selection takes precedence; without one, the same widget can
    // still match the plain QLabel test below.
    if (auto* outside = qobject_cast<SelectableLabel*>(focus); outside && outside->hasSelectedText())
        QApplication::clipboard()->setText(outside->selectedOutsideText());
    else if (auto* label = qobject_cast<QLabel*>(focus); label && label->hasSelectedText())
        QApplication::clipboard()->setText(label->selectedText());
}

} // namespace

// The window has to exist before the alerts, which take it as their parent. Only the chooser
// functions are moved out of `resources` here, so its version and icon path can still be read in
// the body.
ManagerView::ManagerView(Resources resources)
    : managerWindow(new ManagerWindow(bindings, resources.version, resources.logoPath, resources.settings)),
      alerts(std::make_unique<ManagerAlerts>(managerWindow, std::move(resources.chooseFolder))),
      chooseReportFile(std::move(resources.chooseReportFile)) {
    managerWindow->setWindowTitle(QStringLiteral("Tolva Audio Lumaro Bridge Manager ") + resources.version);
    connect(managerWindow, &ManagerWindow::actionTriggered, this, &ManagerView::route);
    connect(managerWindow, &ManagerWindow::settingToggled, this, &ManagerView::settingToggled);
    connect(managerWindow, &ManagerWindow::languagePicked, this, &ManagerView::languagePicked);
    connect(managerWindow, &ManagerWindow::hqPlayerChosen, this, &ManagerView::hqPlayerChosen);
    // Needs both the window, for its menu bar, and the alerts, which receive the collected actions
    // at the end.
    installMenus();
    item = new StatusItem(bindings, resources.trayIconPath, std::move(resources.trayPresent));
    connect(item, &StatusItem::actionTriggered, this, &ManagerView::route);
    connect(item, &StatusItem::quitRequested, this, &ManagerView::quitRequested);
}

ManagerView::~ManagerView() {
    // Neither object is given a parent in the constructor, so both are deleted by hand.
    delete item;
    delete managerWindow;
}

void ManagerView::installMenus() {
    QMenuBar* bar = managerWindow->menuBar();
    QMenu* appMenu = bar->addMenu(QStringLiteral("Tolva Audio Lumaro Bridge"));
    QMenu* edit = bar->addMenu(QStringLiteral("Bearbeiten"));
    bindings.add({"Bearbeiten", "Edit"}, edit,
                 [](QMenu* menu, const QString& text) { menu->setTitle(text); });
    // Quit and the Edit commands, which every window of the manager answers, as the Mac's menu bar does.
    QList<QAction*> windowActions;
    struct EditItem {
        TextPair title;
        const char* method;
        QKeySequence::StandardKey key;
    };
    const EditItem items[] = {
        {{"Ausschneiden", "Cut"}, "cut", QKeySequence::Cut},
        {{"Kopieren", "Copy"}, "copy", QKeySequence::Copy},
        {{"Einsetzen", "Paste"}, "paste", QKeySequence::Paste},
        {{"Alles auswählen", "Select All"}, "selectAll", QKeySequence::SelectAll},
    };
    for (const EditItem& entry : items) {
        QAction* action = edit->addAction(entry.title.german);
        action->setShortcut(entry.key);
        // With the application context the shortcut works in whichever of the manager's windows is
        // active, not just the one with the menu bar.
        action->setShortcutContext(Qt::ApplicationShortcut);
        // The lambda keeps only this pointer. It stays valid after `items` is gone because it
        // points to a string literal.
        const char* method = entry.method;
        connect(action, &QAction::triggered, this, [method] { editFocused(method); });
        bindings.add(entry.title, action, [](QAction* a, const QString& text) { a->setText(text); });
        windowActions.append(action);
    }
    managerWindow->makeRoomForMenuBar();

    // Created without a text; the binding below fills it in when a language is applied.
    notificationsItem = appMenu->addAction(QString());
    notificationsItem->setCheckable(true);
    bindings.add(notificationsText, notificationsItem,
                 [](QAction* a, const QString& text) { a->setText(text); });
    // The stored choice decides what the item shows, not the click.
    connect(notificationsItem, &QAction::triggered, this, [this] { route(Action::notifications); });
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QString());
    // ⌘Q on a Mac, Ctrl+Q elsewhere, whatever the platform's own key scheme offers for quitting.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    bindings.add({"Server Manager beenden", "Quit Server Manager"}, quit,
                 [](QAction* a, const QString& text) { a->setText(text); });
    connect(quit, &QAction::triggered, this, &ManagerView::quitRequested);
    windowActions.append(quit);
    // The list is passed by value, so it has to be complete, Quit included, before this call.
    alerts->setWindowActions(windowActions);
}

ManagerDialogs& ManagerView::dialogs() {
    return *alerts;
}

QString ManagerView::askReportFile(const QString& suggested) {
    // Calling an empty std::function would throw, so a missing chooser gives the same empty text
    // as a cancelled one.
    if (!chooseReportFile)
        return {};
    return chooseReportFile(managerWindow,
                            TextPair{"Support-Bericht sichern", "Save support report"}.in(appliedLanguage),
                            TextPair{"Sichern", "Save"}.in(appliedLanguage), suggested);
}

void ManagerView::showNotificationsOn(bool on) {
    // `setChecked` does not emit `triggered`, so bringing the tick in line with the stored choice
    // does not route the action again.
    notificationsItem->setChecked(on);
    // The status item may have no such entry, hence the null check.
    if (QAction* entry = item->item(Action::notifications))
        entry->setChecked(on);
}

void ManagerView::setCloseGuard(std::function<bool()> mayClose) {
    managerWindow->setCloseGuard(std::move(mayClose));
}

void ManagerView::route(Action action) {
    switch (action) {
    case Action::close:
        managerWindow->close();
        break;
    case Action::showManager:
        showWindow();
        break;
    default:
        emit actionTriggered(action);
        break;
    }
}

void ManagerView::show(const Presentation& shown) {
    // Rewriting every bound text is limited to real language changes. The alerts are told as well,
    // because they build their texts only when a question is asked.
    if (shown.language != appliedLanguage) {
        appliedLanguage = shown.language;
        bindings.apply(appliedLanguage);
        alerts->setLanguage(appliedLanguage);
    }
    // Compared before the new revision is stored, or it would never differ. Showing revision 7
    // twice in a row gives `fresh` true after revision 6, then false; the presentation is applied
    // both times.
    const bool fresh = shown.revision != appliedRevision;
    appliedRevision = shown.revision;
    managerWindow->apply(shown, fresh);
    item->apply(shown, fresh);
}

void ManagerView::showWindow() {
    // A minimised window would stay in the task bar; only the minimised flag goes, a maximised one stays so.
    managerWindow->setWindowState(managerWindow->windowState() & ~Qt::WindowMinimized);
    // The window must be visible before `activateWindow` can take effect, so showing comes first.
    managerWindow->show();
    managerWindow->raise();
    managerWindow->activateWindow();
}
