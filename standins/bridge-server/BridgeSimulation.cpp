/*
 * Produces the status documents and logs of a music bridge by calculation: players, connections
 * and counters are derived from the elapsed time and a few remembered moments, and no network
 * traffic takes place here. The setters change the stored settings, note when something was
 * selected, searched for or enabled, and append log lines. snapshot() reads the time once and
 * hands it to the builders, so that the parts of one document agree with each other. The log texts
 * are put together on request from the stored lines and from events worked out of the same
 * moments, which is why the time offsets in both places have to match.
 */
#include "BridgeSimulation.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

const QString localDesktopId = QStringLiteral("hqplayer-desktop-127-0-0-1");
const QString lanEmbeddedId = QStringLiteral("hqplayer-embedded-192-168-178-42");
// Marks players entered by hand. firstFound() and rankingLogText() tell them from discovered ones
// by this prefix alone, so a discoverable id must not begin with it.
const QString manualIdPrefix = QStringLiteral("manual-");

constexpr qint64 minute = 60000;

// Events that happen at `first`, then every `period` ms (period 0: only once).
struct EventSeries {
    qint64 first;
    qint64 period;

    // Counts the events up to and including `at`. With first 1000 and period 5000, at 11000 gives
    // 10000 / 5000 + 1 = 3, for the events at 1000, 6000 and 11000.
    qint64 countUpTo(qint64 at) const {
        if (at < first)
            return 0;
        // Testing for period 0 first also keeps the division from being reached with a zero
        // divisor.
        return period <= 0 ? 1 : (at - first) / period + 1;
    }
    // The window excludes its start and includes its end. For first 0 and period 5000, at 60000
    // gives 13 - 1 = 12. During the first minute the subtracted count is 0, so the result equals
    // the total.
    qint64 countWithinMinute(qint64 at) const { return countUpTo(at) - countUpTo(at - minute); }
};

// The bridge's own connections: number k opens at k * 2 s and lives for 5, 8, 11 or 14 s.
constexpr qint64 connectionInterval = 2000;
qint64 connectionLifetime(qint64 k) {
    return 5000 + (k % 4) * 3000;
}

int openConnectionsAt(qint64 at) {
    int open = 0;
    // The longest lifetime, 14 s, spans seven intervals, so looking back eight is enough; max()
    // keeps k from going negative early on. At 20000 the loop runs from k = 2 to 10 and finds 6,
    // 7, 8, 9 and 10 open. Number 3 ends exactly at 20000 and no longer counts.
    for (qint64 k = std::max<qint64>(0, at / connectionInterval - 8); k * connectionInterval <= at; ++k)
        if (at < k * connectionInterval + connectionLifetime(k))
            ++open;
    return open;
}

// Builds one row of the target list, deriving the total and the last-minute value of a counter
// from the same series so that they cannot disagree. The caller supplies `open`, which has to fit
// its connected and closed series.
QJsonObject target(const QString& host, const QString& status, int open, const EventSeries& attempts,
                   const EventSeries& connected, const EventSeries& closed, const EventSeries& failures,
                   const EventSeries& timeouts, const EventSeries& deferred, qint64 at) {
    return QJsonObject{
        {QStringLiteral("host"), host},
        {QStringLiteral("status"), status},
        {QStringLiteral("open"), open},
        {QStringLiteral("attempts"), attempts.countUpTo(at)},
        {QStringLiteral("attempts60s"), attempts.countWithinMinute(at)},
        {QStringLiteral("connected"), connected.countUpTo(at)},
        {QStringLiteral("connected60s"), connected.countWithinMinute(at)},
        {QStringLiteral("closed"), closed.countUpTo(at)},
        {QStringLiteral("closed60s"), closed.countWithinMinute(at)},
        {QStringLiteral("connectFailures"), failures.countUpTo(at)},
        {QStringLiteral("connectFailures60s"), failures.countWithinMinute(at)},
        {QStringLiteral("connectTimeouts"), timeouts.countUpTo(at)},
        {QStringLiteral("connectTimeouts60s"), timeouts.countWithinMinute(at)},
        {QStringLiteral("commandTimeouts"), 0},
        {QStringLiteral("commandTimeouts60s"), 0},
        {QStringLiteral("deferred"), deferred.countUpTo(at)},
        {QStringLiteral("deferred60s"), deferred.countWithinMinute(at)},
    };
}

// The first event lies at the largest possible time, so countUpTo() returns 0 for any earlier
// time.
constexpr EventSeries never{std::numeric_limits<qint64>::max(), 0};

} // namespace

