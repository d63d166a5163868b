// The manager state against the Bridge Server stand-in and a fake launchctl, without a window: start-up,
// the refresh pass's intervals and guards, the language the server keeps and the refresh task's end.
#include "AwaitTask.h"
#include "HeldOperation.h"
#include "ManagerSettings.h"
#include "ManagerState.h"
#include "OperationLock.h"
#include "ServiceFixture.h"
#include "StandInProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A clock that stands still unless a test calls advance() or a sleep adds its length. The sleep
// finishes without suspending, so a pause costs no real time and the times a pass records can be
// compared for exact equality.
class FakeClock : public ManagerClock {
public:
    // Mutable on purpose: tests compare recorded times with this value directly.
    QDateTime current = QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return current; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token) override {
        // The stop token is unnamed and ignored here, so the full duration is added even when a
        // stop has been requested.
        current = current.addMSecs(duration.count());
        co_return;
    }
    // Ages what the state knows between two passes, without waiting.
    void advance(std::chrono::milliseconds by) { current = current.addMSecs(by.count()); }
};

// Real pauses, counted, so a test sees whether the refresh task is still asleep.
class CountingClock : public SystemClock {
public:
    // Pauses under way, not pauses so far: 1 while a sleep is pending and 0 again once it has
    // returned. The decrement follows the wait, so a 0 after a 1 proves that the sleep really came
    // back.
    int sleeping = 0;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token cancellation) override {
        ++sleeping;
        co_await SystemClock::sleep(duration, std::move(cancellation));
        --sleeping;
    }
};

// Makes the end of a sleep visible without awaiting it: the flag turns true only after the wait
// has returned. The clock and the flag are held as pointers and must outlive the coroutine; the
// duration and the token are its own copies.
QCoro::Task<void> sleepThenMark(SystemClock* clock, std::chrono::milliseconds duration,
                                std::stop_token cancellation, bool* done) {
    co_await clock->sleep(duration, std::move(cancellation));
    *done = true;
}

// Counts launchctl calls that start with "print ", the ones that ask for the service's state. The
// fake's list keeps growing during a test, so callers compare running totals: 1 after the first
// pass, 2 once it has been probed again.
int probesIn(const QStringList& calls) {
    return int(
        std::count_if(calls.cbegin(), calls.cend(), [](const QString& c) { return c.startsWith("print "); }));
}

} // namespace

// Every test gets a new server, fake launchctl, clock and state from init(), while the home, the
// bundle directory and the settings file last for the whole run. What a test leaves in the home is
// therefore still there for the next one.
class TestManagerState : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    // Copied into each environment, yet a language the state stores is read back through this
    // object, so the copies have to share one store.
    ManagerSettings settings;
    QTemporaryDir bundle;
    std::unique_ptr<StandInProcess> server;
    std::unique_ptr<FakeLaunchctl> launchctl;
    // Shared with the state, so that advancing it here moves the time the state reads.
    std::shared_ptr<FakeClock> clock;
    // Declared last and so destroyed first, before the server and the launchctl it talks to.
    std::unique_ptr<ManagerState> state;

    QString serverBase() const {
        return QStringLiteral("https://127.0.0.1:") + QString::number(server->httpsPort());
    }

    // Reads the server's port and the launchctl's path at the moment of the call, so both must
    // exist and the server must have been started. The first argument stands for the program's
    // name; options follow it.
    ManagerEnvironment environment(const QStringList& arguments = {"Kelvane"}) const {
        ManagerEnvironment made(home->layout());
        made.settings = settings;
        made.arguments = arguments;
        made.bundleDirectory = bundle.path();
        made.apiBaseUrl = serverBase();
        made.launchctl = launchctl->path();
        made.clock = clock;
        return made;
    }

    // Starts the state but not its refresh task, so no pass runs until a test asks for one. A
    // previous state would live on while the new one is constructed; callers that replace one
    // reset it first.
    void makeState(const QStringList& arguments = {"Kelvane"}) {
        state = std::make_unique<ManagerState>(environment(arguments));
        state->start();
    }

    // Returns a copy, so a value taken from it does not follow later passes.
    ManagerState::Snapshot now() const { return state->snapshot(); }
    // Runs one refresh pass to its end, including the event loop turns it needs, so the checks
    // after it see a finished result.
    void pass() { TestSupport::awaitTask(state->refresh()); }

