// What the manager tells the desktop: the rules pass by pass, and the notifier on a real state, delivering
// to a stand-in of the freedesktop notification service on a private session bus.
#include "../managerstate/StateFixture.h"
#include "Notifications.h"
#include "Notifier.h"
#include "NotifyRules.h"
#include "OperationLock.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// org.freedesktop.Notifications as a desktop offers it; it records every Notify.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One recorded Notify call, holding just the arguments the tests compare; the replaced id, the
    // icon, the hints and the timeout are dropped.
    struct Shown {
        QString application;
        QString summary;
        QString body;
        QStringList actions;
    };
    // Calls in order of arrival, markers included. delivered() and init() empty it, which also
    // makes the ids returned by Notify start over.
    QList<Shown> shown;
    // What GetCapabilities answers. A test that changes this must build a new notifier afterwards,
    // and init() puts the two defaults back.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& application, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        shown.append(Shown{application, summary, body, actions});
        // The id follows from the list size after the append, so the first call after a clear gets
        // 1 + 100 = 101. activatingOpensTheWindow counts on that number.
        return uint(shown.size()) + 100;
    }
    void CloseNotification(uint) {}

signals:
    // The object is registered with ExportAllSignals, so emitting this in C++ sends the signal
    // over the bus to the client connection.
    void ActionInvoked(uint id, const QString& action);
};

namespace {

// A pass as letters: B/b the Bridge Server up or down; H/h/? HQPlayer connected, lost or not known; N/n/0 the
// inspector normal, not normal or off; "c" an operation of the manager's own since the last pass; "+N" N more
// seconds before it than the usual two.
NotificationFacts factsOf(const QString& token, QDateTime& time) {
    // indexOf gives -1 without a plus sign, and then just the two seconds are added. "b?0+60"
    // lands 62 seconds after the token before it.
    const qsizetype plus = token.indexOf(u'+');
    // The time is the caller's variable and moves on with each token, so the tokens of a row form
    // one timeline.
    time = time.addSecs(2 + (plus >= 0 ? token.mid(plus + 1).toInt() : 0));
    NotificationFacts facts;
    facts.time = time;
    facts.bridgeUp = token.contains(u'B');
    facts.bridgeLine = QStringLiteral("line");
    // With "?" neither letter matches and the optional stays empty, which means not known and is
    // different from false.
    if (token.contains(u'H') || token.contains(u'h'))
        facts.hqPlayerConnected = token.contains(u'H');
    // Likewise "0" leaves the optional empty: an inspector that is off is neither normal nor
    // abnormal.
    if (token.contains(u'N') || token.contains(u'n'))
        facts.inspectorNormal = token.contains(u'N');
    facts.caused = token.contains(u'c');
    return facts;
}

// The names are those used in the "told" column of rulesFollowThePasses_data. inspectorBack leaves
// the switch and takes the final return, so a kind added to the enum without a case here would
// also read "inspectorBack".
QString kindName(NotificationKind kind) {
    switch (kind) {
    case NotificationKind::bridgeLost:
        return QStringLiteral("bridgeLost");
    case NotificationKind::bridgeBack:
        return QStringLiteral("bridgeBack");
    case NotificationKind::hqPlayerLost:
        return QStringLiteral("hqPlayerLost");
    case NotificationKind::hqPlayerBack:
        return QStringLiteral("hqPlayerBack");
    case NotificationKind::inspectorLeft:
        return QStringLiteral("inspectorLeft");
    case NotificationKind::inspectorBack:
        break;
    }
    return QStringLiteral("inspectorBack");
}

// The summary that tells the tests' own notification from the notifier's. delivered() waits for it
// and filters it out.
const QString marker = QStringLiteral("marker");

} // namespace

class TestNotifications : public QObject, StateFixture {
    Q_OBJECT

    QProcess daemon;
    // The private bus's address as the daemon printed it; every connection in this test is opened
    // with it except the one meant to fail.
    QString address;
    NotificationService service;
    // Built on *state, so it has to be gone before tearDownState() runs; cleanup() keeps that
    // order.
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<Notifications> markerSender;