// The keys must match those read in fromJson(). An unset locale is written as null, which
// fromJson() reads back as unset.
QJsonObject StoredSettings::toJson() const {
    QJsonArray hosts;
    for (const QString& host : manualHosts)
        hosts.append(host);
    return QJsonObject{
        {QStringLiteral("locale"), locale ? QJsonValue(*locale) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("localeRevision"), localeRevision},
        {QStringLiteral("diagnosticLog"), diagnosticLog},
        {QStringLiteral("rankingLog"), rankingLog},
        {QStringLiteral("roonLog"), roonLog},
        {QStringLiteral("roonDesiredEnabled"), roonDesiredEnabled},
        {QStringLiteral("inspectorEnabled"), inspectorEnabled},
        {QStringLiteral("inspectorLogEnabled"), inspectorLogEnabled},
        {QStringLiteral("selectedHqPlayerId"), selectedHqPlayerId},
        {QStringLiteral("manualHosts"), hosts},
    };
}

// Reads each setting on its own: a missing or mistyped value falls back without spoiling the
// others, so an empty object gives the defaults.
StoredSettings StoredSettings::fromJson(const QJsonObject& object) {
    StoredSettings settings;
    const auto flag = [&object](const QString& key, bool fallback) {
        const QJsonValue value = object.value(key);
        // Only a real JSON boolean counts; the string "true" leaves the fallback in place.
        return value.isBool() ? value.toBool() : fallback;
    };
    const QJsonValue locale = object.value(QStringLiteral("locale"));
    // Other languages are ignored and leave the locale unset.
    if (locale == QJsonValue(QStringLiteral("de")) || locale == QJsonValue(QStringLiteral("en")))
        settings.locale = locale.toString();
    const QJsonValue revision = object.value(QStringLiteral("localeRevision"));
    // Negative revisions are ignored. toInteger() returns 0 for a number with a fraction, so 2.5
    // is read as revision 0.
    if (revision.isDouble() && revision.toInteger() >= 0)
        settings.localeRevision = revision.toInteger();
    settings.diagnosticLog = flag(QStringLiteral("diagnosticLog"), settings.diagnosticLog);
    settings.rankingLog = flag(QStringLiteral("rankingLog"), settings.rankingLog);
    settings.roonLog = flag(QStringLiteral("roonLog"), settings.roonLog);
    settings.roonDesiredEnabled = flag(QStringLiteral("roonDesiredEnabled"), settings.roonDesiredEnabled);
    settings.inspectorEnabled = flag(QStringLiteral("inspectorEnabled"), settings.inspectorEnabled);
    settings.inspectorLogEnabled = flag(QStringLiteral("inspectorLogEnabled"), settings.inspectorLogEnabled);
    settings.selectedHqPlayerId = object.value(QStringLiteral("selectedHqPlayerId")).toString();
    // Empty and repeated hosts are dropped while the order is kept. A repeated host would
    // otherwise give two players with the same id, because the id is built from the host.
    for (const QJsonValue& host : object.value(QStringLiteral("manualHosts")).toArray())
        if (host.isString() && !host.toString().isEmpty() && !settings.manualHosts.contains(host.toString()))
            settings.manualHosts.append(host.toString());
    return settings;
}

BridgeSimulation::BridgeSimulation(StoredSettings settings, QString version, double pace)
    : stored(std::move(settings)), version(std::move(version)),
      instanceId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      startedUtc(QDateTime::currentDateTimeUtc()), pace(pace) {
    // Must come before the first log() call and startDiscovery(), since both take the time from
    // now().
    clock.start();
    // Rebuilds the players from the stored hosts in the same way as addManualHqPlayer(); keep the
    // two in step. A host ending in .invalid, a top-level domain reserved for names that do not
    // resolve, plays the unreachable player.
    for (const QString& host : stored.manualHosts)
        manualPlayers.append({manualIdPrefix + host, host, host, hqPlayerPort, false,
                              !host.endsWith(QStringLiteral(".invalid")), 0});
    // this->version is needed because the parameter of the same name has already been moved from.
    log(diagnosticLines,
        QStringLiteral("INFO  Bridge Server %1 started, instance %2").arg(this->version, instanceId));
    if (stored.roonDesiredEnabled)
        log(roonLines, QStringLiteral("INFO  Roon integration enabled by preference"));
    // Power comes on with the process, and with it the startup discovery.
    startDiscovery();
}

// Times are kept as milliseconds since the start and become calendar time here, counted from the
// one start time taken in the constructor.
QString BridgeSimulation::utc(qint64 atMs) const {
    return startedUtc.addMSecs(atMs).toString(Qt::ISODateWithMs);
}

