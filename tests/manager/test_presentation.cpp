/*
 * Renders hand-built status documents and compares the resulting texts, colours, optional values
 * and pop-up plans with what is expected, in German and English. Most tests start from one healthy
 * document, change a field or two, wrap the result in a snapshot and a reachable input, and render
 * that with a fixed locale and time zone. Table rows can carry the change itself as a function,
 * which runs when the row is tested. The titles and the plan of the choice list are computed by
 * separate functions, which are called directly. Nothing here opens a window or talks to a server,
 * so the inputs decide the outcome.
 */
#include "BuildSettings.h"
#include "Presentation.h"

#include <QtTest>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

using State = ServiceState;
using Edit = std::function<void(RuntimeManager&)>;

// Data columns store their values by metatype, so the project's own types and the optional string
// are declared here, at global scope, before the first column uses them. Declaring Edit is what
// lets a row carry a function.
Q_DECLARE_METATYPE(StyledText)
Q_DECLARE_METATYPE(DiscoveryLine)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ServiceState)
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(HqPlayerChoice)

namespace {

// Names a colour for failure messages. An absent role is a value of its own here: it prints as
// "unchanged", which tells it apart from an explicit secondary or normal.
const char* roleName(std::optional<ColourRole> role) {
    if (!role)
        return "unchanged";
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // a role is added.
    switch (*role) {
    case ColourRole::green:
        return "green";
    case ColourRole::orange:
        return "orange";
    case ColourRole::red:
        return "red";
    case ColourRole::secondary:
        return "secondary";
    case ColourRole::normal:
        return "normal";
    }
    // Reached for a value that matches no enumerator above; the switch returns for the ones it
    // lists.
    return "?";
}

} // namespace

// QCOMPARE calls this overload to print both sides of a mismatch, for example "● Connected
// [green]". It stays outside the unnamed namespace, next to the global types it prints, so that
// argument-dependent lookup finds it. QTest::toString allocates the returned array and QCOMPARE
// frees it, so it must not return a pointer to static or local storage.
char* toString(const StyledText& styled) {
    return QTest::toString(styled.text + u" ["_s + QLatin1StringView(roleName(styled.colour)) + u']');
}

// Prints an absent text as "(text kept)", so that a failure shows the difference between a line
// that leaves its text alone and one that sets an empty text.
char* toString(const DiscoveryLine& line) {
    return QTest::toString((line.visible ? u"visible "_s : u"hidden "_s) +
                           line.text.value_or(u"(text kept)"_s) + u" ["_s +
                           QLatin1StringView(roleName(line.colour)) + u']');
}

namespace {

HqPlayerChoice choice(const QString& name, const QString& address, bool reachable = true, bool active = false,
                      bool local = false, qint64 port = 4321) {
    // Designated initialisers must follow the order in which the members are declared; reordering
    // the members of the struct breaks this and the larger initialisers below.
    return HqPlayerChoice{.id = u"id-"_s + address,
                          .name = name,
                          .address = address,
                          .port = port,
                          .local = local,
                          .reachable = reachable,
                          .active = active};
}

// Power on, HQPlayer connected and observed, Roon connected: every line in its good state.
RuntimeManager healthyManager() {
    // Some of these fields have to agree with each other. The observation host equals the runtime
    // host, or the observation would not count as contact with this player; the single listed
    // player has the runtime's address and is active. Many expected texts below quote these
    // values, so changing one here means changing them there too.
    return RuntimeManager{
        .serverInstanceId = u"7d3c9a51"_s,
        .version = u"4.2.0"_s,
        .power = {.enabled = true, .state = u"on"_s, .observationRunning = true},
        .runtime = {.host = u"10.0.0.7"_s,
                    .port = 4321,
                    .endpoint = u"10.0.0.7:4321"_s,
                    .name = u"Studio"_s,
                    .healthConnected = true,
                    .connectionState = u"connected"_s,
                    .searchActive = false,
                    .selectionRequired = false,
                    .available = true,
                    .observationHost = u"10.0.0.7"_s,
                    .observedUtc = u"2026-12-30T14:05:09Z"_s,
                    .pushConnected = true,
                    .pushError = QString()},
        .config = {.roonDesiredEnabled = true, .logs = {.diagnostic = true, .ranking = false, .roon = true}},
        .roon = {.effectiveEnabled = true,
                 .phase = u"connected"_s,
                 .connected = true,
                 .authorized = true,
                 .coreName = u"Living Room Core"_s,
                 .host = u"10.0.0.3"_s,
                 .port = 9330,
                 .activeZone = u"Kitchen"_s,
                 .error = QString()},
        .hqplayers = {choice(u"Studio"_s, u"10.0.0.7"_s, true, true)},
        .localePreference = std::nullopt};
}

// Wraps a manager block in inspector data. The inspector's own switches, enabled and logEnabled,
// sit beside the manager block and not inside it, so tests that need other values set them on the
// finished snapshot.
InspectorSnapshot snapshotWith(const RuntimeManager& manager) {
    return InspectorSnapshot{.enabled = true,
                             .logEnabled = false,
                             .status = u"NORMAL"_s,
                             .open = 3,
                             .newOpen60s = 4,
                             .peakOpen = 9,
                             .totalOpened = 812,
                             .capturedUtc = std::nullopt,
                             .selectedHqPlayerHost = u"10.0.0.7"_s,
                             .limit = std::nullopt,
                             .groups = {},
                             .connections = {},
                             .hqPlayerTargets = {},
                             .manager = manager};
}

// The state after a successful refresh, with no refresh error set. The last contact is the same
// instant as the observation in healthyManager, 14:05:09 UTC, so both contact lines are expected
// to show 14:05. The manager goes into the snapshot by value: later edits to the caller's object
// do not reach the input.
PresentationInput reachableWith(const RuntimeManager& manager, const QString& language) {
    PresentationInput input;
    input.reachable = true;
    input.serviceState = State::running;
    input.lastBridgeContact = QDateTime(QDate(2026, 12, 30), QTime(14, 5, 9), Qt::UTC);
    input.lastSnapshot = snapshotWith(manager);
    input.language = language;
    return input;
}

// Contact times in a fixed locale and zone, so expectations do not depend on the machine.
Presentation render(const PresentationInput& input) {
    // Rows in English therefore expect German dates as well, such as "Last successful contact:
    // 30.12.26 14:05".
    return present(input, QLocale(u"de_DE"_s), QTimeZone::utc());
}

// Applies the edit to a fresh healthy document before it is put into the snapshot, so each row
// starts from the same state and no change leaks into the next one.
Presentation renderManager(const Edit& edit, const QString& language) {
    RuntimeManager manager = healthyManager();
    edit(manager);
    return render(reachableWith(manager, language));
}

} // namespace