    // Looks the connection up by name, so it works only after initTestCase() has opened "client"
    // and until cleanupTestCase() closes it.
    QDBusConnection clientBus() { return QDBusConnection(QStringLiteral("client")); }

    // The cast relies on the fixture giving the state a ManualClock. With another clock it would
    // yield null and the dereference would be invalid.
    ManualClock& clock() { return *dynamic_cast<ManualClock*>(state->clock().get()); }

    // A pass two seconds after the last, as the refresh task makes them.
    void step() {
        // The clock moves first, so the pass already sees the new time. Two passes with the same
        // time would not resemble the manager's rhythm.
        clock().current = clock().current.addSecs(2);
        pass();
    }

    // A notification sent after the passes on the same connection: a new sender asks for the capabilities
    // first, as the notifier's did, so the marker reaches the service after everything decided so far.
    void sendMarker() {
        // Replacing the sender each time is what makes the marker ask for the capabilities again.
        // A sender kept from an earlier call could have that answer already, and its marker could
        // then overtake a waiting notification.
        markerSender = busNotifications(QStringLiteral("test"), clientBus());
        markerSender->show(marker, QString());
    }

    // The summaries shown, once everything decided so far has reached the service.
    QStringList delivered() {
        sendMarker();
        // Waiting for the marker to be last avoids a fixed delay and also works when nothing was
        // told. On a timeout the returned text makes the caller's comparison fail with a readable
        // reason.
        if (!QTest::qWaitFor(
                [this] { return !service.shown.isEmpty() && service.shown.last().summary == marker; }, 20000))
            return {QStringLiteral("(the stand-in got no marker)")};
        QStringList summaries;
        for (const NotificationService::Shown& shown : service.shown)
            if (shown.summary != marker)
                summaries << shown.summary;
        // Emptied so that a second call in the same test returns only what came after the first.
        service.shown.clear();
        return summaries;
    }

    void makeNotifier() {
        notifier = std::make_unique<Notifier>(*state, settings,
                                              busNotifications("Tolva Audio Lumaro Bridge", clientBus()),
                                              ownOperations(*state));
        // The first pass is the starting point the rules compare with; a change served before it
        // would count as found at the start and stay untold.
        step();
    }