// Looking at the last search is enough, because startDiscovery() does not begin a new one while
// another is running. The end itself no longer counts as active.
bool BridgeSimulation::searchActive(qint64 at) const {
    return !searchStarts.isEmpty() && at < searchStarts.last() + searchDurationMs;
}

// Players entered by hand are known from time 0. For the others the first search decides, so a
// later round does not move the moment of discovery: with a first search at 0, a player with
// foundAfterMs 2000 stays found at 2000.
std::optional<qint64> BridgeSimulation::firstFound(const HqPlayer& player) const {
    if (player.id.startsWith(manualIdPrefix))
        return 0;
    if (searchStarts.isEmpty())
        return std::nullopt;
    return searchStarts.first() + player.foundAfterMs;
}

// Lists the players known at `at`, discovered ones first and then those entered by hand. Since
// discovery times depend on `at`, callers should pass one time throughout a document, or its parts
// may list different players.
QList<BridgeSimulation::HqPlayer> BridgeSimulation::knownPlayers(qint64 at) const {
    static const QList<HqPlayer> discoverable = {
        {localDesktopId, QStringLiteral("HQPlayer Desktop"), QStringLiteral("127.0.0.1"), hqPlayerPort, true,
         true, 1000},
        {lanEmbeddedId, QStringLiteral("HQPlayer Embedded"), QStringLiteral("192.168.178.42"), hqPlayerPort,
         false, true, 2000},
    };
    QList<HqPlayer> players;
    for (const HqPlayer& player : discoverable)
        if (const std::optional<qint64> found = firstFound(player); found && *found <= at)
            players.append(player);
    players.append(manualPlayers);
    return players;
}

// A stored id does not count until its player has been found. After a restart with the embedded
// player selected, this returns nothing until 2000 ms after the first search began.
std::optional<BridgeSimulation::HqPlayer> BridgeSimulation::selectedPlayer(qint64 at) const {
    for (const HqPlayer& player : knownPlayers(at))
        if (player.id == stored.selectedHqPlayerId)
            return player;
    return std::nullopt;
}

std::optional<qint64> BridgeSimulation::connectStart(qint64 at) const {
    const std::optional<HqPlayer> player = selectedPlayer(at);
    if (!player)
        return std::nullopt;
    // The connection begins at the selection or at the discovery, whichever is later. select()
    // accepts players already found, so the discovery can be the later one just for a selection
    // loaded from the stored settings.
    return std::max(selectedAtMs, firstFound(*player).value_or(0));
}

// Derives the connection state from the time since connectStart(). healthConnected is left out,
// rather than set to false, while there is no selected player or the state is still connecting.
QJsonObject BridgeSimulation::runtimeStatus(qint64 at) const {
    const bool searching = searchActive(at);
    const std::optional<HqPlayer> player = selectedPlayer(at);
    const QList<HqPlayer> players = knownPlayers(at);
    QJsonObject runtime{
        {QStringLiteral("host"), QString()},         {QStringLiteral("port"), hqPlayerPort},
        {QStringLiteral("endpoint"), QString()},     {QStringLiteral("name"), QString()},
        {QStringLiteral("searchActive"), searching}, {QStringLiteral("selectionRequired"), false},
        {QStringLiteral("available"), false},        {QStringLiteral("observationHost"), QString()},
        {QStringLiteral("pushConnected"), false},    {QStringLiteral("pushError"), QString()},
    };
    if (!player) {
        // One lone player does not demand a choice, and neither does a search that may still find
        // more.
        const bool selectionRequired = !searching && players.size() >= 2;
        runtime[QStringLiteral("selectionRequired")] = selectionRequired;
        // The order of the tests matters: a running search comes first, then two or more players,
        // then none; what remains is exactly one unselected player, reported as idle.
        runtime[QStringLiteral("connectionState")] = searching ? QStringLiteral("searching")
                                                     : selectionRequired
                                                         ? QStringLiteral("selection_required")
                                                     : players.isEmpty() ? QStringLiteral("recovery_waiting")
                                                                         : QStringLiteral("idle");
        return runtime;
    }
    const QString endpoint = player->address + QLatin1Char(':') + QString::number(player->port);
    runtime[QStringLiteral("host")] = player->address;
    runtime[QStringLiteral("port")] = player->port;
    runtime[QStringLiteral("endpoint")] = endpoint;
    runtime[QStringLiteral("name")] = player->name;
    runtime[QStringLiteral("observationHost")] = player->address;
    QString state;
    // connectStart() has a value here, because it looks up the same selection at the same time as
    // the check above.
    const qint64 since = at - *connectStart(at);
    if (!player->reachable) {
        state = QStringLiteral("recovery_waiting");
        runtime[QStringLiteral("healthConnected")] = false;
        runtime[QStringLiteral("pushError")] = QStringLiteral("Connection refused (%1)").arg(endpoint);
    } else if (since < 1500) {
        state = QStringLiteral("connecting");
    } else if (since < 3000) {
        state = QStringLiteral("initializing");
        runtime[QStringLiteral("healthConnected")] = true;
    } else {
        state = QStringLiteral("connected");
        runtime[QStringLiteral("healthConnected")] = true;
        runtime[QStringLiteral("available")] = true;
        runtime[QStringLiteral("pushConnected")] = true;
        runtime[QStringLiteral("observedUtc")] = utc(at - at % 1000); // observed once a second
    }
    // A running search hides the connection state but not the other fields, so available can be
    // true while the state reads searching.
    runtime[QStringLiteral("connectionState")] = searching ? QStringLiteral("searching") : state;
    return runtime;
}

