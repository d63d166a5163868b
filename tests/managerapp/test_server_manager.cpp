#include "AwaitTask.h"
#include "ManagerSettings.h"
#include "ManagerWindow.h"
#include "ServerManager.h"
#include "ServiceFixture.h"
#include "StandInProcess.h"
#include "StatusItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Time moves only through sleep() or advance(), so timestamps taken during a pass can be compared
// for equality. A sleep adds its full duration and completes without suspending; the stop token is
// ignored because there is nothing to interrupt.
class FakeClock : public ManagerClock {
public:
    QDateTime current = QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return current; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token) override {
        current = current.addMSecs(duration.count());
        co_return;
    }
    void advance(std::chrono::milliseconds by) { current = current.addMSecs(by.count()); }
};

// Real pauses, counted, so a test sees whether the refresh task is still asleep.
class CountingClock : public SystemClock {
public:
    int sleeping = 0;
    // The count goes up before the real pause and down only when this coroutine is resumed. A
    // value of 1 means a caller is still paused, and a return to 0 proves the pause really ended:
    // a coroutine dropped while asleep would leave it at 1.
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token cancellation) override {
        ++sleeping;
        co_await SystemClock::sleep(duration, std::move(cancellation));
        --sleeping;
    }
};

// The flag is set only once control comes back from the sleep, whether the time ran out or a stop
// was requested. Clock and flag are raw pointers into the caller's frame, so both must outlive the
// task.
QCoro::Task<void> sleepThenMark(SystemClock* clock, std::chrono::milliseconds duration,
                                std::stop_token cancellation, bool* done) {
    co_await clock->sleep(duration, std::move(cancellation));
    *done = true;
}