    static QByteArray managerViewWith(const std::function<void(QJsonObject&)>& change) {
        return managerView("de", 1, change);
    }
    // Replaces the top-level status code in an otherwise healthy view, so nothing but the
    // inspector differs from the normal answer.
    static QByteArray inspectorStatus(const QByteArray& status) {
        QJsonObject document = QJsonDocument::fromJson(managerView()).object();
        document["status"] = QString::fromLatin1(status);
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    }
    // Sets the answer for the passes that follow. Nothing is noticed until the next step().
    void serveManagerView(const QByteArray& body, int status = 200) {
        server->setReply("/api/connection-inspector?manager=1", Reply{status, body, {}, 0, false});
    }

private slots:
    void initTestCase() {
        setUpHome("audio.tolva.lumaro-bridge.manager.notifications-test");
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        QVERIFY2(daemon.waitForStarted(20000), "dbus-daemon is needed (scripts/bootstrap.sh installs it)");
        // The daemon prints its address as one line once it listens, so a complete line means that
        // clients can connect.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 20000);
        address = QString::fromUtf8(daemon.readLine().trimmed());
        // Client and service use separate named connections, so calls and signals really travel
        // through the daemon.
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("client")).isConnected());
        QDBusConnection own = QDBusConnection::connectToBus(address, QStringLiteral("service"));
        // The object is registered before the service name, so whoever sees the name on the bus
        // finds the object answering.
        QVERIFY(own.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(own.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void cleanupTestCase() {
        // The sender goes before the connection it was made with is closed.
        markerSender.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        daemon.kill();
        daemon.waitForFinished();
    }
    void init() {
        setUpState();
        service.shown.clear();
        // Restored before makeNotifier(), because a sender asks for the capabilities before its
        // first delivery; a "body-markup" left by an earlier test would change the body text.
        service.capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
        makeNotifier();
    }
    void cleanup() {
        // The reverse of init(): the notifier was built on the state and therefore goes first.
        notifier.reset();
        tearDownState();
    }

    void rulesFollowThePasses_data() {
        QTest::addColumn<QString>("passes");
        QTest::addColumn<QString>("told");
        QTest::newRow("steady") << "BHN BHN BHN"
                                << "- - -";
        // Down from the first pass on: no loss is told, and so the return at the third pass is not
        // told either.
        QTest::newRow("what the start finds is no change") << "b?0 b?0 BHN"
                                                           << "- - -";
        // The first down pass only raises the suspicion, the second confirms and tells it, the
        // third adds nothing. The return needs no confirming pass.
        QTest::newRow("server lost and back") << "BHN b?0 b?0 b?0 BHN"
                                              << "- - bridgeLost - bridgeBack";
        // A single down pass is never confirmed, so neither the loss nor the return is told.
        QTest::newRow("loss shorter than a pass") << "BHN b?0 BHN BHN"
                                                  << "- - - -";
        // The cause is seen only on the first down pass, yet it also covers the confirming pass,
        // where the token has no "c".
        QTest::newRow("caused stop") << "BHN b?0c b?0 BHN"
                                     << "- - - -";
        // Here the cause shows up one pass late and still silences the loss, so it counts on
        // either of the two passes.
        QTest::newRow("caused on the confirming pass") << "BHN b?0 b?0c BHN"
                                                       << "- - - -";
        // The passes fall at 2, 4, 6 and so on. The loss is told at 6 and the return at 8; the
        // second loss is confirmed at 12, just 6 seconds after the first was told, and stays
        // silent together with its return.
        QTest::newRow("flapping within a minute") << "BHN b?0 b?0 BHN b?0 b?0 BHN"
                                                  << "- - bridgeLost bridgeBack - - -";
        // The fifth pass falls at 8 + 62 = 70 and the confirming one at 72. That is 66 seconds
        // after the loss told at 6, so both the loss and the return are told again.
        QTest::newRow("flapping a minute apart") << "BHN b?0 b?0 BHN b?0+60 b?0 BHN"
                                                 << "- - bridgeLost bridgeBack - bridgeLost bridgeBack";
        QTest::newRow("HQPlayer lost and back") << "BHN BhN BhN BHN"
                                                << "- - hqPlayerLost hqPlayerBack";
        // An unknown connection does not count as lost, however many passes it lasts, and the
        // connected pass after it is no return.
        QTest::newRow("HQPlayer unknown holds") << "BHN B?N B?N BHN"
                                                << "- - - -";
        // The server's loss and return are told as usual, while the player, not connected since
        // the first pass, comes back in the same last pass without a word.
        QTest::newRow("HQPlayer lost at the start: its return is no news") << "BhN b?0 b?0 BHN"
                                                                           << "- - bridgeLost bridgeBack";
        QTest::newRow("inspector leaves and returns") << "BHN BHn BHn BHN"
                                                      << "- - inspectorLeft inspectorBack";
        // Switching inspection off drops the told departure, so the normal status two passes later
        // is not announced as a return.
        QTest::newRow("inspection off forgets") << "BHN BHn BHn BH0 BHN"
                                                << "- - inspectorLeft - -";
        QTest::newRow("caused stop says nothing of recovery") << "BHN b?0c b?0 BHN BHN"
                                                              << "- - - - -";
    }
    void rulesFollowThePasses() {
        QFETCH(QString, passes);
        QFETCH(QString, told);
        // One object serves the whole row, since the rules remember earlier passes; a new one per
        // token would see nothing but starts.
        NotificationRules rules;
        QDateTime time(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC);
        QStringList seen;
        for (const QString& token : passes.split(u' ')) {
            QStringList kinds;
            for (const Notification& notification : rules.next(factsOf(token, time)))
                kinds << kindName(notification.kind);
            // Each pass gives one word, "-" for silence or the kinds joined by commas, so the
            // result lines up with the "passes" column token by token.
            seen << (kinds.isEmpty() ? QStringLiteral("-") : kinds.join(u','));
        }
        QCOMPARE(seen.join(u' '), told);
    }

    // The facts come from the status lines' own states.
    void factsFromTheState_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("hqpColour");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("expected"); // HQPlayer, inspector: 1, 0 or ?
        QTest::newRow("connected, normal")
            << true << int(ColourRole::green) << QByteArray("NORMAL") << true << "11";
        QTest::newRow("not connected")
            << true << int(ColourRole::red) << QByteArray("NORMAL") << true << "01";
        // Orange stands between the two known colours: it gives an empty optional rather than a
        // lost connection.
        QTest::newRow("unconfirmed") << true << int(ColourRole::orange) << QByteArray("NORMAL") << true
                                     << "?1";
        QTest::newRow("connect failed")
            << true << int(ColourRole::green) << QByteArray("CONNECT_FAILED") << true << "10";
        // A status code the manager does not know must not raise an alarm, so it counts as normal.
        QTest::newRow("unknown code reads normal")
            << true << int(ColourRole::green) << QByteArray("SOMETHING") << true << "11";
        QTest::newRow("inspection off")
            << true << int(ColourRole::green) << QByteArray("OFF") << false << "1?";
        // Red and enabled would read as "0" and a known inspector on a reachable server. Without
        // the server both facts are unknown, so its loss does not bring two more notifications
        // along.
        QTest::newRow("server unreachable")
            << false << int(ColourRole::red) << QByteArray("OFF") << true << "??";
    }
    void factsFromTheState() {
        QFETCH(bool, reachable);
        QFETCH(int, hqpColour);
        QFETCH(QByteArray, status);
        QFETCH(bool, enabled);
        QFETCH(QString, expected);
        Presentation shown;
        // The colour of the status line alone varies between the rows; the dot stays the same.
        shown.hqpStatus = StyledText{QStringLiteral("●"), ColourRole(hqpColour)};
        // Starts from a complete decoded view and changes just the two fields under test.
        InspectorSnapshot snapshot = decodeInspectorSnapshot(managerViewDocument);
        snapshot.status = QString::fromLatin1(status);
        snapshot.enabled = enabled;
        const NotificationFacts facts =
            notificationFacts(shown, snapshot, reachable, QDateTime::currentDateTimeUtc());
        const auto letter = [](const std::optional<bool>& value) {
            return value ? QString::number(int(*value)) : QStringLiteral("?");
        };
        QCOMPARE(letter(facts.hqPlayerConnected) + letter(facts.inspectorNormal), expected);
        QCOMPARE(facts.bridgeUp, reachable);
    }

    void eachUnexpectedChangeIsTold_data() {
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lost");
        QTest::addColumn<QString>("back");
        QTest::newRow("Bridge Server")
            << QByteArray(R"({"error":"down"})") << 503 << "Bridge Server nicht mehr erreichbar"
            << "Bridge Server wieder erreichbar";
        QTest::newRow("HQPlayer") << managerViewWith([](QJsonObject& manager) {
            QJsonObject runtime = manager["runtime"].toObject();
            runtime["healthConnected"] = false;
            manager["runtime"] = runtime;
        }) << 200 << "HQPlayer-Verbindung verloren"
                                  << "HQPlayer wieder verbunden";
        QTest::newRow("Connection Inspector")
            << inspectorStatus("CONNECT_FAILED") << 200 << "Connection Inspector: Status nicht mehr normal"
            << "Connection Inspector: Status wieder normal";
    }
    void eachUnexpectedChangeIsTold() {
        QFETCH(QByteArray, broken);
        QFETCH(int, status);
        QFETCH(QString, lost);
        QFETCH(QString, back);
        serveManagerView(broken, status);
        // The first pass sees the change, the second confirms and tells it, and the third shows
        // that a lasting loss is not told again.
        step();
        step();
        step();
        serveManagerView(managerView());
        // The first pass tells the return; the second must add nothing.
        step();
        step();
        // The exact list also proves that one broken part brings no notification about the other
        // two.
        QCOMPARE(delivered(), QStringList({lost, back}));
    }

    void notificationCarriesTextAndDefaultAction() {
        serveManagerView(managerViewWith([](QJsonObject& manager) {
            QJsonObject runtime = manager["runtime"].toObject();
            runtime["healthConnected"] = false;
            manager["runtime"] = runtime;
        }));
        step();
        step();
        // delivered() would reduce the records to their summaries, so this test sends the marker
        // itself and reads the full record.
        sendMarker();
        QTRY_VERIFY_WITH_TIMEOUT(service.shown.size() == 2, 20000);
        const NotificationService::Shown& shown = service.shown.first();
        QCOMPARE(shown.application, QString("Tolva Audio Lumaro Bridge"));
        QCOMPARE(shown.summary, QString("HQPlayer-Verbindung verloren"));
        QCOMPARE(shown.body, QString("HQPlayer Desktop · ● Nicht verbunden"));
        // The actions are a flat list of key and label in turn, so two entries mean one action.
        // "default" is the key a desktop reports when the notification itself is clicked.
        QCOMPARE(shown.actions.value(0), QString("default"));
        QCOMPARE(shown.actions.size(), 2);
    }

    // Where the service reads markup, outside text in the body is escaped so that it shows as written.
    void outsideTextStaysPlain() {
        // Added before a new notifier is built, because the one from init() belongs to a service
        // without markup.
        service.capabilities << QStringLiteral("body-markup");
        notifier.reset();
        makeNotifier();
        serveManagerView(managerViewWith([](QJsonObject& manager) {
            QJsonObject runtime = manager["runtime"].toObject();
            runtime["name"] = "<b>Desk & Co</b>";
            runtime["healthConnected"] = false;
            manager["runtime"] = runtime;
        }));
        step();
        step();
        sendMarker();
        QTRY_VERIFY_WITH_TIMEOUT(service.shown.size() == 2, 20000);
        // "<b>Desk & Co</b>" has to arrive as "&lt;b&gt;Desk &amp; Co&lt;/b&gt;". Only the start
        // is compared, since the status text follows the name.
        QVERIFY2(service.shown.first().body.startsWith("&lt;b&gt;Desk &amp; Co&lt;/b&gt;"),
                 qPrintable(service.shown.first().body));
    }

    void activatingOpensTheWindow() {
        serveManagerView(R"({"error":"down"})", 503);
        step();
        step();
        QSignalSpy activated(notifier.get(), &Notifier::activated);
        // Also waits until the notification has its id. It was the first one recorded, so it is
        // 101, and the marker got 102.
        QCOMPARE(delivered(), QStringList{"Bridge Server nicht mehr erreichbar"});
        // Another program's notification, or another action of ours, opens nothing.
        emit service.ActionInvoked(999, QStringLiteral("default"));
        emit service.ActionInvoked(101, QStringLiteral("other"));
        emit service.ActionInvoked(101, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 20000);
    }

    // The manager's own Stop: the server goes, and nobody is told, also not when it comes back.
    void causedStopIsNotTold() {
        launchctl->setState("running");
        server->setReply("/api/stop", Reply{200, "{}", {}, 0, false});
        // The view fails from here on, but no pass is made until the operation runs, so the
        // notifier has not seen the loss yet.
        serveManagerView(R"({"error":""})", 503);
        QCoro::Task<Outcome> stopping = actions->perform(Action::stop);
        // The operation is left running until its stop request has arrived. Only then does
        // launchctl report "stopped", in the order a real stop would have.
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/api/stop").size() == 1, 30000);
        launchctl->setState("stopped");
        QCOMPARE(TestSupport::awaitTask(std::move(stopping)).kind, Outcome::Kind::done);
        // No step() has run since the stop began, so the operation itself brought the state up to
        // date.
        QVERIFY(!now().reachable);
        step();
        step();
        // The server comes back without any operation in progress. The loss was not told, so the
        // return must stay silent too.
        serveManagerView(managerView());
        launchctl->setState("running");
        step();
        step();
        QVERIFY(now().reachable);
        QCOMPARE(delivered(), QStringList());
    }

    // Another program's operation (another window, kelvanectl) counts as caused while it holds the lock at
    // a pass, and at the first pass after it let go; after that, nothing it did counts.
    void anotherProgramsOperationCountsAsCaused_data() {
        QTest::addColumn<QString>("elsewhere");
        QTest::addColumn<QString>("caused"); // one letter for each of the passes that follow
        QTest::newRow("nothing") << ""
                                 << "00";
        QTest::newRow("holds the lock through the passes") << "held"
                                                           << "11";
        // The release counts at the first pass after it and is used up there, which gives "10".
        QTest::newRow("let go between two passes") << "released"
                                                   << "10";
        // The second release comes after the first pass has counted the first one, so the second
        // pass has a cause of its own.
        QTest::newRow("let go twice, a pass between") << "released twice"
                                                      << "11";
    }
    void anotherProgramsOperationCountsAsCaused() {
        QFETCH(QString, elsewhere);
        QFETCH(QString, caused);
        const QString lock = state->service().layout().operationLock();
        // Earlier tests' operations are no part of this one.
        QFile::remove(lock);
        // The returned function keeps what it has seen between calls, so it is made once and asked
        // once per pass.
        std::function<bool()> byAnOperation = causedByAnOperation(*state);
        step();
        QVERIFY(!byAnOperation());
        std::optional<OperationLock> other;
        if (!elsewhere.isEmpty()) {
            // Taken directly through OperationLock and not through the manager's actions, which is
            // how an operation elsewhere looks to the state.
            other = OperationLock::tryTake(lock);
            QVERIFY(other);
        }
        // The release time is kept to the millisecond; a pass within the same one would count it twice.
        const auto release = [&] {
            // Destroying the lock object lets go of the lock; after that the time of release can
            // be read. The wait below uses the system clock, not the fixture's ManualClock.
            other.reset();
            const std::optional<QDateTime> released = OperationLock::lastReleased(lock);
            QVERIFY(released);
            QTRY_VERIFY(QDateTime::currentDateTimeUtc() > *released);
        };
        if (elsewhere.startsWith(u"released"))
            release();
        QString seen;
        for (int i = 0; i < caused.size(); ++i) {
            step();
            seen += byAnOperation() ? u'1' : u'0';
            // Taken and released between the first and the second pass; "i == 0" keeps it from
            // happening again after the second.
            if (elsewhere == u"released twice" && i == 0) {
                other = OperationLock::tryTake(lock);
                QVERIFY(other);
                release();
            }
        }
        QCOMPARE(seen, caused);
    }

    void switchedOffTellsNothing() {
        notifier->setEnabled(false);
        serveManagerView(R"({"error":"down"})", 503);
        step();
        step();
        serveManagerView(managerView());
        step();
        // Switched on again after the return was already seen, so neither the loss nor the return
        // of the silent time is caught up on.
        notifier->setEnabled(true);
        QVERIFY(notifier->enabled());
        QCOMPARE(delivered(), QStringList());
    }

    void onByDefault() {
        settings.clear();
        QVERIFY(notifier->enabled());
        // A second settings object on the same file gives the same answer, so the default does not
        // hang on the notifier.
        QVERIFY(ManagerSettings(settings.fileName()).notificationsOn());
    }

    // No service on the bus, or no bus: nothing shown, nothing fails, and the manager goes on.
    void noServiceIsNoFailure() {
        // Nothing listens on that path, so the connection stays unconnected, as in a session
        // without a bus.
        QDBusConnection empty = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                              QStringLiteral("nowhere"));
        QVERIFY(!empty.isConnected());
        std::unique_ptr<Notifications> lost = busNotifications(QStringLiteral("test"), empty);
        lost->show(QStringLiteral("a"), QStringLiteral("b"));

        // connectToBus returns the connection already open under this name, so the name is given
        // up by the connection that owns it.
        QDBusConnection::connectToBus(address, QStringLiteral("service"))
            .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        serveManagerView(R"({"error":"down"})", 503);
        step();
        step();
        step();
        QVERIFY(!now().reachable);
        serveManagerView(managerView());
        step();
        QVERIFY(now().reachable);
        // Time for a notification to arrive, had one been sent anywhere.
        QTest::qWait(300);
        QVERIFY(service.shown.isEmpty());
        // The later tests need the service again, so the name is taken back on the same
        // connection.
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("service"))
                    .registerService(QStringLiteral("org.freedesktop.Notifications")));
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }
};

// The tests need an event loop for the bus and the timers but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestNotifications)
#include "test_notifications.moc"