private slots:
    // Lays out what outlasts the single tests: the settings file, the bundle's version and the
    // configured address.
    void initTestCase() {
        home = std::make_unique<TemporaryHome>();
        // The settings live in the temporary home and not in the user's own.
        settings = ManagerSettings(QDir(home->path()).filePath("Kelvane.ini"));
        QCoreApplication::setOrganizationName("audio.tolva.lumaro-bridge.manager.test");
        QCoreApplication::setApplicationName("Kelvane");
        // The state takes its version from this property list;
        // startsWithVersionLanguageAndNoRequest expects the same 9.8.7.
        writeFile(QDir(bundle.path()).filePath("Contents/Info.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>TolvaBridgeProductVersion</key><string>9.8.7</string></dict></plist>");
        // The address that reachablePassStoresTheDocument expects after its pass.
        writeFile(home->layout().configurationFile(), R"({"advertisedAddress": "192.168.1.20"})");
    }

    // The order matters: makeState() builds an environment from the server's port, the launchctl's
    // path and the clock, so all three come first.
    void init() {
        // Without this, the "en" stored by serverLanguageIsAdopted would decide the language of
        // the tests after it.
        settings.clear();
        server = std::make_unique<StandInProcess>(QStringList{}, home->layout().dataDirectory());
        QVERIFY(server->start());
        launchctl = std::make_unique<FakeLaunchctl>();
        launchctl->setState("running");
        clock = std::make_shared<FakeClock>();
        makeState();
    }

    void cleanup() {
        // The state goes while the server and launchctl it was given still exist.
        state.reset();
        server.reset();
        launchctl.reset();
    }

    // Starting alone neither probes the service nor fetches a document, so the status line can
    // only say that it is being checked.
    void startsWithVersionLanguageAndNoRequest() {
        QCOMPARE(now().version, QString("9.8.7"));
        QCOMPARE(now().language, QString("de"));
        QVERIFY(!now().lastSnapshot);
        QVERIFY(launchctl->calls().isEmpty());
        QCOMPARE(state->presentation().bridgeStatus.text, QString("● Status wird geprüft"));
    }

    // A language from the command line holds for this run alone: the state shows it, but the
    // settings still have none, so a later start without the option is not affected.
    void commandLineLanguageIsNotStored() {
        state.reset();
        makeState({"Kelvane", "--language", "en"});
        QCOMPARE(now().language, QString("en"));
        QCOMPARE(state->presentation().language, QString("en"));
        QVERIFY(!settings.hasLanguage());
    }

    void reachablePassStoresTheDocument() {
        pass();
        QVERIFY(now().reachable);
        QVERIFY(now().lastSnapshot);
        // The fake clock does not move during a pass, so the contact and the address check both
        // carry exactly the current time.
        QCOMPARE(now().lastBridgeContact, std::optional<QDateTime>(clock->current));
        QVERIFY(!now().refreshError);
        QCOMPARE(now().advertisedAddress, std::optional<QString>("192.168.1.20"));
        QCOMPARE(now().addressChecked, clock->current);
        QCOMPARE(now().serviceState, BridgeService::State::running);
        QCOMPARE(state->presentation().bridgeStatus.text, QString("● Läuft / erreichbar"));
        QCOMPARE(state->presentation().trayText, QString("Bridge Server läuft"));
    }

    // What a pass knows of the files is read from them, or kept only while their stamp vouches for it: a
    // change outside the manager is seen on the next pass, even a rewrite in place of the same size.
    void installationChangesAreSeenOnTheNextPass_data() {
        QTest::addColumn<QString>("fact");
        QTest::addColumn<bool>("settledBefore");
        // Four facts in two ages make eight rows. The age matters because a file written just now
        // may be changed again with almost the same time stamp, whereas one dated an hour back
        // gets a clearly different one.
        for (const char* fact : {"installed", "certificate", "autostart", "pinned"}) {
            QTest::addRow("%s, just written", fact) << QString::fromLatin1(fact) << false;
            QTest::addRow("%s, written long ago", fact) << QString::fromLatin1(fact) << true;
        }
    }
    // Puts the file into a known condition, lets two passes agree on the fact, then changes the
    // file behind the manager's back and expects the very next pass to show it. The clock is not
    // advanced, so no interval may delay the reading.
    void installationChangesAreSeenOnTheNextPass() {
        QFETCH(QString, fact);
        QFETCH(bool, settledBefore);
        const InstallationLayout& layout = home->layout();
        const QString path = fact == u"installed"     ? layout.agentTemplate()
                             : fact == u"certificate" ? layout.caCertificate()
                             : fact == u"autostart"   ? layout.autostartPropertyList()
                                                      : layout.configurationFile();
        // A QVariant lets one comparison serve the three yes/no facts and the address; a missing
        // pinned address reads as an empty string.
        const auto read = [&] {
            // The reference keeps the temporary snapshot alive to the end of the lambda, since it
            // is bound to a member of it.
            const InstallationFacts& facts = now().installation;
            return fact == u"installed"     ? QVariant(facts.installed)
                   : fact == u"certificate" ? QVariant(facts.hasCertificate)
                   : fact == u"autostart"   ? QVariant(facts.autostart)
                                            : QVariant(facts.pinnedIPv4.value_or(QString()));
        };
        const QByteArray pinnedBefore = R"({"advertisedAddress": "192.168.1.30"})";
        const QByteArray pinnedAfter = R"({"advertisedAddress": "192.168.1.31"})";
        const bool pinned = fact == u"pinned";
        const QByteArray original = pinned ? pinnedBefore : fileContent(path);
        // The folder may not exist yet; mkpath also succeeds when it does.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, original);
        if (settledBefore) {
            QFile file(path);
            // Qt sets a file's time only on an open file, and ReadWrite leaves the content as it
            // is.
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-3600);
            QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
        pass();
        const QVariant before = read();
        // The second pass meets an unchanged file and has to give the same answer, whether it
        // reads the file again or relies on what it kept.
        pass();
        QCOMPARE(read(), before);

        if (pinned) {
            // In place, so that only the times and the bytes tell the change.
            QFile file(path);
            // ReadWrite does not truncate, so the bytes are overwritten from the start of the same
            // file. Replacing the file would give other signs of a change.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(pinnedAfter), qint64(pinnedAfter.size()));
            // Closing flushes the buffered bytes; until then the pass could still read the old
            // address.
            file.close();
            pass();
            QCOMPARE(read(), QVariant(QStringLiteral("192.168.1.31")));
        } else {
            // Both directions are checked: the fact turns false with the file gone and true again
            // once it is back.
            QVERIFY(QFile::remove(path));
            pass();
            QCOMPARE(read(), QVariant(false));
            // An empty original is replaced by one byte, so that the file that comes back is not
            // an empty one.
            writeFile(path, original.isEmpty() ? QByteArray("x") : original);
            pass();
            QCOMPARE(read(), QVariant(true));
        }
    }

    // Intervals are measured in milliseconds: only time beyond the limit counts.
    void addressAndProbeIntervals_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("addressRead");
        QTest::addColumn<bool>("probed");
        // While the server answers, the address is due after more than 10 s and the probe after
        // more than 15 s. At exactly 10000 ms neither is due; at 15000 ms the address is, but the
        // probe is not.
        QTest::newRow("answering, 10.0 s") << true << 10000 << false << false;
        QTest::newRow("answering, 10.5 s") << true << 10500 << true << false;
        QTest::newRow("answering, 15.0 s") << true << 15000 << true << false;
        QTest::newRow("answering, 15.5 s") << true << 15500 << true << true;
        // While the server is down the probe is due after more than 4 s, and 4000 ms is still not
        // enough. The address stays unread in these rows, as 4.5 s is well short of its 10 s.
        QTest::newRow("down, 3.9 s") << false << 3900 << false << false;
        QTest::newRow("down, 4.0 s") << false << 4000 << false << false;
        QTest::newRow("down, 4.5 s") << false << 4500 << false << true;
    }
    // The first pass probes and reads the address, which sets both starting times. After the given
    // time a second pass shows which of the two was due again.
    void addressAndProbeIntervals() {
        QFETCH(bool, reachable);
        QFETCH(int, elapsedMs);
        QFETCH(bool, addressRead);
        QFETCH(bool, probed);
        if (!reachable) {
            server->terminate();
            // Waits until the process has gone, so that the pass cannot still get an answer from
            // it.
            QVERIFY(server->waitForExit());
        }
        pass();
        QCOMPARE(now().reachable, reachable);
        QCOMPARE(probesIn(launchctl->calls()), 1);
        const QDateTime firstCheck = now().addressChecked;

        clock->advance(std::chrono::milliseconds(elapsedMs));
        pass();
        QCOMPARE(now().reachable, reachable);
        // Time moves only through advance(), so the stamp is either the present moment, when the
        // address was read again, or that of the first pass.
        QCOMPARE(now().addressChecked, addressRead ? clock->current : firstCheck);
        // The total includes the first pass's probe, so 2 means that the second pass probed too.
        QCOMPARE(probesIn(launchctl->calls()), probed ? 2 : 1);
    }

    // Follows the probes along one timeline: the first pass probes, the failure 1 s later probes
    // at once although no interval has run out, 3 s after that is too soon, and 5 s after it is
    // due again.
    void firstFailureAfterSuccessProbesAtOnce() {
        pass();
        // Copies from before the failure, to show that a failed pass keeps the last document and
        // the time of the last contact.
        const std::optional<InspectorSnapshot> kept = now().lastSnapshot;
        const std::optional<QDateTime> contact = now().lastBridgeContact;
        QCOMPARE(probesIn(launchctl->calls()), 1);

        server->terminate();
        QVERIFY(server->waitForExit());
        clock->advance(1s);
        pass();
        QVERIFY(!now().reachable);
        QVERIFY(now().refreshError);
        QVERIFY(!now().refreshError->isEmpty());
        QCOMPARE(probesIn(launchctl->calls()), 2);
        QCOMPARE(now().lastSnapshot, kept);
        QCOMPARE(now().lastBridgeContact, contact);
        // The service still counts as running but the server does not answer, so the status is
        // neither running nor stopped.
        QCOMPARE(state->presentation().bridgeStatus.text, QString("● Status unbestätigt"));
        QCOMPARE(state->presentation().trayText, QString("● Status unbestätigt"));

        // Now 3 s after the second probe, within the 4 s that hold while the server is down.
        clock->advance(3s);
        pass();
        QCOMPARE(probesIn(launchctl->calls()), 2);
        // Together 5 s since the second probe, so the third one is due.
        clock->advance(2s);
        pass();
        QCOMPARE(probesIn(launchctl->calls()), 3);

        // The state learns of this only by probing, so the clock has to pass the 4 s limit once
        // more before the text can change.
        launchctl->setState("stopped");
        clock->advance(5s);
        pass();
        QCOMPARE(state->presentation().bridgeStatus.text, QString("○ Beendet"));
    }

    // The pass starts first and is waiting for its answer when the operation begins. It must then
    // end without storing the document or probing, and without clearing the operation's busy flag.
    void passOvertakenByAnOperationChangesNothing() {
        QCoro::Task<void> running = state->refresh();
        // Begun before the pass is awaited; the other way round the pass would finish undisturbed
        // and store its document.
        HeldOperation held(*state);
        TestSupport::awaitTask(std::move(running));
        QVERIFY(now().busy);
        QVERIFY(!now().refreshing);
        QVERIFY(!now().lastSnapshot);
        QVERIFY(!now().reachable);
        QVERIFY(launchctl->calls().isEmpty());
        // The operation is held until its outcome is asked for, which is why the state was still
        // busy above and is free below.
        QCOMPARE(held.outcome(), Outcome::done());
        QVERIFY(!now().busy && !now().refreshing);
    }

    void noPassWhileBusyOrModal_data() {
        QTest::addColumn<bool>("busy");
        QTest::newRow("busy") << true;
        QTest::newRow("modal") << false;
    }
    void noPassWhileBusyOrModal() {
        QFETCH(bool, busy);
        // A failed check inside the lambda leaves only the lambda, but the test is still recorded
        // as failed.
        const auto tryAPass = [&] {
            pass();
            QVERIFY(!now().lastSnapshot);
            QVERIFY(!now().refreshing);
            QVERIFY(launchctl->calls().isEmpty());
        };
        if (busy) {
            HeldOperation held(*state);
            QVERIFY(now().busy);
            tryAPass();
            QCOMPARE(held.outcome(), Outcome::done());
        } else {
            // The flag holds just while the callback runs, so the attempt has to be made inside
            // it.
            state->whileModal([&] {
                QVERIFY(now().modal);
                tryAPass();
            });
            QVERIFY(!now().modal);
        }
    }

    void serverLanguageIsAdopted() {
        // Set through a separate client, so the state can learn of it only from the server's
        // answer to its pass.
        TestSupport::awaitTask(BridgeAPI(home->layout().caCertificate(), serverBase()).setLanguage("en"));
        int changes = 0;
        connect(state.get(), &ManagerState::changed, this, [&changes] { ++changes; });
        pass();
        QCOMPARE(now().language, QString("en"));
        QCOMPARE(settings.language().value_or(QString()), QString("en"));
        // A lower bound: how many signals one pass sends is left open.
        QVERIFY(changes >= 1);
        const Presentation shown = state->presentation();
        QCOMPARE(shown.language, QString("en"));
        QCOMPARE(shown.bridgeStatus.text, QString("● Running / reachable"));
    }

    // A dialog refuses Quit. An operation that may be interrupted is cancelled, one that may not is awaited;
    // a line says which, and the manager quits once the operation has ended.
    void quitWhileBusyOrModal_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        // This row returns before the line and the kind are compared, so the empty text and -1 are
        // mere fillers.
        QTest::newRow("dialog open") << "dialog"
                                     << "" << -1;
        QTest::newRow("operation waiting")
            << "cancelled"
            << "Aktion wird abgebrochen, der Manager wird beendet …" << int(Outcome::Kind::failed);
        QTest::newRow("operation that ends well all the same")
            << "ends anyway"
            << "Aktion wird abgebrochen, der Manager wird beendet …" << int(Outcome::Kind::done);
        QTest::newRow("operation that must finish")
            << "awaited"
            << "Der Manager wird beendet, sobald diese Aktion abgeschlossen ist …"
            << int(Outcome::Kind::done);
    }
    // Rebuilds the state with a quit callback that counts its calls, then checks that a quit
    // request leads to one call and one signal, at the right moment for each kind of obstacle.
    void quitWhileBusyOrModal() {
        QFETCH(QString, running);
        QFETCH(QString, line);
        QFETCH(int, kind);
        int quitCalls = 0;
        state.reset();
        ManagerEnvironment counted = environment();
        counted.quit = [&quitCalls] { ++quitCalls; };
        state = std::make_unique<ManagerState>(counted);
        state->start();
        QSignalSpy quitting(state.get(), &ManagerState::quitting);
        if (running == "dialog") {
            // A request made during the dialog is dropped, not kept for later: the count is still
            // 0 once the dialog has closed, and it takes a second request to quit.
            state->whileModal([&] {
                QVERIFY(!state->applicationShouldTerminate());
                state->requestQuit();
            });
            QCOMPARE(quitCalls, 0);
            QVERIFY(state->applicationShouldTerminate());
            state->requestQuit();
            QCOMPARE(quitCalls, 1);
            QCOMPARE(quitting.count(), 1);
            return;
        }
        // "awaited" may not be interrupted by quitting. The other two may, but only "cancelled"
        // heeds it; "ends anyway" carries on and ends with done.
        HeldOperation held(
            *state,
            running == "awaited" ? ManagerState::Interruption::never : ManagerState::Interruption::byQuit,
            running == "cancelled" ? HeldOperation::Cancel::heeded : HeldOperation::Cancel::ignored);
        QVERIFY(!state->applicationShouldTerminate());
        QString shown;
        // Keeps the first feedback, because the cancelled operation soon replaces it with its
        // closing text. Connected before the request, since the line may appear while
        // requestQuit() is still running.
        connect(state.get(), &ManagerState::changed, this, [&] {
            if (shown.isEmpty() && now().feedback)
                shown = now().feedback->text;
        });
        state->requestQuit();
        QCOMPARE(shown, line);
        // The cancelled wait may end at once; the others run on until they are let go.
        if (running != "cancelled")
            QCOMPARE(quitCalls, 0);
        // A cancelled operation ends by itself and is only waited for; the others must be let go
        // by outcome() first.
        const Outcome outcome = running == "cancelled" ? held.awaitEnd() : held.outcome();
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.cancelled, running == "cancelled");
        if (running == "cancelled")
            QCOMPARE(now().feedback->text, QString("Aktion wurde abgebrochen, der Manager wird beendet."));
        // Whichever way the operation ended, the manager quits once and not a second time.
        QCOMPARE(quitCalls, 1);
        QCOMPARE(quitting.count(), 1);
    }

    // A hold of another process refuses every operation and disables the controls from the next pass on; a
    // holder that is killed leaves the lock free.
    void operationLockHeldByAnotherProcess() {
        const QString path = home->layout().operationLock();
        QProcess holder;
        // The shell's descriptor 9 carries the lock into the sleep, so one process holds it.
        holder.start("/bin/sh",
                     {"-c", "exec 9>>\"$1\" && /usr/bin/flock 9 && echo held && exec sleep 600", "sh", path});
        // Also stops waiting when the holder has ended, so a shell that fails shows up in the
        // comparison below at once and not after 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 30000);
        QCOMPARE(holder.readLine(), QByteArray("held\n"));
        QVERIFY(OperationLock::heldElsewhere(path));
        QVERIFY(!OperationLock::tryTake(path));

        pass();
        QVERIFY(now().operationElsewhere);
        QVERIFY(!state->presentation().controls.enabled.value(Action::close));
        QVERIFY(!state->presentation().controls.languageButtons);
        // The change count is compared after the refusal, to show that a refused operation
        // publishes nothing.
        const int change = now().change;
        HeldOperation refused(*state);
        // The operation has already been turned away, so there is nothing to let go; awaitEnd()
        // just collects the refusal.
        QCOMPARE(refused.awaitEnd(), Outcome::refused(Outcome::Refusal::elsewhere));
        QCOMPARE(now().change, change);
        QVERIFY(!now().busy);

        // The system closes the killed process's descriptors, and the lock goes with the last of
        // them.
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        QVERIFY(!OperationLock::heldElsewhere(path));
        clock->advance(5s);
        pass();
        QVERIFY(!now().operationElsewhere);
        QVERIFY(state->presentation().controls.enabled.value(Action::close));
        HeldOperation runs(*state);
        QVERIFY(now().busy);
        QCOMPARE(runs.outcome(), Outcome::done());
    }

    // A state that goes ends its operation's waits, lets go of the lock and changes nothing on the way.
    void destroyingTheStateEndsItsOperation() {
        // Outlives the state it was started on; after the reset it is asked only how its operation
        // ended.
        HeldOperation held(*state);
        // Shows that the lock was really taken, without which finding it free at the end would
        // prove nothing.
        QVERIFY(OperationLock::heldElsewhere(home->layout().operationLock()));
        state.reset();
        QCOMPARE(held.awaitEnd().kind, Outcome::Kind::failed);
        QVERIFY(!OperationLock::heldElsewhere(home->layout().operationLock()));
        QVERIFY(launchctl->calls().isEmpty());
    }

    // The lock's file keeps when a holder last let go; a holder that ends without letting go leaves no time.
    void operationLockRecordsItsRelease() {
        QTemporaryDir folder;
        // The "data" folder does not exist yet: asking for the last release must cope with that,
        // and taking the lock must still succeed.
        const QString path = folder.filePath("data/manager-operation.lock");
        QCOMPARE(OperationLock::lastReleased(path), std::optional<QDateTime>());
        std::optional<OperationLock> first = OperationLock::tryTake(path);
        QVERIFY(first);
        QVERIFY(OperationLock::heldElsewhere(path));
        // The lock also shuts out a second taker in the same process.
        QVERIFY(!OperationLock::tryTake(path));
        // Taken but not yet released, so there is still no time to report.
        QCOMPARE(OperationLock::lastReleased(path), std::optional<QDateTime>());
        const QDateTime before = QDateTime::currentDateTimeUtc();
        first.reset();
        const std::optional<QDateTime> released = OperationLock::lastReleased(path);
        QVERIFY(released);
        // Allows for 1 ms of difference: with a start at 12:00:00.500, a recorded 12:00:00.499
        // still passes.
        QVERIFY(*released >= before.addMSecs(-1));
        QVERIFY(*released <= QDateTime::currentDateTimeUtc());
        QVERIFY(!OperationLock::heldElsewhere(path));
        QVERIFY(OperationLock::tryTake(path));
    }

    // Quitting or destroying the state wakes the refresh task's pause, and the task ends there.
    void endingTheStateWakesTheRefreshPause_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("quit") << true;
        QTest::newRow("state destroyed") << false;
    }
    void endingTheStateWakesTheRefreshPause() {
        QFETCH(bool, quit);
        state.reset();
        // Shared with the test, so that the counter can still be read after the state has been
        // destroyed. The fake clock would not do, as its sleep ends at once and leaves no pause to
        // wake.
        auto counting = std::make_shared<CountingClock>();
        ManagerEnvironment real = environment();
        real.clock = counting;
        bool quitCalled = false;
        real.quit = [&quitCalled] { quitCalled = true; };
        state = std::make_unique<ManagerState>(real);
        state->start();
        state->startRefreshing();
        // A count of 1 means that the first pass is over and the task is in its pause, hence the
        // stored document below.
        QTRY_COMPARE_WITH_TIMEOUT(counting->sleeping, 1, 30000);
        QVERIFY(now().lastSnapshot);

        if (quit) {
            state->requestQuit();
            QVERIFY(quitCalled);
        } else {
            state.reset();
        }
        // Before any further turn of the event loop: the pause has ended and no new pass has begun.
        QCOMPARE(counting->sleeping, 0);
        // In the second row the state is gone and has nothing left to ask.
        if (state)
            QVERIFY(!now().refreshing);
    }

    void systemClockSleep_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("runs out") << "none" << 50;
        // Ten minutes, far above the 60 s allowed at the end of the test, so these rows pass only
        // if the stop cuts the sleep short.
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
        // The coroutine runs at once up to its first real wait, so a stop requested beforehand
        // leaves it finished when this call returns.
        QCoro::Task<void> task =
            sleepThenMark(&clock, std::chrono::milliseconds(durationMs), source.get_token(), &done);
        if (stop == "before") {
            QVERIFY(done);
        } else if (stop == "during") {
            QVERIFY(!done);
            // Done is checked with no event loop turn in between: the stop has to wake the sleeper
            // within request_stop() itself.
            source.request_stop();
            QVERIFY(done);
        } else if (stop == "thread") {
            // The thread is joined before `source` is touched again. Here the sleeper may need
            // this thread's event loop to finish, so the test waits for it instead of checking at
            // once.
            std::thread([&source] { source.request_stop(); }).join();
            QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
            // Not a moment early: without a stop the sleep lasts at least the full 50 ms.
            QVERIFY(elapsed.elapsed() >= durationMs);
        }
        QVERIFY(elapsed.elapsed() < 60000);
    }
};

// Provides an application object, and with it an event loop, but no graphical interface.
QTEST_GUILESS_MAIN(TestManagerState)
#include "test_manager_state.moc"