// Qt Test runs a slot named after a test with the suffix _data first and then the test once for
// each row it added. The slots must stay private slots, since the test runner finds them through
// the meta-object. The class has no data members, so the tests depend neither on each other nor on
// their order.
class TestPresentation : public QObject {
    Q_OBJECT

private slots:
    // The rows fix an order of precedence. Being reachable wins over the agent's state and over an
    // old error; if unreachable, a stopped or unloaded agent counts as stopped even with an error;
    // after that an error makes the status unconfirmed, and without one the status is still being
    // checked.
    void bridgeLine_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<State>("state");
        QTest::addColumn<std::optional<QString>>("refreshError");
        QTest::addColumn<QString>("language");
        QTest::addColumn<StyledText>("expected");
        QTest::addColumn<QString>("trayText");

        // Held in variables of the exact column type: a row checks the type of each value against
        // its column, so a bare std::nullopt or QString would not fit a column of
        // std::optional<QString>.
        const std::optional<QString> none;
        const std::optional<QString> error = u"Zeitüberschreitung / Timed out"_s;
        const StyledText running{u"● Running / reachable"_s, ColourRole::green};
        QTest::newRow("reachable, agent running")
            << true << State::running << none << u"en"_s << running << u"Bridge Server is running"_s;
        QTest::newRow("reachable wins over a stopped probe")
            << true << State::stopped << none << u"en"_s << running << u"Bridge Server is running"_s;
        // Two contrary signs at once, an unloaded agent and a leftover error, and still the green
        // line: an answer from the server outweighs both.
        QTest::newRow("reachable wins over unloaded and an old error")
            << true << State::unloaded << error << u"de"_s
            << StyledText{u"● Läuft / erreichbar"_s, ColourRole::green} << u"Bridge Server läuft"_s;
        QTest::newRow("stopped") << false << State::stopped << none << u"de"_s
                                 << StyledText{u"○ Beendet"_s, ColourRole::secondary}
                                 << u"Bridge Server beendet"_s;
        // The same error that turns a running agent orange changes nothing here, because the agent
        // not being loaded already explains why no answer came.
        QTest::newRow("unloaded with an error")
            << false << State::unloaded << error << u"en"_s
            << StyledText{u"○ Stopped"_s, ColourRole::secondary} << u"Bridge Server is stopped"_s;
        // While the status is undecided, the tray repeats the status line with its bullet. Running
        // and stopped have a tray wording of their own, without one.
        QTest::newRow("running, request failed, de")
            << false << State::running << error << u"de"_s
            << StyledText{u"● Status unbestätigt"_s, ColourRole::orange} << u"● Status unbestätigt"_s;
        QTest::newRow("unknown, request failed, en")
            << false << State::unknown << error << u"en"_s
            << StyledText{u"● Status unconfirmed"_s, ColourRole::orange} << u"● Status unconfirmed"_s;
        QTest::newRow("unknown, nothing failed yet")
            << false << State::unknown << none << u"de"_s
            << StyledText{u"● Status wird geprüft"_s, ColourRole::secondary} << u"● Status wird geprüft"_s;
        // A running agent alone is not enough for green. Until the server has answered or a
        // request has failed, the line says that the status is being checked.
        QTest::newRow("running, nothing failed yet")
            << false << State::running << none << u"en"_s
            << StyledText{u"● Checking status"_s, ColourRole::secondary} << u"● Checking status"_s;
    }
    void bridgeLine() {
        QFETCH(bool, reachable);
        QFETCH(State, state);
        QFETCH(std::optional<QString>, refreshError);
        QFETCH(QString, language);
        QFETCH(StyledText, expected);
        QFETCH(QString, trayText);
        // Starts from a fully reachable input and then overwrites the three fields under test, so
        // the unreachable rows still carry a healthy document. The line must not be taken from
        // that document.
        PresentationInput input = reachableWith(healthyManager(), language);
        input.reachable = reachable;
        input.serviceState = state;
        input.refreshError = refreshError;
        const Presentation shown = render(input);
        QCOMPARE(shown.bridgeStatus, expected);
        QCOMPARE(shown.trayText, trayText);
        // The tint follows reachability alone: a stopped, unconfirmed or unchecked server leaves
        // the tray untinted, whatever the colour of the status line.
        QCOMPARE(shown.trayTintGreen, reachable);
    }

    void endpointAndAddress_data() {
        QTest::addColumn<std::optional<QString>>("advertised");
        QTest::addColumn<std::optional<QString>>("pinned");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("addressText");
        const std::optional<QString> none;
        // Built from the build settings, so the expectation follows a change of the local host
        // name; the port is written out in the endpoints of all rows.
        const QString local = u"https://"_s + BuildSettings::BridgeLocalHostName + u":43822"_s;
        QTest::newRow("advertised and pinned")
            << std::optional(u"192.168.1.20"_s) << std::optional(u"192.168.1.20"_s) << u"de"_s
            << u"https://192.168.1.20:43822"_s << u"192.168.1.20"_s;
        // The endpoint names the address the server advertises, not the pin. The text carries no
        // "automatic" either, because a pin exists even though it differs.
        QTest::newRow("advertised differs from the pin")
            << std::optional(u"192.168.1.20"_s) << std::optional(u"10.0.0.2"_s) << u"en"_s
            << u"https://192.168.1.20:43822"_s << u"192.168.1.20"_s;
        QTest::newRow("advertised, automatic, de")
            << std::optional(u"192.168.1.20"_s) << none << u"de"_s << u"https://192.168.1.20:43822"_s
            << u"192.168.1.20 · automatisch"_s;
        QTest::newRow("advertised, automatic, en")
            << std::optional(u"192.168.1.20"_s) << none << u"en"_s << u"https://192.168.1.20:43822"_s
            << u"192.168.1.20 · automatic"_s;
        QTest::newRow("pinned only") << none << std::optional(u"10.0.0.2"_s) << u"en"_s
                                     << u"https://10.0.0.2:43822"_s << u"10.0.0.2"_s;
        QTest::newRow("nothing known, de") << none << none << u"de"_s << local << u"Automatisch"_s;
        QTest::newRow("nothing known, en") << none << none << u"en"_s << local << u"Automatic"_s;
        QTest::newRow("0.0.0.0 is no address")
            << std::optional(u"0.0.0.0"_s) << none << u"en"_s << local << u"Automatic"_s;
        QTest::newRow("empty is no address")
            << std::optional(QString()) << none << u"de"_s << local << u"Automatisch"_s;
        QTest::newRow("0.0.0.0 falls back to the pin")
            << std::optional(u"0.0.0.0"_s) << std::optional(u"10.0.0.2"_s) << u"en"_s
            << u"https://10.0.0.2:43822"_s << u"10.0.0.2"_s;
    }
    void endpointAndAddress() {
        QFETCH(std::optional<QString>, advertised);
        QFETCH(std::optional<QString>, pinned);
        QFETCH(QString, language);
        QFETCH(QString, endpoint);
        QFETCH(QString, addressText);
        // Neither reachable nor supplied with a document: the address lines must come from these
        // two fields alone, so that they are right before the first contact as well.
        PresentationInput input;
        input.advertisedAddress = advertised;
        input.pinnedIPv4 = pinned;
        input.language = language;
        const Presentation shown = render(input);
        QCOMPARE(shown.bridgeEndpoint, endpoint);
        QCOMPARE(shown.addressText, addressText);
    }

    // Calls present directly instead of through render, because the locale and the zone are what
    // varies here.
    void contactAndAutostart() {
        PresentationInput input = reachableWith(healthyManager(), u"en"_s);
        input.autostart = true;
        QCOMPARE(present(input, QLocale(u"en_US"_s), QTimeZone::utc()).bridgeContact,
                 u"Last successful contact: 12/30/26 2:05 PM"_s);
        // The system locale decides the format, not the manager's language.
        QCOMPARE(present(input, QLocale(u"de_DE"_s), QTimeZone(3600)).bridgeContact,
                 u"Last successful contact: 30.12.26 15:05"_s);
        QVERIFY(render(input).autostartOn);

        // The same input is changed and rendered again. Without a contact the sentence stays and a
        // dash takes the place of the time, so the line does not vanish.
        input.lastBridgeContact.reset();
        input.language = u"de"_s;
        input.autostart = false;
        QCOMPARE(render(input).bridgeContact, u"Letzter erfolgreicher Kontakt: –"_s);
        QVERIFY(!render(input).autostartOn);
        // The helper on its own gives the same dash, here in English.
        QCOMPARE(contactText(std::nullopt, u"en"_s), u"Last successful contact: –"_s);
    }

    // The rows hold just the language; the expected texts are chosen in the test, since everything
    // else is the same for both.
    void firstRender_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("de") << u"de"_s;
        QTest::newRow("en") << u"en"_s;
    }
    // A default-constructed input, as before the first refresh: not reachable, no document, no
    // error. Each line needs a defined text for this state, while values that could come from a
    // document alone stay unset.
    void firstRender() {
        QFETCH(QString, language);
        const bool en = language == u"en"_s;
        PresentationInput input;
        input.language = language;
        const Presentation shown = render(input);
        // The extra parentheses are required. QCOMPARE is a macro, and the preprocessor would
        // split its arguments at the comma inside the braces.
        QCOMPARE(shown.bridgeStatus, (StyledText{en ? u"● Checking status"_s : u"● Status wird geprüft"_s,
                                                 ColourRole::secondary}));
        QCOMPARE(shown.trayText, shown.bridgeStatus.text);
        QVERIFY(!shown.trayTintGreen);
        QCOMPARE(shown.bridgeContact,
                 en ? u"Last successful contact: –"_s : u"Letzter erfolgreicher Kontakt: –"_s);
        // Both lines use the same sentence and both have no time yet, so they must be identical
        // down to the dash.
        QCOMPARE(shown.hqpContact, shown.bridgeContact);
        QCOMPARE(shown.hqpStatus, (StyledText{en ? u"○ Status unconfirmed"_s : u"○ Status unbestätigt"_s,
                                              ColourRole::secondary}));
        QCOMPARE(shown.roonStatus,
                 (StyledText{en ? u"○ Roon: Status unconfirmed"_s : u"○ Roon: Status unbestätigt"_s,
                             ColourRole::secondary}));
        // The line is hidden explicitly, while its text and colour are left unset.
        QCOMPARE(shown.discovery, (std::optional(DiscoveryLine{false, std::nullopt, std::nullopt})));
        QCOMPARE(shown.inspectorSummary, (std::optional(StyledText{u"–"_s, ColourRole::secondary})));
        // Unset differs from empty: there is no name to show yet, not a player whose name is
        // blank.
        QVERIFY(!shown.hqpName);
        QVERIFY(!shown.hqpEndpoint);
        QVERIFY(!shown.settings);
        QVERIFY(shown.choiceList.isEmpty());
        QVERIFY(!shown.autostartOn);
    }

    // Reachable but without usable details, for example just after the server has answered. Here
    // the colours stay unset too, unlike in firstRender, where they are set to secondary.
    void reachableWithoutDocumentKeepsWhatItCannotKnow() {
        // A snapshot without its manager block counts as no document.
        PresentationInput input = reachableWith(healthyManager(), u"en"_s);
        // Removes the manager block alone. The connection counters are still in the snapshot, yet
        // the inspector summary below must be unset: the snapshot is taken as a whole or not at
        // all.
        input.lastSnapshot->manager.reset();
        const Presentation shown = render(input);
        // The text changes but the colour is absent, which the failure output calls "unchanged".
        // Comparing with an explicit secondary would fail.
        QCOMPARE(shown.hqpStatus, (StyledText{u"○ Status unconfirmed"_s, std::nullopt}));
        QCOMPARE(shown.roonStatus, (StyledText{u"○ Roon: Status unconfirmed"_s, std::nullopt}));
        QCOMPARE(shown.hqpContact, u"Last successful contact: –"_s);
        QVERIFY(!shown.hqpName);
        QVERIFY(!shown.hqpEndpoint);
        // No discovery line at all, which is not the same as a hidden one: nothing is said about
        // its visibility.
        QVERIFY(!shown.discovery);
        QVERIFY(!shown.inspectorSummary);
        QVERIFY(!shown.settings);
        QVERIFY(shown.choiceList.isEmpty());
    }

    // The inspector summary explains why nothing is live. A stopped or unloaded agent gives a
    // plain sentence, even when an error is present; otherwise the error is quoted, and without
    // one a dash remains.
    void unreachableOverridesOnlyTheLiveLines_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<std::optional<QString>>("refreshError");
        QTest::addColumn<QString>("language");
        QTest::addColumn<StyledText>("summary");
        // The error carries both languages in one string. The rows expect it unaltered after the
        // translated sentence, so it must not be split or translated.
        const std::optional<QString> error = u"Zeitüberschreitung / Timed out"_s;
        QTest::newRow("stopped, de") << State::stopped << error << u"de"_s
                                     << StyledText{u"Bridge Server ist beendet."_s, ColourRole::secondary};
        QTest::newRow("unloaded, en") << State::unloaded << std::optional<QString>() << u"en"_s
                                      << StyledText{u"Bridge Server is stopped."_s, ColourRole::secondary};
        QTest::newRow("request failed, de")
            << State::running << error << u"de"_s
            << StyledText{u"Status konnte nicht aktualisiert werden · Zeitüberschreitung / Timed out"_s,
                          ColourRole::orange};
        QTest::newRow("request failed, en")
            << State::unknown << error << u"en"_s
            << StyledText{u"Status could not be refreshed · Zeitüberschreitung / Timed out"_s,
                          ColourRole::orange};
        // No failure and no stopped agent: there is nothing to explain, so the summary is the same
        // dash as on the first render.
        QTest::newRow("nothing failed") << State::unknown << std::optional<QString>() << u"en"_s
                                        << StyledText{u"–"_s, ColourRole::secondary};
    }
    // The document is still there but the server is not. Lines that claim a live connection must
    // be withdrawn, while names, times, settings and the list stay.
    void unreachableOverridesOnlyTheLiveLines() {
        QFETCH(State, state);
        QFETCH(std::optional<QString>, refreshError);
        QFETCH(QString, language);
        QFETCH(StyledText, summary);
        RuntimeManager manager = healthyManager();
        manager.runtime.selectionRequired = true; // so that the discovery line has a text to keep
        // The document goes in complete and connected; just the three fields below make the input
        // unreachable, so a line that still says connected was taken from the old document.
        PresentationInput input = reachableWith(manager, language);
        input.reachable = false;
        input.serviceState = state;
        input.refreshError = refreshError;
        const Presentation shown = render(input);
        const bool en = language == u"en"_s;
        QCOMPARE(shown.inspectorSummary, std::optional(summary));
        // The colour is set explicitly here, so a green left from the last good refresh does not
        // stay.
        QCOMPARE(shown.hqpStatus, (StyledText{en ? u"○ Status unconfirmed"_s : u"○ Status unbestätigt"_s,
                                              ColourRole::secondary}));
        QCOMPARE(shown.roonStatus,
                 (StyledText{en ? u"○ Roon: Status unconfirmed"_s : u"○ Roon: Status unbestätigt"_s,
                             ColourRole::secondary}));
        // Set and hidden. The visibility alone is checked, since text and colour of a hidden line
        // do not matter here.
        QVERIFY(shown.discovery);
        QVERIFY(!shown.discovery->visible);
        // The last accepted document still shows what it knew.
        QCOMPARE(shown.hqpName, std::optional(u"Studio"_s));
        QCOMPARE(shown.hqpEndpoint, std::optional(u"10.0.0.7:4321"_s));
        // Compares the end of the line, because the sentence before the time depends on the row's
        // language.
        QVERIFY(shown.hqpContact.endsWith(u"30.12.26 14:05"_s));
        QVERIFY(shown.settings);
        QCOMPARE(shown.choiceList, manager.hqplayers);
    }

    // The rows fix the order of the checks: first the power state, then a failed health check, a
    // failed push connection and missing availability. A player that passes them all is connected.
    void hqPlayerLine_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("language");
        QTest::addColumn<StyledText>("expected");
        // The typed parameters do the conversions that streaming into a row would not: a lambda
        // becomes an Edit and a braced pair becomes a StyledText. Streamed directly, a lambda
        // would have its own type and not match the column.
        const auto row = [](const char* name, Edit edit, const QString& language,
                            const StyledText& expected) {
            QTest::newRow(name) << std::move(edit) << language << expected;
        };
        row("connected", [](RuntimeManager&) {}, u"de"_s, {u"● Verbunden"_s, ColourRole::green});
        row("power off, de", [](RuntimeManager& m) { m.power.state = u"off"_s; }, u"de"_s,
            {u"○ Power Off · Standby"_s, ColourRole::secondary});
        row("power off, en", [](RuntimeManager& m) { m.power.state = u"off"_s; }, u"en"_s,
            {u"○ Power Off · Standby"_s, ColourRole::secondary});
        row("stopping", [](RuntimeManager& m) { m.power.state = u"stopping"_s; }, u"en"_s,
            {u"○ Power is stopping …"_s, ColourRole::secondary});
        row("stopping, de", [](RuntimeManager& m) { m.power.state = u"stopping"_s; }, u"de"_s,
            {u"○ Power wird ausgeschaltet …"_s, ColourRole::secondary});
        // While the power is starting, a failed health check is expected, so the line is orange
        // and says so instead of showing a red failure.
        row("starting beats a failed health check",
            [](RuntimeManager& m) {
                m.power.state = u"starting"_s;
                m.runtime.healthConnected = false;
            },
            u"de"_s, {u"● Power startet …"_s, ColourRole::orange});
        // "Off" with a capital is not the known value "off". It is treated like a power state
        // without special meaning, and the healthy remainder decides.
        row("power state compared exactly", [](RuntimeManager& m) { m.power.state = u"Off"_s; }, u"en"_s,
            {u"● Connected"_s, ColourRole::green});
        row("health failed", [](RuntimeManager& m) { m.runtime.healthConnected = false; }, u"en"_s,
            {u"● Not connected"_s, ColourRole::red});
        row("health failed, de", [](RuntimeManager& m) { m.runtime.healthConnected = false; }, u"de"_s,
            {u"● Nicht verbunden"_s, ColourRole::red});
        // With health absent, the push connection decides. The line becomes unconfirmed when
        // observation runs, push is down and an error is given; the next rows take such conditions
        // away.
        row("push down with an error while observing",
            [](RuntimeManager& m) {
                m.runtime.healthConnected.reset();
                m.runtime.pushConnected = false;
                m.runtime.pushError = u"broken pipe"_s;
            },
            u"en"_s, {u"● Status unconfirmed"_s, ColourRole::orange});
        // Push being down is no fault without an error text, and an absent health value does not
        // count as a failed one.
        row("push down without an error",
            [](RuntimeManager& m) {
                m.runtime.healthConnected.reset();
                m.runtime.pushConnected = false;
            },
            u"en"_s, {u"● Connected"_s, ColourRole::green});
        row("push error while not observing",
            [](RuntimeManager& m) {
                m.power.observationRunning = false;
                m.runtime.pushConnected = false;
                m.runtime.pushError = u"broken pipe"_s;
            },
            u"en"_s, {u"● Connected"_s, ColourRole::green});
        // An error left over from an earlier attempt must not colour a connection that is up
        // again.
        row("push connected despite an old error", [](RuntimeManager& m) { m.runtime.pushError = u"old"_s; },
            u"en"_s, {u"● Connected"_s, ColourRole::green});
        // The health check still says connected here; missing availability is enough to make the
        // status unconfirmed.
        row("not available", [](RuntimeManager& m) { m.runtime.available = false; }, u"de"_s,
            {u"● Status unbestätigt"_s, ColourRole::orange});
    }
    void hqPlayerLine() {
        QFETCH(Edit, edit);
        QFETCH(QString, language);
        QFETCH(StyledText, expected);
        QCOMPARE(renderManager(edit, language).hqpStatus, expected);
    }

    // The observation counts as contact when it has a readable time and belongs to the host now in
    // use. Otherwise the line shows the dash, so that a time measured at another player is not
    // passed off as this one's.
    void namesAndObservation_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("contact");
        // The observation time in healthyManager, 2026-12-30T14:05:09Z, in UTC and in the German
        // short format, which drops the seconds.
        const QString seen = u"Last successful contact: 30.12.26 14:05"_s;
        const QString never = u"Last successful contact: –"_s;
        QTest::newRow("observed host in use")
            << Edit([](RuntimeManager&) {}) << u"Studio"_s << u"10.0.0.7:4321"_s << seen;
        QTest::newRow("host differs only in case") << Edit([](RuntimeManager& m) {
            m.runtime.host = u"Studio.Local"_s;
            m.runtime.observationHost = u"studio.local"_s;
        }) << u"Studio"_s << u"10.0.0.7:4321"_s << seen;
        // The bridge itself was contacted at 14:05 in this input too. The dash shows that this
        // time does not stand in for a missing contact with the player.
        QTest::newRow("observation of another host")
            << Edit([](RuntimeManager& m) { m.runtime.observationHost = u"10.0.0.8"_s; }) << u"Studio"_s
            << u"10.0.0.7:4321"_s << never;
        QTest::newRow("never observed") << Edit([](RuntimeManager& m) { m.runtime.observedUtc.reset(); })
                                        << u"Studio"_s << u"10.0.0.7:4321"_s << never;
        // A date without a time is refused as a whole and not read as midnight.
        QTest::newRow("unreadable observation")
            << Edit([](RuntimeManager& m) { m.runtime.observedUtc = u"2026-12-30"_s; }) << u"Studio"_s
            << u"10.0.0.7:4321"_s << never;
        // An empty name falls back to the product's name and an empty endpoint to a dash, though
        // host and port are still set. The contact is unaffected, as it depends on the host and
        // the observation.
        QTest::newRow("unnamed, no endpoint") << Edit([](RuntimeManager& m) {
            m.runtime.name.clear();
            m.runtime.endpoint.clear();
        }) << u"HQPlayer"_s << u"–"_s << seen;
    }
    void namesAndObservation() {
        QFETCH(Edit, edit);
        QFETCH(QString, name);
        QFETCH(QString, endpoint);
        QFETCH(QString, contact);
        const Presentation shown = renderManager(edit, u"en"_s);
        QCOMPARE(shown.hqpName, std::optional(name));
        QCOMPARE(shown.hqpEndpoint, std::optional(endpoint));
        QCOMPARE(shown.hqpContact, contact);
    }

    // The checks run from the outside in: the user's preference, then the power state, then
    // whether Roon is needed at present, and last the phase of the connection. Core and zone are
    // appended once a connection is being made or exists.
    void roonLine_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("language");
        QTest::addColumn<StyledText>("expected");
        const auto row = [](const char* name, Edit edit, const QString& language,
                            const StyledText& expected) {
            QTest::newRow(name) << std::move(edit) << language << expected;
        };
        row("connected with core and zone", [](RuntimeManager&) {}, u"en"_s,
            {u"● Roon: Connected · Living Room Core · Zone: Kitchen"_s, ColourRole::green});
        row("connected, de", [](RuntimeManager&) {}, u"de"_s,
            {u"● Roon: Verbunden · Living Room Core · Zone: Kitchen"_s, ColourRole::green});
        // Both conditions hold at once. The preference must win, because a user who has switched
        // Roon off should not read that it waits for power.
        row("disabled beats power off",
            [](RuntimeManager& m) {
                m.config.roonDesiredEnabled = false;
                m.power.state = u"off"_s;
            },
            u"de"_s, {u"○ Roon: Deaktiviert"_s, ColourRole::secondary});
        row("disabled, en", [](RuntimeManager& m) { m.config.roonDesiredEnabled = false; }, u"en"_s,
            {u"○ Roon: Disabled"_s, ColourRole::secondary});
        row("power off", [](RuntimeManager& m) { m.power.state = u"off"_s; }, u"en"_s,
            {u"○ Roon: Enabled by preference · Power standby"_s, ColourRole::secondary});
        // Off and stopping share one standby text for Roon, unlike the player's line, which tells
        // the two apart.
        row("power stopping, de", [](RuntimeManager& m) { m.power.state = u"stopping"_s; }, u"de"_s,
            {u"○ Roon: Freigegeben · Power-Standby"_s, ColourRole::secondary});
        row("power starting", [](RuntimeManager& m) { m.power.state = u"starting"_s; }, u"en"_s,
            {u"○ Roon: Enabled by preference · Power is starting …"_s, ColourRole::secondary});
        row("power starting, de", [](RuntimeManager& m) { m.power.state = u"starting"_s; }, u"de"_s,
            {u"○ Roon: Freigegeben · Power startet …"_s, ColourRole::secondary});
        // The preference is on but not in effect. This must not read as disabled, which would
        // suggest that the user had switched it off.
        row("not required", [](RuntimeManager& m) { m.roon.effectiveEnabled = false; }, u"en"_s,
            {u"○ Roon: Enabled by preference · currently not required"_s, ColourRole::secondary});
        row("not required, de", [](RuntimeManager& m) { m.roon.effectiveEnabled = false; }, u"de"_s,
            {u"○ Roon: Freigegeben · derzeit nicht benötigt"_s, ColourRole::secondary});
        // Green takes the phase "connected", the connection flag and the authorisation together.
        // This row and the next remove one each, and both fall back to connecting, in orange, with
        // the details kept.
        row("connected but not authorised", [](RuntimeManager& m) { m.roon.authorized = false; }, u"en"_s,
            {u"● Roon: Connecting · Living Room Core · Zone: Kitchen"_s, ColourRole::orange});
        row("connected phase without the connection", [](RuntimeManager& m) { m.roon.connected = false; },
            u"de"_s,
            {u"● Roon: Verbindung wird aufgebaut · Living Room Core · Zone: Kitchen"_s, ColourRole::orange});
        // With the zone cleared, its part disappears together with the separator before it.
        row("authorisation required",
            [](RuntimeManager& m) {
                m.roon.phase = u"authorization_required"_s;
                m.roon.activeZone.clear();
            },
            u"de"_s, {u"● Roon: Autorisierung erforderlich · Living Room Core"_s, ColourRole::orange});
        row("authorisation required, en",
            [](RuntimeManager& m) { m.roon.phase = u"authorization_required"_s; }, u"en"_s,
            {u"● Roon: Authorization required · Living Room Core · Zone: Kitchen"_s, ColourRole::orange});
        // Core and zone are still set in the document; the error takes their place and is not
        // added to them.
        row("error shows the error only",
            [](RuntimeManager& m) {
                m.roon.phase = u"error"_s;
                m.roon.error = u"core went away"_s;
            },
            u"en"_s, {u"● Roon: Error · core went away"_s, ColourRole::red});
        // A failed registration has a phase of its own but is shown as an error, with the same red
        // and the same form.
        row("registration failed, de",
            [](RuntimeManager& m) {
                m.roon.phase = u"registration_failed"_s;
                m.roon.error = u"abgelehnt"_s;
            },
            u"de"_s, {u"● Roon: Fehler · abgelehnt"_s, ColourRole::red});
        row("core name empty: host and port",
            [](RuntimeManager& m) {
                m.roon.phase = u"discovering"_s;
                m.roon.coreName.clear();
                m.roon.activeZone.clear();
            },
            u"en"_s, {u"● Roon: Connecting · 10.0.0.3:9330"_s, ColourRole::orange});
        // Port 0 means that no port is known, so neither the colon nor the number may appear.
        row("port 0: host alone",
            [](RuntimeManager& m) {
                m.roon.phase = u"discovering"_s;
                m.roon.coreName.clear();
                m.roon.activeZone.clear();
                m.roon.port = 0;
            },
            u"en"_s, {u"● Roon: Connecting · 10.0.0.3"_s, ColourRole::orange});
        // The port is still 9330 here. Without a host it says nothing, so it is left out as well.
        row("nothing known: no details",
            [](RuntimeManager& m) {
                m.roon.phase = u"discovering"_s;
                m.roon.coreName.clear();
                m.roon.host.clear();
                m.roon.activeZone.clear();
            },
            u"en"_s, {u"● Roon: Connecting"_s, ColourRole::orange});
        // The zone does not depend on the core being known: it follows the status directly, with
        // no empty part in between.
        row("zone without a core or host",
            [](RuntimeManager& m) {
                m.roon.coreName.clear();
                m.roon.host.clear();
            },
            u"de"_s, {u"● Roon: Verbunden · Zone: Kitchen"_s, ColourRole::green});
    }
    void roonLine() {
        QFETCH(Edit, edit);
        QFETCH(QString, language);
        QFETCH(StyledText, expected);
        QCOMPARE(renderManager(edit, language).roonStatus, expected);
    }

    // Two rounds with opposite values for each of the six switches, so one that is stuck at a
    // constant fails in one of them.
    void settingsFollowTheDocument() {
        RuntimeManager manager = healthyManager();
        manager.config.logs = {.diagnostic = true, .ranking = false, .roon = false};
        // The switch shows the preference. The effective state in the Roon block stays true from
        // healthyManager, so a switch that read that value would be on and fail.
        manager.config.roonDesiredEnabled = false;
        PresentationInput input = reachableWith(manager, u"en"_s);
        // The inspector's two switches come from the snapshot itself, beside the manager block.
        input.lastSnapshot->enabled = false;
        input.lastSnapshot->logEnabled = true;
        QCOMPARE(render(input).settings, (std::optional(SettingStates{.diagnostic = true,
                                                                      .ranking = false,
                                                                      .roonLogging = false,
                                                                      .roon = false,
                                                                      .inspector = false,
                                                                      .inspectorLogging = true})));

        manager.config.logs = {.diagnostic = false, .ranking = true, .roon = true};
        manager.config.roonDesiredEnabled = true;
        // The input must be built anew, because it holds a copy of the manager from the first
        // round. This also sets the snapshot's own switches back, so they are set again after it.
        input = reachableWith(manager, u"en"_s);
        input.lastSnapshot->enabled = true;
        input.lastSnapshot->logEnabled = false;
        QCOMPARE(render(input).settings, (std::optional(SettingStates{.diagnostic = false,
                                                                      .ranking = true,
                                                                      .roonLogging = true,
                                                                      .roon = true,
                                                                      .inspector = true,
                                                                      .inspectorLogging = false})));
    }

    // Switching the inspector off changes the mark, the word and the colour, but the counters stay
    // in the line.
    void inspectorSummary_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("language");
        QTest::addColumn<StyledText>("expected");
        // Two of the numbers have four digits, so that digit grouping would show: a German locale
        // would turn 1234 into 1.234.
        QTest::newRow("on, de") << true << u"de"_s
                                << StyledText{u"● Normal · Offen: 1234 · Neu / 60 s: 56 · Peak: 7890"_s,
                                              ColourRole::normal};
        QTest::newRow("on, en") << true << u"en"_s
                                << StyledText{u"● Normal · Open: 1234 · New / 60 s: 56 · Peak: 7890"_s,
                                              ColourRole::normal};
        QTest::newRow("off, de") << false << u"de"_s
                                 << StyledText{u"○ Aus · Offen: 1234 · Neu / 60 s: 56 · Peak: 7890"_s,
                                               ColourRole::secondary};
        QTest::newRow("off, en") << false << u"en"_s
                                 << StyledText{u"○ Off · Open: 1234 · New / 60 s: 56 · Peak: 7890"_s,
                                               ColourRole::secondary};
    }
    void inspectorSummary() {
        QFETCH(bool, enabled);
        QFETCH(QString, language);
        QFETCH(StyledText, expected);
        PresentationInput input = reachableWith(healthyManager(), language);
        input.lastSnapshot->enabled = enabled;
        input.lastSnapshot->open = 1234;
        input.lastSnapshot->newOpen60s = 56;
        input.lastSnapshot->peakOpen = 7890;
        // No grouping separators, whatever the locale.
        const QLocale previous;
        QLocale::setDefault(QLocale(u"de_DE"_s));
        const Presentation shown = render(input);
        // The default locale belongs to the whole process. It is put back before the comparison,
        // because a failing QCOMPARE returns at once and would leave the German default to the
        // tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(shown.inspectorSummary, std::optional(expected));
    }

    // The rows fix which message wins: paused by power, then a selection the user must make, then
    // a running search, then the waiting states. After these come the state of the chosen host
    // and, without a host, the list. A working connection hides the line.
    void discoveryLine_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("language");
        QTest::addColumn<DiscoveryLine>("expected");
        // An absent text means that the line keeps the one it has. Visible is the default, so just
        // the rows for a hidden line pass false.
        const auto row = [](const char* name, Edit edit, const QString& language, std::optional<QString> text,
                            ColourRole colour, bool visible = true) {
            QTest::newRow(name) << std::move(edit) << language
                                << DiscoveryLine{visible, std::move(text), colour};
        };
        // Clears the host as well as starting the search. Were the search overlooked, the
        // reachable player in the list would lead to "Discovered HQPlayers are listed." and the
        // row would fail.
        const auto searching = [](RuntimeManager& m) {
            m.runtime.searchActive = true;
            m.runtime.host.clear();
        };
        row(
            "working connection hides the line", [](RuntimeManager&) {}, u"en"_s, std::nullopt,
            ColourRole::secondary, false);
        // Absent health together with an available player counts as working. The later row with
        // absent health and no availability shows the connection being checked instead.
        row(
            "absent health counts as working", [](RuntimeManager& m) { m.runtime.healthConnected.reset(); },
            u"en"_s, std::nullopt, ColourRole::secondary, false);
        // Asking for a selection would be pointless while the power is off, so the pause is
        // reported although a selection is required.
        row(
            "power off beats everything",
            [](RuntimeManager& m) {
                m.power.state = u"off"_s;
                m.runtime.selectionRequired = true;
            },
            u"de"_s, u"Power Off · Die Gerätesuche pausiert."_s, ColourRole::secondary);
        row(
            "power stopping, en", [](RuntimeManager& m) { m.power.state = u"stopping"_s; }, u"en"_s,
            u"Power Off · Device discovery is paused."_s, ColourRole::secondary);
        row(
            "power starting does not pause",
            [](RuntimeManager& m) {
                m.power.state = u"starting"_s;
                m.runtime.selectionRequired = true;
            },
            u"en"_s, u"Multiple HQPlayers found. Select a HQPlayer from the list."_s, ColourRole::orange);
        row(
            "selection required, de", [](RuntimeManager& m) { m.runtime.selectionRequired = true; }, u"de"_s,
            u"Mehrere HQPlayer gefunden. Bitte einen HQPlayer in der Liste auswählen."_s, ColourRole::orange);
        // The list in healthyManager has one reachable entry, hence the count 1 and its address.
        // The wording stays the same for a single device.
        row("searching with one reachable", searching, u"en"_s,
            u"Searching … 1 confirmed devices · 10.0.0.7"_s, ColourRole::orange);
        // The helper is captured by copy, because the row's function runs after this data function
        // has returned. The one entry is unreachable: it adds nothing to the count, and no
        // separator follows it.
        row(
            "searching, nothing reachable",
            [searching](RuntimeManager& m) {
                searching(m);
                m.hqplayers = {choice(u"Gone"_s, u"10.0.0.9"_s, false)};
            },
            u"de"_s, u"Suche läuft … 0 bestätigte Treffer"_s, ColourRole::orange);
        // The rest of the document is healthy and would hide the line. The waiting state must
        // therefore be checked before the working connection.
        row(
            "startup discovery waiting",
            [](RuntimeManager& m) { m.runtime.connectionState = u"startup_discovery_waiting"_s; }, u"en"_s,
            u"No HQPlayer reachable yet. Discovery will retry automatically."_s, ColourRole::secondary);
        row(
            "startup discovery waiting, de",
            [](RuntimeManager& m) { m.runtime.connectionState = u"startup_discovery_waiting"_s; }, u"de"_s,
            u"Noch kein HQPlayer erreichbar. Die Suche wird automatisch wiederholt."_s,
            ColourRole::secondary);
        row(
            "recovery waiting", [](RuntimeManager& m) { m.runtime.connectionState = u"recovery_waiting"_s; },
            u"en"_s, u"No reachable HQPlayer. Automatic discovery will retry."_s, ColourRole::secondary);
        row(
            "recovery waiting, de",
            [](RuntimeManager& m) { m.runtime.connectionState = u"recovery_waiting"_s; }, u"de"_s,
            u"Kein erreichbarer HQPlayer. Die automatische Suche wird wiederholt."_s, ColourRole::secondary);
        // The health check has passed but the player is not available yet: that is initialising,
        // and the line names the endpoint field as it stands.
        row(
            "selected, initializing",
            [](RuntimeManager& m) {
                m.runtime.available = false;
                m.runtime.endpoint = u"studio.local:4321"_s;
            },
            u"en"_s, u"HQPlayer selected · Initializing … studio.local:4321"_s, ColourRole::secondary);
        row(
            "selected, initializing, de", [](RuntimeManager& m) { m.runtime.available = false; }, u"de"_s,
            u"HQPlayer übernommen · Initialisierung läuft … 10.0.0.7:4321"_s, ColourRole::secondary);
        // A failed health check leads to the checking text even though the player is still marked
        // as available.
        row(
            "health failed: checking", [](RuntimeManager& m) { m.runtime.healthConnected = false; }, u"en"_s,
            u"Checking the selected HQPlayer connection …"_s, ColourRole::secondary);
        row(
            "health unknown, not available: checking, de",
            [](RuntimeManager& m) {
                m.runtime.healthConnected.reset();
                m.runtime.available = false;
            },
            u"de"_s, u"Verbindung zum ausgewählten HQPlayer wird geprüft …"_s, ColourRole::secondary);
        // No host is chosen, but the list has a reachable entry, so the line points to the list.
        row(
            "no host, players listed", [](RuntimeManager& m) { m.runtime.host.clear(); }, u"en"_s,
            u"Discovered HQPlayers are listed."_s, ColourRole::secondary);
        row(
            "no host, players listed, de", [](RuntimeManager& m) { m.runtime.host.clear(); }, u"de"_s,
            u"Gefundene HQPlayer stehen in der Liste."_s, ColourRole::secondary);
        // An unreachable entry does not count as found: the text is the one for an empty list, as
        // in the next row.
        row(
            "no host, nothing reachable",
            [](RuntimeManager& m) {
                m.runtime.host.clear();
                m.hqplayers = {choice(u"Gone"_s, u"10.0.0.9"_s, false)};
            },
            u"en"_s, u"Discovery starts with Power On. “Search again” repeats it."_s, ColourRole::secondary);
        row(
            "no host, no players, de",
            [](RuntimeManager& m) {
                m.runtime.host.clear();
                m.hqplayers.clear();
            },
            u"de"_s, u"Die Gerätesuche startet bei Power On. „Neu suchen“ wiederholt sie."_s,
            ColourRole::secondary);
    }
    void discoveryLine() {
        QFETCH(Edit, edit);
        QFETCH(QString, language);
        QFETCH(DiscoveryLine, expected);
        QCOMPARE(renderManager(edit, language).discovery, std::optional(expected));
    }

    // Up to three addresses are named, and the count gives the full number. Three is the last case
    // without an ellipsis and four the first with one; the ellipsis follows the third address
    // without a dot in between.
    void searchLineNamesThreeAddresses_data() {
        QTest::addColumn<int>("reachableCount");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three, en") << 3 << u"en"_s
                                   << u"Searching … 3 confirmed devices · 10.0.1.1 · 10.0.1.2 · 10.0.1.3"_s;
        QTest::newRow("three, de")
            << 3 << u"de"_s << u"Suche läuft … 3 bestätigte Treffer · 10.0.1.1 · 10.0.1.2 · 10.0.1.3"_s;
        QTest::newRow("five, en") << 5 << u"en"_s
                                  << u"Searching … 5 confirmed devices · 10.0.1.1 · 10.0.1.2 · 10.0.1.3 …"_s;
        QTest::newRow("four, de")
            << 4 << u"de"_s << u"Suche läuft … 4 bestätigte Treffer · 10.0.1.1 · 10.0.1.2 · 10.0.1.3 …"_s;
    }
    void searchLineNamesThreeAddresses() {
        QFETCH(int, reachableCount);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        RuntimeManager manager = healthyManager();
        // The host is left in place and the connection is healthy, so this also shows that a
        // running search is reported over a working connection.
        manager.runtime.searchActive = true;
        // Unreachable entries in between are neither counted nor named.
        manager.hqplayers.clear();
        for (int i = 1; i <= reachableCount; ++i) {
            manager.hqplayers << choice(u"Off %1"_s.arg(i), u"10.0.2.%1"_s.arg(i), false);
            manager.hqplayers << choice(u"HQ %1"_s.arg(i), u"10.0.1.%1"_s.arg(i), true);
        }
        const Presentation shown = render(reachableWith(manager, language));
        QCOMPARE(shown.discovery, (std::optional(DiscoveryLine{true, expected, ColourRole::orange})));
    }

    // A title is the name, the address with its port, and then the marks for local and
    // unreachable, in that order and just where they apply.
    void choiceTitles_data() {
        QTest::addColumn<HqPlayerChoice>("entry");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << choice(u"Studio"_s, u"10.0.0.7"_s) << u"en"_s
                               << u"Studio · 10.0.0.7:4321"_s;
        QTest::newRow("host name") << choice(u"Studio"_s, u"studio.local"_s, true, false, false, 8088)
                                   << u"de"_s << u"Studio · studio.local:8088"_s;
        // An IPv6 address contains colons itself, so brackets keep it apart from the port. The
        // interface after the percent sign belongs to the address and stays inside them.
        QTest::newRow("IPv6 in brackets")
            << choice(u"Desk"_s, u"fe80::1%en0"_s) << u"en"_s << u"Desk · [fe80::1%en0]:4321"_s;
        QTest::newRow("unnamed") << choice(QString(), u"10.0.0.7"_s) << u"de"_s
                                 << u"HQPlayer · 10.0.0.7:4321"_s;
        QTest::newRow("local, de") << choice(u"Mac"_s, u"127.0.0.1"_s, true, false, true) << u"de"_s
                                   << u"Mac · 127.0.0.1:4321 · lokal"_s;
        QTest::newRow("unreachable, en")
            << choice(u"Gone"_s, u"10.0.0.9"_s, false) << u"en"_s << u"Gone · 10.0.0.9:4321 · unreachable"_s;
        // Both marks at once, to fix their order: local comes first.
        QTest::newRow("local and unreachable, de")
            << choice(u"Mac"_s, u"::1"_s, false, false, true) << u"de"_s
            << u"Mac · [::1]:4321 · lokal · nicht erreichbar"_s;
        QTest::newRow("local and unreachable, en") << choice(u"Mac"_s, u"::1"_s, false, false, true)
                                                   << u"en"_s << u"Mac · [::1]:4321 · local · unreachable"_s;
    }
    void choiceTitles() {
        QFETCH(HqPlayerChoice, entry);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(choiceTitle(entry, language), expected);
    }

    // The plan compares what the pop-up holds with what it should hold: the old list, the number
    // of items, the prompt shown, the new list and the language. It asks for a rebuild when one of
    // these no longer fits, so that an unchanged pop-up is left alone and just its selection is
    // set.
    void choiceListPlan() {
        // B and C are both active, to show that the first one wins.
        const QList<HqPlayerChoice> list{choice(u"A"_s, u"10.0.0.1"_s),
                                         choice(u"B"_s, u"10.0.0.2"_s, true, true),
                                         choice(u"C"_s, u"10.0.0.3"_s, true, true)};

        // First delivery: the pop-up holds nothing yet.
        const ChoiceListPlan first = planChoiceList({}, 0, QString(), list, u"de"_s);
        QVERIFY(first.rebuild);
        QCOMPARE(first.prompt, u"HQPlayer auswählen"_s);
        QCOMPARE(first.itemTitles,
                 (QStringList{u"A · 10.0.0.1:4321"_s, u"B · 10.0.0.2:4321"_s, u"C · 10.0.0.3:4321"_s}));
        // Item 0 is the prompt, so indexes are one higher than in the list: B is at position 1
        // there and becomes item 2.
        QCOMPARE(first.wantedIndex, 2); // the first active entry

        // Same list again: only the selection.
        const ChoiceListPlan again = planChoiceList(list, 4, u"HQPlayer auswählen"_s, list, u"de"_s);
        // The 4 items are the prompt and three entries, and list and prompt match as well. The
        // titles stay empty because nothing is replaced, while the wanted index is still valid.
        QVERIFY(!again.rebuild);
        QVERIFY(again.itemTitles.isEmpty());
        QCOMPARE(again.wantedIndex, 2);

        // Another language changes the prompt and so rebuilds.
        const ChoiceListPlan english = planChoiceList(list, 4, u"HQPlayer auswählen"_s, list, u"en"_s);
        // The list is the same, but the pop-up still shows the German prompt. Comparing prompts is
        // what makes a change of language noticeable here, and the marks in the titles depend on
        // the language too.
        QVERIFY(english.rebuild);
        QCOMPARE(english.prompt, u"Select HQPlayer"_s);
        // The prompt is delivered separately and is not one of the titles, so there are three and
        // not four.
        QCOMPARE(english.itemTitles.size(), 3);

        // Any field of any entry counts.
        QList<HqPlayerChoice> moved = list;
        // Changes the port alone, which alters the title. The id changed below does not appear in
        // any title, yet it must cause a rebuild as well, or the pop-up would go on standing for
        // the old entry.
        moved[2].port = 4322;
        QVERIFY(planChoiceList(list, 4, u"HQPlayer auswählen"_s, moved, u"de"_s).rebuild);
        QList<HqPlayerChoice> renamedId = list;
        renamedId[0].id = u"other"_s;
        QVERIFY(planChoiceList(list, 4, u"HQPlayer auswählen"_s, renamedId, u"de"_s).rebuild);

        // An empty pop-up is rebuilt even when the list has not changed.
        const ChoiceListPlan empty = planChoiceList({}, 0, QString(), {}, u"en"_s);
        // With no items at all, not even the prompt is there, so a rebuild is needed to put it in.
        // Empty titles therefore do not mean that there is nothing to do; the rebuild flag
        // decides.
        QVERIFY(empty.rebuild);
        QVERIFY(empty.itemTitles.isEmpty());
        QCOMPARE(empty.wantedIndex, 0);
        // One item is the prompt alone, which is the complete pop-up for an empty list.
        QVERIFY(!planChoiceList({}, 1, u"Select HQPlayer"_s, {}, u"en"_s).rebuild);

        // Nothing active: the prompt line.
        QList<HqPlayerChoice> idle = list;
        // Works on a copy by reference, so the entries of the original list keep their active
        // marks.
        for (HqPlayerChoice& entry : idle)
            entry.active = false;
        // Index 0 selects the prompt, so no player looks chosen when none is active.
        QCOMPARE(planChoiceList(idle, 4, u"Select HQPlayer"_s, idle, u"en"_s).wantedIndex, 0);
    }

    // The list is passed on whole and in order, including an entry that is active but unreachable;
    // nothing is filtered or sorted on the way.
    void presentHandsTheDocumentListToTheChoices() {
        RuntimeManager manager = healthyManager();
        manager.hqplayers = {choice(u"A"_s, u"10.0.0.1"_s), choice(u"B"_s, u"fe80::2"_s, false, true)};
        QCOMPARE(render(reachableWith(manager, u"en"_s)).choiceList, manager.hqplayers);
    }
};

// Creates a core application without a graphical one. The functions under test work on plain
// values, so the test also runs where there is no display.
QTEST_GUILESS_MAIN(TestPresentation)
#include "test_presentation.moc"