// Steps through the phases by the time since the integration was switched on, with changes at
// 1000, 2000 and 4000 ms. roonLogText() uses the same offsets, so change both together.
QJsonObject BridgeSimulation::roonStatus(qint64 at) const {
    QJsonObject roon{
        {QStringLiteral("effectiveEnabled"), stored.roonDesiredEnabled},
        {QStringLiteral("phase"), QStringLiteral("disabled")},
        {QStringLiteral("connected"), false},
        {QStringLiteral("authorized"), false},
        {QStringLiteral("coreName"), QString()},
        {QStringLiteral("host"), QString()},
        {QStringLiteral("port"), 0},
        {QStringLiteral("activeZone"), QString()},
        {QStringLiteral("error"), QString()},
    };
    // Switched off, the block keeps its empty defaults and the phase disabled.
    if (!stored.roonDesiredEnabled)
        return roon;
    const qint64 since = at - roonEnabledAtMs;
    if (since < 1000) {
        roon[QStringLiteral("phase")] = QStringLiteral("discovering");
        return roon;
    }
    // The core's name and address appear once discovery is over, so a client sees them in the
    // later phases but not while discovering.
    roon[QStringLiteral("coreName")] = QStringLiteral("Roon Core (Studio)");
    roon[QStringLiteral("host")] = QStringLiteral("192.168.178.20");
    roon[QStringLiteral("port")] = 9330;
    if (since < 2000) {
        roon[QStringLiteral("phase")] = QStringLiteral("connecting");
    } else if (since < 4000) {
        roon[QStringLiteral("phase")] = QStringLiteral("authorization_required");
        roon[QStringLiteral("connected")] = true;
    } else {
        roon[QStringLiteral("phase")] = QStringLiteral("connected");
        roon[QStringLiteral("connected")] = true;
        roon[QStringLiteral("authorized")] = true;
        roon[QStringLiteral("activeZone")] = QStringLiteral("Wohnzimmer");
    }
    return roon;
}

QJsonArray BridgeSimulation::hqPlayerChoices(qint64 at) const {
    // The tests run from left to right, so the selection is known to exist before it is
    // dereferenced. A player becomes active at the moment runtimeStatus() reports it as connected.
    const bool connected =
        selectedPlayer(at) && selectedPlayer(at)->reachable && at - *connectStart(at) >= 3000;
    QJsonArray choices;
    for (const HqPlayer& player : knownPlayers(at))
        choices.append(QJsonObject{
            {QStringLiteral("id"), player.id},
            {QStringLiteral("name"), player.name},
            {QStringLiteral("address"), player.address},
            {QStringLiteral("port"), player.port},
            {QStringLiteral("local"), player.local},
            {QStringLiteral("reachable"), player.reachable},
            {QStringLiteral("active"), connected && player.id == stored.selectedHqPlayerId},
        });
    return choices;
}

