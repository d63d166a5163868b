// The view's wiring: what the state presents reaches the window, the status item and the menus, and every
// control reaches the state as its own typed action.
#include "ManagerFixture.h"

#include "Notifier.h"

#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

// Works on its own copy, so the state's presentation is untouched. With just the language changed,
// a test can check the translations without a server reply or a refresh pass.
Presentation inLanguage(Presentation shown, const QString& language) {
    shown.language = language;
    return shown;
}

} // namespace

// The tests look at the view from both sides. They hand it a presentation through show() and read
// the widgets, or they work a control and watch the signal, the state or the server's requests. As
// in the other fixture tests, QObject must remain the first base for moc.
class TestManagerView : public QObject, ManagerFixture {
    Q_OBJECT

    ManagerView* view() const { return manager->view(); }

private slots:
    void initTestCase() {
        setUpHome("audio.tolva.lumaro-bridge.manager.view-test");
        // The window title takes its version from this list. It is written before the first
        // manager is built, because init() runs after this function.
        writeFile(QDir(bundle.path()).filePath("Contents/Info.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>TolvaBridgeProductVersion</key><string>9.8.7</string></dict></plist>");
    }
    void init() { setUpManager(); }
    void cleanup() { tearDownManager(); }

    // Shows the window as it is before any refresh pass: the status says that it is still
    // checking, while the title, the texts and the language segment are already right.
    void startsWithTitleAndCheckingStatus() {
        // The manager from init() has already finished a pass, so it is replaced by one that has
        // not. It goes first, so that two managers do not work on the same home and settings.
        manager.reset();
        ManagerEnvironment environment(home->layout());
        environment.settings = settings;
        // The command line asks for English, which the texts and the pressed segment below must
        // show.
        environment.arguments = {"Kelvane", "--language", "en"};
        environment.bundleDirectory = bundle.path();
        environment.apiBaseUrl = unreachableBaseUrl();
        environment.launchctl = launchctl->path();
        manager = std::make_unique<ServerManager>(environment);
        manager->applicationDidFinishLaunching();
        QCOMPARE(window()->windowTitle(), QString("Tolva Audio Lumaro Bridge Manager 9.8.7"));
        QCOMPARE(label("bridgeStatus")->text(), QString("● Checking status"));
        QCOMPARE(control(Action::start)->text(), QString("Start Bridge Server"));
        QVERIFY(languageEn()->isChecked());
        QVERIFY(window()->isVisible());
    }

    // The first pass (and with it the TLS back-end) waits for the window's first frame, and then comes by
    // itself.
    void firstPassFollowsTheFirstFrame() {
        // The test needs a manager without a pass behind it, which the one from init() no longer
        // is.
        manager.reset();
        ManagerEnvironment environment(home->layout());
        environment.settings = settings;
        environment.bundleDirectory = bundle.path();
        environment.apiBaseUrl = unreachableBaseUrl();
        environment.launchctl = launchctl->path();
        manager = std::make_unique<ServerManager>(environment);
        // Watches for the window's first paint event and notes whether a pass was running or had
        // failed by then. A filter sees the event before the window does, so this is the state
        // just ahead of the first frame. It returns false so that painting goes on as usual.
        struct FirstPaint : QObject {
            ManagerState* state = nullptr;
            bool painted = false;
            bool passBefore = false;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (!painted && qobject_cast<ManagerWindow*>(watched) && event->type() == QEvent::Paint) {
                    painted = true;
                    passBefore = state->snapshot().refreshing || state->snapshot().refreshError.has_value();
                }
                return false;
            }
        } firstPaint;
        // The filter reads through this pointer at the first paint, so it has to be set before the
        // filter is installed.
        firstPaint.state = &manager->state();
        qApp->installEventFilter(&firstPaint);
        manager->applicationDidFinishLaunching();
        manager->startRefreshingAfterFirstPaint();
        // Asking for the refresh starts nothing yet. The event loop has not run since, so no frame
        // can have been painted.
        QVERIFY(!now().refreshing && !now().refreshError);
        QTRY_VERIFY_WITH_TIMEOUT(firstPaint.painted, 10000);
        // The filter is a local object that has done its work after one paint, so it is taken off
        // before the rest of the waiting.
        qApp->removeEventFilter(&firstPaint);
        QVERIFY(!firstPaint.passBefore);
        // Nothing answers at the address used here, so the pass must end with an error. That error
        // is the sign that it ran by itself, without a call to pass().
        QTRY_VERIFY_WITH_TIMEOUT(now().refreshError.has_value(), 30000);
        QCOMPARE(label("bridgeStatus")->text(), manager->state().presentation().bridgeStatus.text);
    }