// Counts the recorded launchctl calls that start with "print ", which the tests treat as service
// probes. Other recorded commands don't change the number.
int probesIn(const QStringList& calls) {
    return int(
        std::count_if(calls.cbegin(), calls.cend(), [](const QString& c) { return c.startsWith("print "); }));
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one the rows of its "_data" partner. The
// helpers above the slots are ordinary members, so they are not run as tests.
class TestServerManager : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    QTemporaryDir bundle;
    std::unique_ptr<StandInProcess> server;
    std::unique_ptr<FakeLaunchctl> launchctl;
    // Shared with the manager's environment, so advancing it here changes the time the manager
    // sees.
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<ServerManager> manager;

    QString serverBase() const {
        return QStringLiteral("https://127.0.0.1:") + QString::number(server->httpsPort());
    }

    // Builds a manager from the current fixture objects and takes it through launch, but runs no
    // refresh pass. The assignment constructs the new manager before releasing the old one, so a
    // test that replaces the manager resets it first.
    void makeManager(const QStringList& arguments = {"Kelvane"}) {
        ManagerEnvironment environment;
        environment.arguments = arguments;
        environment.bundleDirectory = bundle.path();
        environment.apiBaseUrl = serverBase();
        environment.launchctl = launchctl->path();
        environment.clock = clock;
        // Keeps refreshes under the test's control. Otherwise background passes could add probes
        // and shift the exact call counts compared below.
        environment.startRefreshTask = false;
        manager = std::make_unique<ServerManager>(environment);
        manager->applicationDidFinishLaunching();
    }

    // Runs one refresh to its end before returning, so the caller can check the results straight
    // away.
    void pass() { TestSupport::awaitTask(manager->refresh()); }

private slots:
    void initTestCase() {
        home = std::make_unique<TemporaryHome>();
        QCoreApplication::setOrganizationName("audio.tolva.lumaro-bridge.manager.test");
        QCoreApplication::setApplicationName("Kelvane");
        writeFile(QDir(bundle.path()).filePath("Contents/Info.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>TolvaBridgeProductVersion</key><string>9.8.7</string></dict></plist>");
        writeFile(BridgeService::configurationFile(), R"({"advertisedAddress": "192.168.1.20"})");
    }

    // Runs before every test and again for every data row, so rows don't share a manager, server
    // or clock. The order matters: makeManager() reads the server's port, the launchctl path and
    // the clock, so all three must exist first.
    void init() {
        // serverLanguageIsAdopted leaves "en" in the settings. Without clearing them, that choice
        // could carry over into tests that expect German texts first.
        ManagerSettings().clear();
        server = std::make_unique<StandInProcess>(QStringList{}, BridgeService::dataDirectory());
        // On failure QVERIFY returns from init() and Qt Test skips the test body, so no test goes
        // on with a null manager.
        QVERIFY(server->start());
        launchctl = std::make_unique<FakeLaunchctl>();
        launchctl->setState("running");
        clock = std::make_shared<FakeClock>();
        makeManager();
    }

    // The manager goes first because it was set up to use the server and launchctl; they must
    // still exist while it shuts down.
    void cleanup() {
        manager.reset();
        server.reset();
        launchctl.reset();
    }

    // Launching alone must not contact the service: there is no snapshot and no launchctl call
    // yet, and the status says that checking is still under way.
    void startsWithTitleLanguageAndNoRequest() {
        QCOMPARE(manager->window->windowTitle(), QString("Tolva Audio Lumaro Bridge Manager 9.8.7"));
        QCOMPARE(manager->language, QString("de"));
        QVERIFY(!manager->lastSnapshot);
        QVERIFY(launchctl->calls().isEmpty());
        QCOMPARE(manager->window->bridgeStatus->text(), QString("● Status wird geprüft"));
    }

    void commandLineLanguageIsNotStored() {
        // Releases the manager from init() first, so two managers never exist side by side.
        manager.reset();
        makeManager({"Kelvane", "--language", "en"});
        QCOMPARE(manager->language, QString("en"));
        // The language given on the command line applies to this run only. Contrast
        // serverLanguageIsAdopted, where a language taken from the server is written to the
        // settings.
        QVERIFY(!ManagerSettings().contains(ServerManager::languageKey));
        QCOMPARE(manager->window->controls.value(Action::start)->text(), QString("Start Bridge Server"));
    }

    void reachablePassStoresTheDocument() {
        pass();
        QVERIFY(manager->reachable);
        QVERIFY(manager->lastSnapshot);
        // Exact equality works because the fake clock stood still during the pass; the same holds
        // for the address check below.
        QCOMPARE(manager->lastBridgeContact, std::optional<QDateTime>(clock->current));
        QVERIFY(!manager->refreshError);
        QCOMPARE(manager->advertisedAddress, std::optional<QString>("192.168.1.20"));
        QCOMPARE(manager->addressChecked, clock->current);
        QCOMPARE(manager->serviceState, BridgeService::State::running);
        QCOMPARE(manager->window->bridgeStatus->text(), QString("● Läuft / erreichbar"));
        QCOMPARE(manager->trayText, QString("Bridge Server läuft"));
        QCOMPARE(manager->statusItem->menuState->text(), manager->trayText);
    }

    // Intervals are measured in milliseconds: only time beyond the limit counts.
    void addressAndProbeIntervals_data() {
        // The rows bracket three limits. The address is read again after more than 10 s: 10000 ms
        // is not enough, 10500 ms is. The service is probed again after more than 15 s while the
        // server answers, but after more than 4 s while it is down. The "down" rows all stay below
        // 10 s, so none of them expects a new address read.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("addressRead");
        QTest::addColumn<bool>("probed");
        QTest::newRow("answering, 10.0 s") << true << 10000 << false << false;
        QTest::newRow("answering, 10.5 s") << true << 10500 << true << false;
        QTest::newRow("answering, 15.0 s") << true << 15000 << true << false;
        QTest::newRow("answering, 15.5 s") << true << 15500 << true << true;
        QTest::newRow("down, 3.9 s") << false << 3900 << false << false;
        QTest::newRow("down, 4.0 s") << false << 4000 << false << false;
        QTest::newRow("down, 4.5 s") << false << 4500 << false << true;
    }
    void addressAndProbeIntervals() {
        QFETCH(bool, reachable);
        QFETCH(int, elapsedMs);
        QFETCH(bool, addressRead);
        QFETCH(bool, probed);
        // The server is stopped before the first pass, so both passes see the same state. A change
        // between them would cause an extra probe, as firstFailureAfterSuccessProbesAtOnce shows.
        if (!reachable) {
            server->terminate();
            QVERIFY(server->waitForExit());
        }
        pass();
        QCOMPARE(manager->reachable, reachable);
        QCOMPARE(probesIn(launchctl->calls()), 1);
        // The first pass reads the address and probes once in every row. This time is the
        // baseline: if the second pass skips the address, the value must still be this one.
        const QDateTime firstCheck = manager->addressChecked;

        clock->advance(std::chrono::milliseconds(elapsedMs));
        pass();
        QCOMPARE(manager->reachable, reachable);
        QCOMPARE(manager->addressChecked, addressRead ? clock->current : firstCheck);
        QCOMPARE(probesIn(launchctl->calls()), probed ? 2 : 1);
    }

    // Going from reachable to unreachable triggers a probe without waiting for an interval. The
    // failing pass comes 1 s after the first probe, short of both the 4 s and 15 s limits, yet the
    // count rises from 1 to 2.
    void firstFailureAfterSuccessProbesAtOnce() {
        pass();
        const std::optional<InspectorSnapshot> kept = manager->lastSnapshot;
        const std::optional<QDateTime> contact = manager->lastBridgeContact;
        QCOMPARE(probesIn(launchctl->calls()), 1);

        server->terminate();
        QVERIFY(server->waitForExit());
        clock->advance(1s);
        pass();
        QVERIFY(!manager->reachable);
        QVERIFY(manager->refreshError);
        QVERIFY(!manager->refreshError->isEmpty());
        QCOMPARE(probesIn(launchctl->calls()), 2);
        // A failed pass keeps the last good document and the time of last contact; only the
        // reachability, the error and the status texts change.
        QCOMPARE(manager->lastSnapshot, kept);
        QCOMPARE(manager->lastBridgeContact, contact);
        // The fake service still reports running while the server doesn't answer, so the manager
        // shows the state as unconfirmed rather than as stopped.
        QCOMPARE(manager->window->bridgeStatus->text(), QString("● Status unbestätigt"));
        QCOMPARE(manager->trayText, QString("● Status unbestätigt"));

        // The last probe was at 1 s. At 4 s only 3 s have passed, so the count stays at 2; at 6 s
        // it is 5 s, beyond the 4 s limit, and the third probe runs.
        clock->advance(3s);
        pass();
        QCOMPARE(probesIn(launchctl->calls()), 2);
        clock->advance(2s);
        pass();
        QCOMPARE(probesIn(launchctl->calls()), 3);

        launchctl->setState("stopped");
        // The new service state reaches the window only through another probe, so the clock has to
        // move past the 4 s limit again.
        clock->advance(5s);
        pass();
        QCOMPARE(manager->window->bridgeStatus->text(), QString("○ Beendet"));
    }

    void passOvertakenByAnOperationChangesNothing() {
        // The task starts running at the call and returns here at its first suspension, which is
        // why refreshing is already true on the next line.
        QCoro::Task<void> running = manager->refresh();
        QVERIFY(manager->refreshing);
        // Stands in for an operation that begins while the request is under way. The pass must
        // notice the changed counter and drop its result: nothing is stored and no probe is made,
        // although the server would have answered.
        ++manager->change;
        TestSupport::awaitTask(std::move(running));
        QVERIFY(!manager->refreshing);
        QVERIFY(!manager->lastSnapshot);
        QVERIFY(!manager->reachable);
        QVERIFY(launchctl->calls().isEmpty());
    }

    void noPassWhileBusyOrModal_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("modal");
        QTest::newRow("busy") << true << false;
        QTest::newRow("modal") << false << true;
    }
    // Either flag alone must stop a pass before it does anything. The server is up, so a pass that
    // ran anyway would leave a snapshot and a probe behind.
    void noPassWhileBusyOrModal() {
        QFETCH(bool, busy);
        QFETCH(bool, modal);
        manager->busy = busy;
        manager->modal = modal;
        pass();
        QVERIFY(!manager->lastSnapshot);
        QVERIFY(!manager->refreshing);
        QVERIFY(launchctl->calls().isEmpty());
    }

    void serverLanguageIsAdopted() {
        // Changes the language on the server directly, behind the manager's back, so the next pass
        // finds "en" while the manager still shows German.
        TestSupport::awaitTask(BridgeAPI(BridgeService::caCertificate(), serverBase()).setLanguage("en"));
        pass();
        QCOMPARE(manager->language, QString("en"));
        QCOMPARE(ManagerSettings().value(ServerManager::languageKey).toString(), QString("en"));
        QCOMPARE(manager->window->windowTitle(), QString("Tolva Audio Lumaro Bridge Manager 9.8.7"));
        QCOMPARE(manager->window->controls.value(Action::stop)->text(), QString("Stop Bridge Server"));
        QCOMPARE(manager->window->bridgeStatus->text(), QString("● Running / reachable"));
        QVERIFY(manager->window->languageEn->isChecked());
    }

    // Each flag is tested by itself, for quitting and for closing. close() returns false when the
    // window refuses the close event, and the window must then stay visible.
    void quitAndCloseAreRefusedWhileBusyOrModal() {
        QVERIFY(QTest::qWaitForWindowExposed(manager->window));
        manager->busy = true;
        QVERIFY(!manager->applicationShouldTerminate());
        QVERIFY(!manager->window->close());
        QVERIFY(manager->window->isVisible());
        manager->busy = false;
        manager->modal = true;
        QVERIFY(!manager->applicationShouldTerminate());
        QVERIFY(!manager->window->close());
        manager->modal = false;
        QVERIFY(manager->applicationShouldTerminate());
        QVERIFY(manager->window->close());
        QVERIFY(!manager->window->isVisible());
        // Closing only hides the window. The tray entry must bring the same window back, so it has
        // to outlive a close.
        manager->performAction(manager->statusItem->trayActions.value(Action::showManager));
        QVERIFY(manager->window->isVisible());
    }

    // Tags travel as int columns and are turned back into Action in the test. The German text also
    // names the row in the test output, so it should stay unique; "Transaktionslog" and
    // "Transaktions-Log" are two different controls.
    void controlsCarryTagsAndTexts_data() {
        QTest::addColumn<int>("tag");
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
                << tagOf(row.action) << QString(row.german) << QString(row.english) << row.checkbox;
    }
    void controlsCarryTagsAndTexts() {
        QFETCH(int, tag);
        QFETCH(QString, german);
        QFETCH(QString, english);
        QFETCH(bool, checkbox);
        // Matches the 27 rows above, so a control added without a row fails here. Adding one means
        // changing both the table and this number.
        QCOMPARE(manager->window->controls.size(), 27);
        QAbstractButton* control = manager->window->controls.value(Action(tag));
        // value() gives a null pointer for a missing key, so this has to come before the control
        // is used.
        QVERIFY(control);
        QCOMPARE(control->property("tag").toInt(), tag);
        QCOMPARE(control->isCheckable(), checkbox);
        QCOMPARE(control->text(), german);
        // Switches the texts on the existing widgets: the pointer fetched earlier is read again,
        // and the accessible name must follow the visible text.
        manager->bindings.apply("en");
        QCOMPARE(control->text(), english);
        QCOMPARE(control->accessibleName(), english);
    }

    // Positions count separators too. Entry 0 is the disabled state line, 1, 5 and 9 are
    // separators, and 10 is the quit entry, which leaves 2 to 4 and 6 to 8 for the rows here.
    void statusMenuCarriesTagsAndTexts_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("english");
        QTest::newRow("open manager") << 2 << tagOf(Action::showManager) << "Server Manager öffnen"
                                      << "Open Server Manager";
        QTest::newRow("player") << 3 << tagOf(Action::player) << "Player öffnen"
                                << "Open Player";
        QTest::newRow("local player") << 4 << tagOf(Action::localPlayer) << "Player über 127.0.0.1 öffnen"
                                      << "Open Player via 127.0.0.1";
        QTest::newRow("start") << 6 << tagOf(Action::start) << "Bridge Server starten"
                               << "Start Bridge Server";
        QTest::newRow("stop") << 7 << tagOf(Action::stop) << "Bridge Server beenden"
                              << "Stop Bridge Server";
        QTest::newRow("autostart") << 8 << tagOf(Action::autostart)
                                   << "Bridge Server bei der Anmeldung starten"
                                   << "Start Bridge Server at login";
    }
    void statusMenuCarriesTagsAndTexts() {
        QFETCH(int, position);
        QFETCH(int, tag);
        QFETCH(QString, german);
        QFETCH(QString, english);
        const QList<QAction*> items = manager->statusItem->menu->actions();
        // Checked before any indexing, since the lines below reach up to items[10].
        QCOMPARE(items.size(), 11);
        QVERIFY(items[1]->isSeparator() && items[5]->isSeparator() && items[9]->isSeparator());
        QVERIFY(!items[0]->isEnabled());
        QCOMPARE(items[position]->property("tag").toInt(), tag);
        QCOMPARE(items[position]->text(), german);
        QCOMPARE(items[10]->text(), QString("Server Manager beenden"));
        manager->bindings.apply("en");
        QCOMPARE(items[position]->text(), english);
        QCOMPARE(items[10]->text(), QString("Quit Server Manager"));
    }

    void mainMenuHasQuitAndEdit() {
        const QList<QAction*> menus = manager->window->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QString("Tolva Audio Lumaro Bridge"));
        QCOMPARE(menus[1]->text(), QString("Bearbeiten"));
        QStringList edit;
        for (QAction* item : menus[1]->menu()->actions())
            edit << item->text();
        // Compares the whole list, so the order of the edit entries counts as well as their texts.
        QCOMPARE(edit, QStringList({"Ausschneiden", "Kopieren", "Einsetzen", "Alles auswählen"}));
        const QList<QAction*> app = menus[0]->menu()->actions();
        QCOMPARE(app.size(), 1);
        // On macOS Qt maps Qt::CTRL to the Command key, so this is the usual Cmd+Q there.
        QCOMPARE(app[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        manager->bindings.apply("en");
        QCOMPARE(menus[1]->text(), QString("Edit"));
        QCOMPARE(app[0]->text(), QString("Quit Server Manager"));
    }

    // Quitting or destroying the manager wakes the refresh task's pause, and the task ends there.
    void endingTheManagerWakesTheRefreshPause_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("quit") << true;
        QTest::newRow("manager destroyed") << false;
    }
    // Sets up its own environment because makeManager() turns the refresh task off and uses a
    // clock whose sleep never pauses. Here startRefreshTask keeps its default, and the test
    // depends on that starting the task.
    void endingTheManagerWakesTheRefreshPause() {
        QFETCH(bool, quit);
        manager.reset();
        auto counting = std::make_shared<CountingClock>();
        ManagerEnvironment environment;
        environment.arguments = {"Kelvane"};
        environment.bundleDirectory = bundle.path();
        environment.apiBaseUrl = serverBase();
        environment.launchctl = launchctl->path();
        environment.clock = counting;
        bool quitCalled = false;
        // Replaces the quit step with a flag, so requestQuit() can be observed without ending the
        // test program.
        environment.quit = [&quitCalled] { quitCalled = true; };
        manager = std::make_unique<ServerManager>(environment);
        manager->applicationDidFinishLaunching();
        // Runs the event loop until the task has finished its first pass and entered its pause;
        // the snapshot check below confirms that the pass came first.
        QTRY_COMPARE_WITH_TIMEOUT(counting->sleeping, 1, 30000);
        QVERIFY(manager->lastSnapshot);

        if (quit) {
            manager->requestQuit();
            QVERIFY(quitCalled);
        } else {
            // The counter can still be read afterwards because the test holds its own shared
            // pointer to the clock.
            manager.reset();
        }
        // Before any further turn of the event loop: the pause has ended and no new pass has begun.
        QCOMPARE(counting->sleeping, 0);
        // The manager is gone in the "manager destroyed" row, so this applies to the quit row
        // only.
        if (manager)
            QVERIFY(!manager->refreshing);
    }

    // The stopped rows ask for 600000 ms, ten minutes, while the test allows less than 60 s in
    // total. They can pass only if the stop request cuts the sleep short.
    void systemClockSleep_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("runs out") << "none" << 50;
        QTest::newRow("stopped before it begins") << "before" << 600000;
        QTest::newRow("stopped while asleep") << "during" << 600000;
        QTest::newRow("stopped from another thread") << "thread" << 600000;
    }
    void systemClockSleep() {
        QFETCH(QString, stop);
        QFETCH(int, durationMs);
        SystemClock clock;
        std::stop_source source;
        bool done = false;
        if (stop == "before")
            source.request_stop();
        QElapsedTimer elapsed;
        elapsed.start();
        // The coroutine runs up to its first suspension during this call. With a stop already
        // requested it never pauses, so the flag is set by the time the call returns.
        QCoro::Task<void> task =
            sleepThenMark(&clock, std::chrono::milliseconds(durationMs), source.get_token(), &done);
        if (stop == "before") {
            QVERIFY(done);
        } else if (stop == "during") {
            QVERIFY(!done);
            // On the same thread the wake is immediate: request_stop() must resume the sleeper
            // before it returns, with no turn of the event loop in between.
            source.request_stop();
            QVERIFY(done);
        } else if (stop == "thread") {
            // Stop callbacks run on the thread that calls request_stop(). The wake may therefore
            // need this thread's event loop to come through, so the flag is polled instead of
            // being expected at once.
            std::thread([&source] { source.request_stop(); }).join();
            QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
            // Guards the lower bound: an unstopped sleep must not end before its 50 ms are over.
            QVERIFY(elapsed.elapsed() >= durationMs);
        }
        QVERIFY(elapsed.elapsed() < 60000);
    }

    // A sender needs both a suitable type and a known tag. The plain object carries the valid
    // close tag but is neither a button nor an action; the QAction has the right type but tag 99.
    // Acting on the first would close the window, so it must remain visible.
    void unknownSendersDoNothing() {
        QObject plain;
        plain.setProperty("tag", tagOf(Action::close));
        manager->window->show();
        manager->performAction(&plain);
        QVERIFY(manager->window->isVisible());
        QAction outOfRange;
        outOfRange.setProperty("tag", 99);
        manager->performAction(&outOfRange);
        QVERIFY(manager->window->isVisible());
    }
};

// Supplies main() with the application object the widgets need. The moc output is included at the
// end because the Q_OBJECT class is defined in a .cpp file, not in a header.
QTEST_MAIN(TestServerManager)
#include "test_server_manager.moc"