QJsonArray BridgeSimulation::hqPlayerTargets(qint64 at) const {
    QJsonArray targets;
    const std::optional<HqPlayer> selected = selectedPlayer(at);
    for (const HqPlayer& player : knownPlayers(at)) {
        const bool isSelected = selected && selected->id == player.id;
        if (!player.reachable) {
            // Retried every 5 s; every third try runs into the connect time-out instead of a refusal.
            const qint64 start = isSelected ? *connectStart(at) : firstFound(player).value_or(0);
            const EventSeries attempts{start, 5000};
            const EventSeries timeouts{start + 10000, 15000};
            // The attempts series is passed as the failures too, so a time-out counts as a failure
            // as well. With start 0, the attempts at 10000 and 25000 are the first two that time
            // out.
            QJsonObject entry = target(player.address, QStringLiteral("CONNECT_FAILED"), 0, attempts, never,
                                       never, attempts, timeouts, never, at);
            // The number of attempts so far is also the index of the next one. With start 0 and at
            // 12000 there were three, so the next is due at 15000.
            const qint64 next = start + (attempts.countUpTo(at)) * 5000;
            entry[QStringLiteral("retryUtc")] = utc(next);
            targets.append(entry);
            continue;
        }
        // Every search probes each HQPlayer it finds once; the selected one is polled every 5 s on top.
        qint64 probes = 0;
        qint64 probes60s = 0;
        for (qint64 search : searchStarts) {
            // Period 0 makes this a single event per search. A player entered by hand has
            // foundAfterMs 0 and is therefore counted at the start of the search.
            const EventSeries probe{search + player.foundAfterMs, 0};
            probes += probe.countUpTo(at);
            probes60s += probe.countWithinMinute(at);
        }
        QJsonObject entry;
        if (isSelected) {
            const qint64 start = *connectStart(at);
            const EventSeries attempts{start, 5000};
            // A poll connects 300 ms after its attempt and closes 2 s later, so the selected
            // player has an open connection for 2 s out of 5.
            const EventSeries connected{start + 300, 5000};
            const EventSeries closed{start + 2300, 5000};
            const EventSeries deferred{start + 20000, 30000};
            // One more connect than closes means a connection is open. At start + 1000 the counts
            // are 1 and 0, giving 1; at start + 2300 both are 1, giving 0.
            const int open = connected.countUpTo(at) > closed.countUpTo(at) ? 1 : 0;
            entry = target(player.address, QStringLiteral("NORMAL"), open, attempts, connected, closed, never,
                           never, deferred, at);
        } else {
            entry = target(player.address, QStringLiteral("NORMAL"), 0, never, never, never, never, never,
                           never, at);
        }
        // A probe raises attempts, connected and closed alike, as a connection opened and closed
        // at once. The difference between connected and closed therefore still matches `open`.
        for (const QString& key :
             {QStringLiteral("attempts"), QStringLiteral("connected"), QStringLiteral("closed")}) {
            entry[key] = entry.value(key).toInteger() + probes;
            entry[key + QStringLiteral("60s")] =
                entry.value(key + QStringLiteral("60s")).toInteger() + probes60s;
        }
        targets.append(entry);
    }
    return targets;
}