    void passReachesWindowAndStatusItem() {
        QCOMPARE(label("bridgeStatus")->text(), QString("● Läuft / erreichbar"));
        QCOMPARE(label("bridgeStatus")->text(), manager->state().presentation().bridgeStatus.text);
        QCOMPARE(statusItem()->menuState()->text(), QString("Bridge Server läuft"));
        QCOMPARE(hqpList()->count(), 3);
        QCOMPARE(hqpList()->currentIndex(), 2);
    }

    // The language comes from the server's document this time, not from a click, and one pass has
    // to carry it to the buttons, the status line, the list and the pressed segment.
    void serverLanguageReachesEveryText() {
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerView("en", 2), {}, 0, false});
        pass();
        QCOMPARE(window()->windowTitle(), QString("Tolva Audio Lumaro Bridge Manager 9.8.7"));
        QCOMPARE(control(Action::stop)->text(), QString("Stop Bridge Server"));
        QCOMPARE(label("bridgeStatus")->text(), QString("● Running / reachable"));
        QCOMPARE(hqpList()->itemText(0), QString("Select HQPlayer"));
        QVERIFY(languageEn()->isChecked());
    }

    // The controls follow the presentation's enabled states, the window's and the status menu's alike.
    void controlStatesReachTheWidgets() {
        // A copy of the presentation is changed by hand and shown directly, so the result depends
        // on the view alone and not on how the state reached its decision.
        Presentation shown = manager->state().presentation();
        for (Action action :
             {Action::diagnostic, Action::ranking, Action::roon, Action::roonLogging, Action::inspector,
              Action::inspectorLogging, Action::manual, Action::discover, Action::stop})
            shown.controls.enabled.insert(action, false);
        shown.controls.hqpList = false;
        view()->show(shown);
        for (Action action : {Action::diagnostic, Action::ranking, Action::roon, Action::roonLogging,
                              Action::inspector, Action::inspectorLogging, Action::manual, Action::discover})
            QVERIFY2(!control(action)->isEnabled(), qPrintable(control(action)->text()));
        QVERIFY(!hqpList()->isEnabled());
        // Raw data was not switched off in the copy, which shows that the view disables just what
        // it is told to.
        QVERIFY(control(Action::raw)->isEnabled());
        QVERIFY(!statusItem()->item(Action::stop)->isEnabled());
        // Start was not altered either, so it is compared with whatever the presentation says
        // instead of a fixed value.
        QVERIFY(statusItem()->item(Action::start)->isEnabled() ==
                shown.controls.enabled.value(Action::start));
    }

    // A checkbox the user clicked keeps its state until the state works out its lines again.
    void checkboxesFollowOnlyANewRevision() {
        // The presentation is copied before the box is turned over, so box and presentation
        // disagree from here on while the revision stays the same.
        QAbstractButton* box = control(Action::diagnostic);
        const bool shown = box->isChecked();
        Presentation presented = manager->state().presentation();
        // Setting the box in code does not emit clicked(), the signal a real click would send.
        box->setChecked(!shown);
        presented.feedback = StyledText{"Gespeichert", ColourRole::red};
        presented.spinning = true;
        // Same revision: the feedback, its colour and the progress indicator follow at once, but
        // the box keeps what the user set. Otherwise, progress shown during an operation would
        // flip the box back before the answer is in.
        view()->show(presented);
        QCOMPARE(box->isChecked(), !shown);
        QCOMPARE(feedbackText(), QString("Gespeichert"));
        QCOMPARE(label("feedback")->property("colourRole").toInt(), int(ColourRole::red));
        QVERIFY(widget<QWidget>("progress")->isVisibleTo(window()));
        // A higher revision says that the lines were worked out anew, so now the presented value
        // replaces the one in the box.
        ++presented.revision;
        presented.spinning = false;
        view()->show(presented);
        QCOMPARE(box->isChecked(), shown);
        QVERIFY(!widget<QWidget>("progress")->isVisibleTo(window()));
    }

    // A running operation and an open dialog each block closing and quitting on their own. The
    // test takes them one after the other and then shows that both work again once neither is
    // left.
    void closeIsRefusedWhileBusyOrModal() {
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // Keeps the state busy until it is released. The optional lets the test end the operation
        // before the part with the dialog begins.
        std::optional<HeldOperation> held(manager->state());
        QVERIFY(now().busy);
        QVERIFY(!manager->applicationShouldTerminate());
        QVERIFY(!window()->close());
        QVERIFY(window()->isVisible());
        held->release();
        // Waiting for the end makes sure that the next refusal comes from the open dialog and not
        // from this operation.
        QCOMPARE(held->awaitEnd().kind, Outcome::Kind::done);
        held.reset();
        manager->state().whileModal([&] {
            QVERIFY(!manager->applicationShouldTerminate());
            QVERIFY(!window()->close());
        });
        QVERIFY(manager->applicationShouldTerminate());
        // Closing just hides the window: the manager goes on running, and the status menu's item
        // brings the same window back.
        click(Action::close);
        QVERIFY(!window()->isVisible());
        statusItem()->item(Action::showManager)->trigger();
        QVERIFY(window()->isVisible());
    }

    // One row for each window control: its action, both texts and whether it is a checkbox. Some
    // texts, such as Monitor and EULA, are the same in both languages. The German text also serves
    // as the row's name in the test output.
    void controlsCarryTextsAndTheirAction_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("english");
        QTest::addColumn<bool>("checkbox");
        const struct {
            Action action;
            const char* german;
            const char* english;
            bool checkbox;
        } rows[] = {
            {Action::autostart, "Bridge Server bei der Anmeldung starten", "Start Bridge Server at login",
             true},
            {Action::diagnostic, "Transaktions-Log aktivieren", "Enable transaction log", true},
            {Action::ranking, "Ranking-Engine-Log aktivieren", "Enable Ranking Engine log", true},
            {Action::roon, "Roon aktivieren", "Enable Roon", true},
            {Action::roonLogging, "Bridge-Player-Log aktivieren", "Enable Bridge Player log", true},
            {Action::address, "Ändern …", "Change …", false},
            {Action::discover, "Neu suchen", "Search again", false},
            {Action::manual, "HQPlayer manuell hinzufügen", "Add HQPlayer manually", false},
            {Action::inspector, "Aktiv", "Enabled", true},
            {Action::inspectorLogging, "Transaktionslog", "Transaction log", true},
            {Action::monitor, "Monitor", "Monitor", false},
            {Action::provideCA, "CA bereitstellen", "Provide CA", false},
            {Action::showCA, "CA anzeigen", "Show CA", false},
            {Action::trustCA, "CA im Schlüsselbund vertrauen …", "Trust CA in Keychain …", false},
            {Action::eula, "EULA", "EULA", false},
            {Action::notices, "Drittanbieter-Lizenzen", "Third-party licenses", false},
            {Action::start, "Bridge Server starten", "Start Bridge Server", false},
            {Action::stop, "Bridge Server beenden", "Stop Bridge Server", false},
            {Action::player, "Player öffnen", "Open Player", false},
            {Action::repair, "Bridge reparieren", "Repair Bridge", false},
            {Action::raw, "Aktuelle Rohdaten", "Current raw data", false},
            {Action::diagnosticLog, "Transaktions-Log", "Transaction log", false},
            {Action::rankingLog, "Ranking-Engine-Log", "Ranking Engine log", false},
            {Action::roonLog, "Bridge-Player-Log", "Bridge Player log", false},
            {Action::version, "Version", "Version", false},
            {Action::uninstall, "Deinstallieren …", "Uninstall …", false},
            {Action::close, "Schließen", "Close", false},
        };
        for (const auto& row : rows)
            QTest::newRow(row.german)
                << int(row.action) << QString(row.german) << QString(row.english) << row.checkbox;
    }
    void controlsCarryTextsAndTheirAction() {
        QFETCH(int, action);
        QFETCH(QString, german);
        QFETCH(QString, english);
        QFETCH(bool, checkbox);
        QAbstractButton* button = control(Action(action));
        QVERIFY(button);
        // Being checkable is what later decides which of the two signals the control must send.
        QCOMPARE(button->isCheckable(), checkbox);
        QCOMPARE(button->text(), german);
        view()->show(inLanguage(manager->state().presentation(), "en"));
        QCOMPARE(button->text(), english);
        // The name read out by assistive software has to change language together with the visible
        // text.
        QCOMPARE(button->accessibleName(), english);

        // The window's own close goes nowhere else; everything else reaches the state with its action. Only
        // the signal is wanted here: the state's answers are tested against the state itself.
        disconnect(view(), &ManagerView::actionTriggered, nullptr, nullptr);
        disconnect(view(), &ManagerView::settingToggled, nullptr, nullptr);
        // The spies have to come after the disconnects: cutting a signal from every receiver would
        // cut a spy that was already listening.
        QSignalSpy actions(view(), &ManagerView::actionTriggered);
        QSignalSpy toggles(view(), &ManagerView::settingToggled);
        QSignalSpy closed(window(), &ManagerWindow::actionTriggered);
        const bool wasChecked = button->isChecked();
        // Some controls are disabled in this state, for example start while the server is running,
        // and click() does nothing on a disabled button.
        button->setEnabled(true);
        button->click();
        // A checkbox reports its new state along with its action, so the receiver need not ask the
        // widget. It must not send the plain action signal as well.
        if (checkbox) {
            QCOMPARE(toggles.count(), 1);
            QCOMPARE(toggles[0][0].value<Action>(), Action(action));
            QCOMPARE(toggles[0][1].toBool(), !wasChecked);
            QCOMPARE(actions.count(), 0);
        } else if (Action(action) == Action::close) {
            // Close is seen at the window's own signal, and the view does not pass it on as an
            // action.
            QCOMPARE(closed.count(), 1);
            QCOMPARE(actions.count(), 0);
        } else {
            QCOMPARE(actions.count(), 1);
            QCOMPARE(actions[0][0].value<Action>(), Action(action));
        }
    }

    // Follows a plain button and a checkbox all the way, from the click through the state to the
    // request at the server, with the connections left in place.
    void aClickReachesTheState() {
        click(Action::discover);
        // The operation begins within the click itself, so busy and the feedback can be checked
        // before the event loop runs.
        QVERIFY(now().busy);
        QCOMPARE(feedbackText(), QString("HQPlayer-Suche läuft …"));
        settle();
        QCOMPARE(requestsTo("/api/hqplayers/discover").size(), 1);
        QCOMPARE(feedbackText(), QString("HQPlayer-Suche wurde gestartet."));

        const bool before = control(Action::diagnostic)->isChecked();
        click(Action::diagnostic);
        settle();
        // value(0) gives an empty entry if no request came, so a missing request fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/diagnostic-log/enabled").value(0).body).object(),
                 QJsonObject({{"enabled", !before}}));
    }

    void popUpChoiceReachesTheState() {
        hqpList()->activated(1);
        settle();
        const auto sent = requestsTo("/api/hqplayer/select");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"id", "hq-1"}}));
    }

    // The menu item turns the stored setting over; what the window's checkbox shows plays no part.
    void autostartFromTheMenuInvertsTheStoredSetting() {
        QVERIFY(!BridgeService(home->layout()).autostart());
        // Stored off, shown on: if the menu went by the checkbox, it would ask for off and the
        // setting would stay as it is. Turning on is right just when the stored value is the one
        // inverted.
        control(Action::autostart)->setChecked(true);
        statusItem()->item(Action::autostart)->trigger();
        settle();
        QVERIFY(BridgeService(home->layout()).autostart());
        // After the operation, the window's box and the menu's item both show the stored value
        // again.
        QVERIFY(control(Action::autostart)->isChecked());
        QVERIFY(statusItem()->item(Action::autostart)->isChecked());
        statusItem()->item(Action::autostart)->trigger();
        settle();
        QVERIFY(!BridgeService(home->layout()).autostart());
        QVERIFY(!control(Action::autostart)->isChecked());
        QCOMPARE(feedbackText(), QString("Autostart wurde deaktiviert."));
    }

    // A segment pressed while an operation runs goes back to the language in use.
    void languageSegmentGoesBackWhenRefused() {
        // The held operation keeps the state busy, which is why the segments are disabled in the
        // next line.
        std::optional<HeldOperation> held(manager->state());
        QVERIFY(!languageEn()->isEnabled());
        // A disabled button ignores click(), so it is enabled by hand to let the press through to
        // the state.
        languageEn()->setEnabled(true);
        languageEn()->click();
        // German is back right after the click, before any operation could end, and the segment is
        // disabled again as well. The view has therefore shown the state's unchanged language
        // anew.
        QVERIFY(languageDe()->isChecked());
        QVERIFY(!languageEn()->isChecked());
        QVERIFY(!languageEn()->isEnabled());
        held.reset();
        // The one outcome still to come is that of the held operation. The refused press started
        // none, so the language stays German and no request was sent.
        settle();
        QCOMPARE(now().language, QString("de"));
        QCOMPARE(requestsTo("/api/ui-language").size(), 0);
    }

    // The position is the item's index in the menu with separators counted. Index 0 is the status
    // line, 1, 5, 9 and 12 are separators and 13 is quit, so the rows cover the remaining eight.
    void statusMenuCarriesTextsAndTheirAction_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("english");
        QTest::newRow("open manager") << 2 << int(Action::showManager) << "Server Manager öffnen"
                                      << "Open Server Manager";
        QTest::newRow("player") << 3 << int(Action::player) << "Player öffnen"
                                << "Open Player";
        QTest::newRow("local player") << 4 << int(Action::localPlayer) << "Player über 127.0.0.1 öffnen"
                                      << "Open Player via 127.0.0.1";
        QTest::newRow("start") << 6 << int(Action::start) << "Bridge Server starten"
                               << "Start Bridge Server";
        QTest::newRow("stop") << 7 << int(Action::stop) << "Bridge Server beenden"
                              << "Stop Bridge Server";
        QTest::newRow("autostart") << 8 << int(Action::autostart) << "Bridge Server bei der Anmeldung starten"
                                   << "Start Bridge Server at login";
        QTest::newRow("support report") << 10 << int(Action::supportReport) << "Support-Bericht sichern …"
                                        << "Save support report …";
        QTest::newRow("notifications") << 11 << int(Action::notifications) << "Mitteilungen anzeigen"
                                       << "Show notifications";
    }
    void statusMenuCarriesTextsAndTheirAction() {
        QFETCH(int, position);
        QFETCH(int, action);
        QFETCH(QString, german);
        QFETCH(QString, english);
        const QList<QAction*> items = statusItem()->menu()->actions();
        // The fixed length makes a new or removed item show up here first, because the positions
        // in the rows would shift with it.
        QCOMPARE(items.size(), 14);
        QVERIFY(items[1]->isSeparator() && items[5]->isSeparator() && items[9]->isSeparator() &&
                items[12]->isSeparator());
        // The first line just tells the server's state and cannot be chosen.
        QVERIFY(!items[0]->isEnabled());
        // The menu must hold the very object that item() gives for this action, not another one
        // with the same text.
        QCOMPARE(items[position], statusItem()->item(Action(action)));
        QCOMPARE(items[position]->text(), german);
        QCOMPARE(items[13]->text(), QString("Server Manager beenden"));
        view()->show(inLanguage(manager->state().presentation(), "en"));
        QCOMPARE(items[position]->text(), english);
        QCOMPARE(items[13]->text(), QString("Quit Server Manager"));

        // Cuts the item's way to the state before the spy is attached. Triggering it then starts
        // no operation and opens no player or dialog.
        disconnect(statusItem(), &StatusItem::actionTriggered, nullptr, nullptr);
        QSignalSpy reported(statusItem(), &StatusItem::actionTriggered);
        // A disabled action ignores trigger(), and start, for one, is disabled while the server
        // runs.
        items[position]->setEnabled(true);
        items[position]->trigger();
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported[0][0].value<Action>(), Action(action));
        QSignalSpy quit(view(), &ManagerView::quitRequested);
        // The quit item has its own signal and is still connected, so the request passes through
        // the view to the fixture, which counts it instead of ending the test program.
        items[13]->trigger();
        QCOMPARE(quit.count(), 1);
        QCOMPARE(quitRequests, 1);
    }

    // From the window's button and the status menu: the save dialog on a dated name in the documents folder,
    // the report as an operation, then the file shown.
    void supportReportIsSavedAndShown_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("button") << false;
        QTest::newRow("status menu") << true;
    }
    void supportReportIsSavedAndShown() {
        QFETCH(bool, fromMenu);
        QTemporaryDir target;
        // The answer of the save dialog has to be in place before the action is triggered, since
        // the dialog is asked on the way.
        chosenReportFile = target.filePath("report.zip");
        if (fromMenu)
            statusItem()->item(Action::supportReport)->trigger();
        else
            click(Action::supportReport);
        settle();
        // The name offered is judged apart from the one chosen: the dialog proposes a file in the
        // documents folder, while the test answers with one in its temporary folder.
        const QFileInfo offered(offeredReportFile);
        QCOMPARE(offered.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // Date and a group of four digits, as in Lumaro-Bridge-Report-2030-01-02-0304.zip. The
        // anchors rule out extra text before or after.
        QVERIFY2(QRegularExpression("^Lumaro-Bridge-Report-\\d{4}-\\d{2}-\\d{2}-\\d{4}\\.zip$")
                     .match(offered.fileName())
                     .hasMatch(),
                 qPrintable(offered.fileName()));
        // A file that does not exist has size 0 too, so this covers both a missing and an empty
        // report.
        QVERIFY(QFileInfo(chosenReportFile).size() > 0);
        QVERIFY2(feedbackText().startsWith("Support-Bericht wurde gesichert"), qPrintable(feedbackText()));
        // Showing the file falls back to opening its folder here, so the recorded URL is the
        // folder and not the report.
        QCOMPARE(opened.value(0), QUrl::fromLocalFile(target.path()));
    }

    // An empty answer from the save dialog means cancelled. No operation starts, so there is
    // nothing to settle, the change counter stands still and the state is no longer modal.
    void cancelledReportDoesNothing() {
        const int before = now().change;
        click(Action::supportReport);
        // The suggested name was recorded, so the dialog was really asked and the action did not
        // end before it.
        QVERIFY(!offeredReportFile.isEmpty());
        QCOMPARE(now().change, before);
        QVERIFY(!now().modal);
        QVERIFY(opened.isEmpty());
    }

    // Both menus' items turn the stored choice over and both show it.
    void notificationsSwitchInBothMenus() {
        QAction* appItem = window()->menuBar()->actions()[0]->menu()->actions()[0];
        QAction* trayItem = statusItem()->item(Action::notifications);
        // With nothing stored yet, notifications are on. The first trigger below therefore turns
        // them off and the second turns them on.
        QVERIFY(appItem->isChecked() && trayItem->isChecked());
        appItem->trigger();
        QVERIFY(!settings.notificationsOn());
        QVERIFY(!appItem->isChecked() && !trayItem->isChecked());
        trayItem->trigger();
        QVERIFY(settings.notificationsOn());
        QVERIFY(appItem->isChecked() && trayItem->isChecked());
        // A second settings object on the same file reads the value as well, so the choice does
        // not live in the first object alone.
        QVERIFY(ManagerSettings(settings.fileName()).notificationsOn());
    }

    // The order of the menus and their items matters here, because the test above finds the
    // notifications item by its place in the first menu.
    void mainMenuHasQuitAndEdit() {
        const QList<QAction*> menus = window()->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QString("Tolva Audio Lumaro Bridge"));
        QCOMPARE(menus[1]->text(), QString("Bearbeiten"));
        QStringList edit;
        for (QAction* item : menus[1]->menu()->actions())
            edit << item->text();
        QCOMPARE(edit, QStringList({"Ausschneiden", "Kopieren", "Einsetzen", "Alles auswählen"}));
        const QList<QAction*> app = menus[0]->menu()->actions();
        QCOMPARE(app.size(), 3);
        QCOMPARE(app[0]->text(), QString("Mitteilungen anzeigen"));
        QVERIFY(app[0]->isCheckable() && app[0]->isChecked());
        QVERIFY(app[1]->isSeparator());
        // Qt takes CTRL as the Command key on macOS, so this is the usual Cmd+Q.
        QCOMPARE(app[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        view()->show(inLanguage(manager->state().presentation(), "en"));
        QCOMPARE(menus[1]->text(), QString("Edit"));
        QCOMPARE(app[0]->text(), QString("Show notifications"));
        QCOMPARE(app[2]->text(), QString("Quit Server Manager"));
        // Quitting is recorded by the fixture, so the test program goes on and can count the
        // request.
        app[2]->trigger();
        QCOMPARE(quitRequests, 1);
    }
};

// The tests show real windows and menus, so they need the QApplication this main creates.
QTEST_MAIN(TestManagerView)
#include "test_manager_view.moc"