// Adds the bridge's own connections to the document. They are recalculated from number 0 on, with
// the opening time and lifetime following from the number, so no list of connections has to be
// kept between calls.
void BridgeSimulation::addInspectorTraffic(QJsonObject& document, qint64 at) const {
    const std::optional<HqPlayer> selected = selectedPlayer(at);
    // Without a selection the HQPlayer rows show the local address.
    const QString hqPlayerRemote = (selected ? selected->address : QStringLiteral("127.0.0.1")) +
                                   QStringLiteral(":%1").arg(hqPlayerPort);
    struct Kind {
        QString target;
        QString owner;
        QString reason;
        QString remote;
        QString local;
        qint64 rxPerSecond;
        qint64 txPerSecond;
    };
    const Kind kinds[] = {
        {QStringLiteral("HQPlayer"), QStringLiteral("ControlSession"), QStringLiteral("status poll"),
         hqPlayerRemote, QStringLiteral("127.0.0.1:50412"), 1800, 240},
        {QStringLiteral("Web Player"), QStringLiteral("PlayerPage"), QStringLiteral("stream to browser"),
         QStringLiteral("127.0.0.1:51873"), QStringLiteral("127.0.0.1:43823"), 120, 176400},
        {QStringLiteral("Roon Core"), QStringLiteral("RoonBridge"), QStringLiteral("transport control"),
         QStringLiteral("192.168.178.20:9330"), QString(), 900, 300},
    };

    // The connection at time 0 accounts for the + 1: at 5000 there were three, opened at 0, 2000
    // and 4000.
    const qint64 totalOpened = at / connectionInterval + 1;
    qint64 peak = 0;
    // The pattern repeats every 8 s once the longest-lived connection has come and gone.
    for (qint64 t = 0; t <= std::min<qint64>(at, 40000); t += connectionInterval)
        peak = std::max<qint64>(peak, openConnectionsAt(t));
    qint64 newOpen60s = 0;
    QJsonArray connections;
    struct Group {
        int open = 0;
        qint64 oldest = 0;
        qint64 rx = 0;
        qint64 tx = 0;
    };
    QMap<QString, Group> groups;
    for (qint64 k = 0; k * connectionInterval <= at; ++k) {
        const qint64 opened = k * connectionInterval;
        // Connections already closed count here too, so this must stay ahead of the lifetime test.
        // After the first minute the value settles at 30, one every 2 s.
        if (at - opened < minute)
            ++newOpen60s;
        // This is the same end condition as in openConnectionsAt(), which keeps the number of
        // listed connections equal to the reported `open`.
        if (at >= opened + connectionLifetime(k))
            continue;
        const Kind& kind = kinds[k % 3];
        const qint64 age = (at - opened) / 1000;
        // Multiplying before dividing keeps fractions of a second. The HQPlayer connection opened
        // at 0 has 512 + 1800 * 4000 / 1000 = 7712 received bytes at 4000.
        const qint64 rx = 512 + kind.rxPerSecond * (at - opened) / 1000;
        const qint64 tx = 128 + kind.txPerSecond * (at - opened) / 1000;
        connections.append(QJsonObject{
            {QStringLiteral("id"), k + 1},
            {QStringLiteral("target"), kind.target},
            {QStringLiteral("owner"), kind.owner},
            {QStringLiteral("reason"), kind.reason},
            {QStringLiteral("remote"), kind.remote},
            {QStringLiteral("local"), kind.local},
            {QStringLiteral("ageSeconds"), age},
            {QStringLiteral("rxBytes"), rx},
            {QStringLiteral("txBytes"), tx},
        });
        // The first access creates a zeroed group. QMap sorts by key, so the groups come out in
        // the same order from one document to the next.
        Group& group = groups[kind.target];
        ++group.open;
        group.oldest = std::max(group.oldest, age);
        group.rx += rx;
        group.tx += tx;
    }
    QJsonArray groupList;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        groupList.append(QJsonObject{
            {QStringLiteral("target"), it.key()},
            {QStringLiteral("open"), it->open},
            {QStringLiteral("oldestSeconds"), it->oldest},
            {QStringLiteral("rxBytes"), it->rx},
            {QStringLiteral("txBytes"), it->tx},
        });

    document[QStringLiteral("open")] = openConnectionsAt(at);
    document[QStringLiteral("newOpen60s")] = newOpen60s;
    // Including the present count keeps the peak from ever being reported below `open`.
    document[QStringLiteral("peakOpen")] = std::max<qint64>(peak, openConnectionsAt(at));
    document[QStringLiteral("totalOpened")] = totalOpened;
    // Switched off, the inspector keeps counting but no longer lists what it sees.
    document[QStringLiteral("groups")] = stored.inspectorEnabled ? groupList : QJsonArray();
    document[QStringLiteral("connections")] = stored.inspectorEnabled ? connections : QJsonArray();
}

// The power values are fixed; the remaining parts follow the stored settings and the time passed
// in, which has to be the one used for the rest of the document.
QJsonObject BridgeSimulation::managerBlock(qint64 at) const {
    return QJsonObject{
        {QStringLiteral("serverInstanceId"), instanceId},
        {QStringLiteral("version"), version},
        {QStringLiteral("power"), QJsonObject{{QStringLiteral("enabled"), true},
                                              {QStringLiteral("state"), QStringLiteral("on")},
                                              {QStringLiteral("observationRunning"), true}}},
        {QStringLiteral("runtime"), runtimeStatus(at)},
        {QStringLiteral("config"),
         QJsonObject{
             {QStringLiteral("roonDesiredEnabled"), stored.roonDesiredEnabled},
             {QStringLiteral("logs"), QJsonObject{{QStringLiteral("diagnostic"), stored.diagnosticLog},
                                                  {QStringLiteral("ranking"), stored.rankingLog},
                                                  {QStringLiteral("roon"), stored.roonLog}}}}},
        {QStringLiteral("roon"), roonStatus(at)},
        {QStringLiteral("hqplayers"), hqPlayerChoices(at)},
        {QStringLiteral("localePreference"), localePreference()},
    };
}

QJsonObject BridgeSimulation::localePreference() const {
    return QJsonObject{
        {QStringLiteral("locale"), stored.locale ? QJsonValue(*stored.locale) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("revision"), stored.localeRevision},
    };
}

// Takes the time once and passes it on. With a separate now() in each builder, a player could turn
// up in one part of the document and be missing from another.
QJsonObject BridgeSimulation::snapshot(bool withManager) const {
    const qint64 at = now();
    const std::optional<HqPlayer> selected = selectedPlayer(at);
    QJsonObject document{
        {QStringLiteral("enabled"), stored.inspectorEnabled},
        {QStringLiteral("logEnabled"), stored.inspectorLogEnabled},
        {QStringLiteral("status"),
         stored.inspectorEnabled ? QStringLiteral("NORMAL") : QStringLiteral("OFF")},
        {QStringLiteral("capturedUtc"), utc(at)},
        {QStringLiteral("selectedHqPlayerHost"), selected ? selected->address : QString()},
        {QStringLiteral("hqPlayerTargets"), hqPlayerTargets(at)},
    };
    addInspectorTraffic(document, at);
    if (selected) {
        const QJsonArray targets = document.value(QStringLiteral("hqPlayerTargets")).toArray();
        qint64 attempts60s = 0;
        // The count is read back from the target list built above instead of being worked out
        // again, so the probes added there are included.
        for (const QJsonValue& entry : targets)
            if (entry[QStringLiteral("host")] == QJsonValue(selected->address))
                attempts60s = entry[QStringLiteral("attempts60s")].toInteger();
        document[QStringLiteral("limit")] = QJsonObject{
            {QStringLiteral("scope"), QStringLiteral("automatic")},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("attempts60s"), attempts60s},
            {QStringLiteral("effectiveLimit"), 12},
        };
    }
    // The caller decides whether the larger manager block is added to the inspector data.
    if (withManager)
        document[QStringLiteral("manager")] = managerBlock(at);
    return document;
}

// The revision goes up even if the same language is set again, so clients can tell that a choice
// was made. The value is not checked here; fromJson() keeps just "de" and "en" on the next load.
void BridgeSimulation::setLocale(const QString& locale) {
    stored.locale = locale;
    ++stored.localeRevision;
    log(diagnosticLines, QStringLiteral("INFO  User interface language set to %1 (revision %2)")
                             .arg(locale)
                             .arg(stored.localeRevision));
}

void BridgeSimulation::startDiscovery() {
    const qint64 at = now();
    // Refusing overlaps keeps searchStarts in ascending order with no two searches running at
    // once, which searchActive() depends on.
    if (searchActive(at)) {
        log(diagnosticLines,
            QStringLiteral("INFO  HQPlayer discovery requested; a search is already running"));
        return;
    }
    searchStarts.append(at);
    log(diagnosticLines, QStringLiteral("INFO  HQPlayer discovery started"));
    // The size after appending is the round number, so the first search is round 1, as in
    // rankingLogText().
    log(rankingLines,
        QStringLiteral("INFO  Discovery round %1: probing the network").arg(searchStarts.size()));
}

// Accepts players known at this moment; an unknown id is logged and leaves the present selection
// unchanged. Just the memory is changed, and writing to disk goes through the saveSettings
// callback that the server hands to the API.
bool BridgeSimulation::select(const QString& id) {
    const qint64 at = now();
    for (const HqPlayer& player : knownPlayers(at)) {
        if (player.id != id)
            continue;
        stored.selectedHqPlayerId = id;
        // Choosing the same player again also resets this time, so its connection goes back to
        // connecting and its poll counters start anew.
        selectedAtMs = at;
        log(diagnosticLines, QStringLiteral("INFO  HQPlayer %1 (%2:%3) selected")
                                 .arg(player.name, player.address)
                                 .arg(player.port));
        log(rankingLines,
            QStringLiteral("INFO  Selection pinned to %1; automatic ranking suspended").arg(player.address));
        return true;
    }
    log(diagnosticLines, QStringLiteral("WARN  Selection of unknown HQPlayer id \"%1\" refused").arg(id));
    return false;
}

void BridgeSimulation::addManualHqPlayer(const QString& host) {
    // The stored hosts and manualPlayers must grow together, or a player would be lost or appear
    // from nowhere after a restart.
    if (!stored.manualHosts.contains(host)) {
        stored.manualHosts.append(host);
        manualPlayers.append({manualIdPrefix + host, host, host, hqPlayerPort, false,
                              !host.endsWith(QStringLiteral(".invalid")), 0});
    }
    log(diagnosticLines, QStringLiteral("INFO  HQPlayer entered by hand: %1").arg(host));
    // Runs for a host already entered as well, so entering it again selects it. The id is found at
    // once, since knownPlayers() lists manual players without waiting for a search.
    select(manualIdPrefix + host);
}

void BridgeSimulation::setDiagnosticLog(bool enabled) {
    // The flag is stored and reported, but log() does not consult it: lines are collected while
    // the log is switched off, too.
    stored.diagnosticLog = enabled;
    log(diagnosticLines, enabled ? QStringLiteral("INFO  Diagnostic log enabled")
                                 : QStringLiteral("INFO  Diagnostic log disabled"));
}

void BridgeSimulation::setRankingLog(bool enabled) {
    stored.rankingLog = enabled;
    log(rankingLines,
        enabled ? QStringLiteral("INFO  Ranking log enabled") : QStringLiteral("INFO  Ranking log disabled"));
}

void BridgeSimulation::setRoonLog(bool enabled) {
    stored.roonLog = enabled;
    log(roonLines,
        enabled ? QStringLiteral("INFO  Roon log enabled") : QStringLiteral("INFO  Roon log disabled"));
}

void BridgeSimulation::setRoonDesiredEnabled(bool enabled) {
    // The time is set just on the change from off to on. Enabling it again while it is on would
    // otherwise send the phases back to discovering.
    if (enabled && !stored.roonDesiredEnabled)
        roonEnabledAtMs = now();
    stored.roonDesiredEnabled = enabled;
    log(roonLines, enabled ? QStringLiteral("INFO  Roon integration enabled by preference")
                           : QStringLiteral("INFO  Roon integration disabled by preference"));
}

void BridgeSimulation::setInspector(bool enabled, bool logEnabled) {
    stored.inspectorEnabled = enabled;
    stored.inspectorLogEnabled = logEnabled;
    log(diagnosticLines, QStringLiteral("INFO  Connection inspector %1, inspector log %2")
                             .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"),
                                  logEnabled ? QStringLiteral("on") : QStringLiteral("off")));
}

void BridgeSimulation::log(QList<LogLine>& lines, QString text) {
    lines.append({now(), std::move(text)});
    // A long-running stand-in must not grow without bound.
    if (lines.size() > 2000)
        lines.remove(0, lines.size() - 2000);
}

// Joins the lines with their calendar times and ends with a line break, so an empty list gives a
// single line break.
QString BridgeSimulation::logText(const QList<LogLine>& lines) const {
    QStringList texts;
    for (const LogLine& line : lines)
        texts.append(utc(line.atMs) + QStringLiteral("  ") + line.text);
    return texts.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString BridgeSimulation::diagnosticLogText() const {
    return logText(diagnosticLines);
}

QString BridgeSimulation::rankingLogText() const {
    // Findings become visible as the search reaches them, like the documents.
    QList<LogLine> lines = rankingLines;
    const qint64 at = now();
    for (qsizetype round = 0; round < searchStarts.size(); ++round) {
        const qint64 start = searchStarts[round];
        for (const HqPlayer& player : knownPlayers(at)) {
            // Manual players are not found by searching, and a finding that lies in the future
            // must not show yet. With a round started at 0, a call at 1500 lists the desktop
            // player but not the embedded one.
            if (player.id.startsWith(manualIdPrefix) || start + player.foundAfterMs > at)
                continue;
            lines.append({start + player.foundAfterMs,
                          QStringLiteral("INFO  Found %1 at %2:%3, score %4%5")
                              .arg(player.name, player.address)
                              .arg(player.port)
                              .arg(player.local ? QStringLiteral("0.93") : QStringLiteral("0.71"))
                              .arg(player.local ? QStringLiteral(" (local)") : QString())});
        }
        // The closing line appears once the round has run its full length, the same moment at
        // which searchActive() turns false for it.
        if (start + searchDurationMs <= at)
            lines.append({start + searchDurationMs,
                          QStringLiteral("INFO  Discovery round %1 finished").arg(round + 1)});
    }
    // The calculated lines were appended at the end and need sorting into place. A stable sort
    // keeps lines of the same millisecond in the order they were added, stored ones first.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LogLine& a, const LogLine& b) { return a.atMs < b.atMs; });
    return logText(lines);
}

QString BridgeSimulation::roonLogText() const {
    QList<LogLine> lines = roonLines;
    // The phase lines exist only while the integration is on: switching it off removes them from
    // the text, and after switching it on again they follow the new start time. The stored lines
    // for on and off remain.
    if (stored.roonDesiredEnabled) {
        const qint64 at = now();
        const std::pair<qint64, const char*> phases[] = {
            {0, "INFO  Phase discovering: looking for a Roon core"},
            {1000, "INFO  Phase connecting: Roon Core (Studio) at 192.168.178.20:9330"},
            {2000, "INFO  Phase authorization_required: enable the extension in Roon's settings"},
            {4000, "INFO  Phase connected: authorized, zone Wohnzimmer"},
        };
        for (const auto& [offset, text] : phases)
            if (roonEnabledAtMs + offset <= at)
                lines.append({roonEnabledAtMs + offset, QString::fromLatin1(text)});
    }
    // The stored line about enabling and the first phase can share a millisecond; the stable sort
    // then leaves the enabling line first.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LogLine& a, const LogLine& b) { return a.atMs < b.atMs; });
    return logText(lines);
}
