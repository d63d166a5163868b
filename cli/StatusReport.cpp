/*
 * Turns the state read from the Bridge into what the command line prints, either as text lines or
 * as JSON. The status text takes a finished presentation and filters its strings for a terminal.
 * The JSON side nests small builders: the status document holds the manager block, the inspector's
 * counts and the presentation's lines, and the monitor document holds the longer report. Optional
 * values become null under a key that is still there, so a reader finds the same keys each time.
 * No state is kept between calls apart from constant tables.
 */
#include "StatusReport.h"

#include "AgentState.h"
#include "ReportFormatting.h"
#include "TextPair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

const QString indent = QStringLiteral("  ");

// The null is explicit because inserting an undefined value into a QJsonObject would drop the key
// instead.
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalFlag(const std::optional<bool>& flag) {
    return flag ? QJsonValue(*flag) : QJsonValue(QJsonValue::Null);
}

// A line without a colour gets null, which is not the same as "normal", the name of a role the
// presentation has set.
QJsonObject styled(const StyledText& line) {
    return {{QStringLiteral("text"), line.text},
            {QStringLiteral("colour"), line.colour ? QJsonValue(colourName(*line.colour)) : QJsonValue()}};
}

// The part that `status --json` and `monitor --json` share: the first takes it as it is, the
// second adds the limit and the lists. A key added here shows up in both.
QJsonObject inspectorJson(const InspectorSnapshot& snapshot) {
    return {
        {QStringLiteral("enabled"), snapshot.enabled},
        {QStringLiteral("logEnabled"), snapshot.logEnabled},
        {QStringLiteral("status"), snapshot.status},
        {QStringLiteral("open"), snapshot.open},
        {QStringLiteral("newOpen60s"), snapshot.newOpen60s},
        {QStringLiteral("peakOpen"), snapshot.peakOpen},
        {QStringLiteral("totalOpened"), snapshot.totalOpened},
        {QStringLiteral("capturedUtc"), utcTime(snapshot.capturedUtc)},
        {QStringLiteral("selectedHqPlayerHost"), snapshot.selectedHqPlayerHost},
    };
}

QJsonObject reportJson(const InspectorSnapshot& snapshot) {
    QJsonObject report = inspectorJson(snapshot);
    report.insert(QStringLiteral("limit"),
                  snapshot.limit ? QJsonValue(QJsonObject{
                                       {QStringLiteral("scope"), snapshot.limit->scope},
                                       {QStringLiteral("enabled"), snapshot.limit->enabled},
                                       {QStringLiteral("attempts60s"), snapshot.limit->attempts60s},
                                       {QStringLiteral("effectiveLimit"), snapshot.limit->effectiveLimit},
                                   })
                                 : QJsonValue());
    // Byte counts go in as qint64, which QJsonValue keeps as an integer; passed as a double, a
    // count such as 9007199254740993, above 2^53, would be rounded to 9007199254740992. An empty
    // list gives an empty array, not null.
    QJsonArray groups;
    for (const ConnectionGroup& group : snapshot.groups)
        groups.append(QJsonObject{{QStringLiteral("target"), group.target},
                                  {QStringLiteral("open"), group.open},
                                  {QStringLiteral("oldestSeconds"), group.oldestSeconds},
                                  {QStringLiteral("rxBytes"), qint64(group.rxBytes)},
                                  {QStringLiteral("txBytes"), qint64(group.txBytes)}});
    report.insert(QStringLiteral("groups"), groups);
    QJsonArray connections;
    for (const ConnectionEntry& entry : snapshot.connections)
        connections.append(QJsonObject{{QStringLiteral("id"), qint64(entry.id)},
                                       {QStringLiteral("target"), entry.target},
                                       {QStringLiteral("owner"), entry.owner},
                                       {QStringLiteral("reason"), entry.reason},
                                       {QStringLiteral("remote"), entry.remote},
                                       {QStringLiteral("local"), entry.local},
                                       {QStringLiteral("ageSeconds"), entry.ageSeconds},
                                       {QStringLiteral("rxBytes"), qint64(entry.rxBytes)},
                                       {QStringLiteral("txBytes"), qint64(entry.txBytes)}});
    report.insert(QStringLiteral("connections"), connections);
    QJsonArray targets;
    for (const ConnectionTarget& target : snapshot.hqPlayerTargets)
        targets.append(QJsonObject{
            {QStringLiteral("host"), target.host},
            {QStringLiteral("status"), target.status},
            {QStringLiteral("retryUtc"), utcTime(target.retryUtc)},
            {QStringLiteral("open"), target.open},
            {QStringLiteral("attempts"), qint64(target.attempts)},
            {QStringLiteral("attempts60s"), target.attempts60s},
            {QStringLiteral("connected"), qint64(target.connected)},
            {QStringLiteral("connected60s"), target.connected60s},
            {QStringLiteral("closed"), qint64(target.closed)},
            {QStringLiteral("closed60s"), target.closed60s},
            {QStringLiteral("connectFailures"), qint64(target.connectFailures)},
            {QStringLiteral("connectFailures60s"), target.connectFailures60s},
            {QStringLiteral("connectTimeouts"), qint64(target.connectTimeouts)},
            {QStringLiteral("connectTimeouts60s"), target.connectTimeouts60s},
            {QStringLiteral("commandTimeouts"), qint64(target.commandTimeouts)},
            {QStringLiteral("commandTimeouts60s"), target.commandTimeouts60s},
            {QStringLiteral("deferred"), qint64(target.deferred)},
            {QStringLiteral("deferred60s"), target.deferred60s},
        });
    report.insert(QStringLiteral("hqPlayerTargets"), targets);
    return report;
}

// One column of a tab-separated line.
QString column(const QString& text) {
    // terminalText lets tabs and line breaks through, but here they part columns and lines, so
    // each becomes one blank: "Living", a tab and "Room" stay one column as "Living Room".
    QString plain = terminalText(text);
    plain.replace(u'\t', u' ');
    plain.replace(u'\n', u' ');
    return plain;
}

// The kelvanectl commands a script may give now, by the actions of the window's controls behind them.
const QList<std::pair<QString, QList<Action>>>& commandActions() {
    // The first of each pair is the key written to `actions`, so renaming one changes the output.
    // The second lists alternatives, not conditions: statusJson asks for just one of them to be
    // enabled, which matters for restart with its two.
    static const QList<std::pair<QString, QList<Action>>> all{
        {QStringLiteral("start"), {Action::start}},
        {QStringLiteral("stop"), {Action::stop}},
        {QStringLiteral("restart"), {Action::start, Action::stop}},
        {QStringLiteral("autostart"), {Action::autostart}},
        {QStringLiteral("diagnostic"), {Action::diagnostic}},
        {QStringLiteral("ranking"), {Action::ranking}},
        {QStringLiteral("roon"), {Action::roon}},
        {QStringLiteral("roonLog"), {Action::roonLogging}},
        {QStringLiteral("inspector"), {Action::inspector}},
        {QStringLiteral("inspectorLog"), {Action::inspectorLogging}},
        {QStringLiteral("hqplayerSelect"), {Action::manual}},
        {QStringLiteral("hqplayerDiscover"), {Action::discover}},
        {QStringLiteral("hqplayerAdd"), {Action::manual}},
        {QStringLiteral("address"), {Action::address}},
    };
    return all;
}

// An endpoint line that shows "–" or nothing names no endpoint.
QJsonValue endpointValue(const std::optional<QString>& endpoint) {
    // The dash is a sign for people; a script gets null and need not know it.
    if (!endpoint || endpoint->isEmpty() || *endpoint == QStringLiteral("–"))
        return QJsonValue(QJsonValue::Null);
    return *endpoint;
}

// The lines of statusText, by the names of the window's labels.
QJsonObject linesJson(const Presentation& shown) {
    QJsonObject lines{
        {QStringLiteral("bridgeStatus"), styled(shown.bridgeStatus)},
        {QStringLiteral("bridgeEndpoint"), shown.bridgeEndpoint},
        {QStringLiteral("bridgeContact"), shown.bridgeContact},
        {QStringLiteral("addressText"), shown.addressText},
        {QStringLiteral("hqpName"), shown.hqpName.value_or(QStringLiteral("HQPlayer"))},
        {QStringLiteral("hqpStatus"), styled(shown.hqpStatus)},
        {QStringLiteral("hqpEndpoint"), endpointValue(shown.hqpEndpoint)},
        {QStringLiteral("hqpContact"), shown.hqpContact},
        {QStringLiteral("roonStatus"), styled(shown.roonStatus)},
        {QStringLiteral("inspectorSummary"),
         shown.inspectorSummary ? QJsonValue(styled(*shown.inspectorSummary)) : QJsonValue()},
        {QStringLiteral("trayText"), shown.trayText},
    };
    // All three must hold, since the element may be there but hidden, or visible with its text
    // left unset. statusText tests the same; a change to one needs the other, or the text and the
    // JSON would differ.
    const bool discoveryShown = shown.discovery && shown.discovery->visible && shown.discovery->text;
    lines.insert(QStringLiteral("discovery"),
                 discoveryShown ? QJsonValue(styled({*shown.discovery->text, shown.discovery->colour}))
                                : QJsonValue());
    return lines;
}

} // namespace

// The names are written to the JSON, so scripts may depend on them. The switch has no default,
// which lets a compiler that checks enum switches point out a role added later; without a case it
// comes out as "normal".
QString colourName(ColourRole role) {
    switch (role) {
    case ColourRole::green:
        return QStringLiteral("green");
    case ColourRole::orange:
        return QStringLiteral("orange");
    case ColourRole::red:
        return QStringLiteral("red");
    case ColourRole::secondary:
        return QStringLiteral("secondary");
    case ColourRole::normal:
        break;
    }
    return QStringLiteral("normal");
}

QString terminalText(const QString& text) {
    QString plain = text;
    for (QChar& c : plain) {
        // Replaced are the codes below 0x20 apart from the two exceptions, DEL, and 0x80 to 0x9f,
        // where 0x9b can open a control sequence just as ESC with "[" does. Of ESC and "[31m" the
        // "[31m" stays as harmless-looking plain text. A carriage return is replaced too, as it
        // would move the cursor back over the line.
        const char16_t code = c.unicode();
        if ((code < 0x20 && code != u'\n' && code != u'\t') || (code >= 0x7f && code <= 0x9f))
            c = QChar(0xFFFD);
    }
    return plain;
}

QString installationLine(bool installed, const QString& language) {
    if (installed)
        return {};
    return TextPair{QStringLiteral("Die Bridge ist für diesen Benutzer nicht installiert."),
                    QStringLiteral("The Bridge is not installed for this user.")}
               .in(language) +
           u'\n';
}

// Only the setting is filtered, the label being fixed text. statusText relies on the line break at
// the end and cuts it off again.
QString addressLine(const Presentation& shown, const QString& language) {
    return TextPair{QStringLiteral("Bridge-Server IPv4: "), QStringLiteral("Bridge Server IPv4: ")}.in(
               language) +
           terminalText(shown.addressText) + u'\n';
}

QString statusText(const Presentation& shown, const QString& language) {
    QStringList lines;
    // Empty texts leave no line behind, not even an indented blank one. The test comes before the
    // prefix is added, as the two together would not be empty.
    const auto add = [&](const QString& prefix, const QString& text) {
        if (!text.isEmpty())
            lines << prefix + terminalText(text);
    };
    lines << QStringLiteral("Bridge Server");
    add(indent, shown.bridgeStatus.text);
    add(indent, shown.bridgeEndpoint);
    add(indent, shown.bridgeContact);
    lines << terminalText(shown.hqpName.value_or(QStringLiteral("HQPlayer")));
    add(indent, shown.hqpStatus.text);
    add(indent, shown.hqpEndpoint.value_or(QString()));
    add(indent, shown.hqpContact);
    add(QString(), shown.roonStatus.text);
    // addressLine ends with a line break of its own and join adds another; without the cut a blank
    // line would follow the address.
    lines << addressLine(shown, language).chopped(1);
    if (shown.discovery && shown.discovery->visible && shown.discovery->text)
        add(QString(), *shown.discovery->text);
    if (shown.inspectorSummary)
        add(QStringLiteral("Connection Inspector: "), shown.inspectorSummary->text);
    return lines.join(u'\n') + u'\n';
}

QJsonObject managerJson(const RuntimeManager& manager) {
    const PowerStatus& power = manager.power;
    const RuntimeStatus& runtime = manager.runtime;
    const RoonStatus& roon = manager.roon;
    QJsonArray players;
    // The same seven fields as in hqPlayersJson, which adds a title in the user's language; a
    // field added to one list has to be added to the other by hand.
    for (const HqPlayerChoice& choice : manager.hqplayers)
        players.append(QJsonObject{
            {QStringLiteral("id"), choice.id},
            {QStringLiteral("name"), choice.name},
            {QStringLiteral("address"), choice.address},
            {QStringLiteral("port"), choice.port},
            {QStringLiteral("local"), choice.local},
            {QStringLiteral("reachable"), choice.reachable},
            {QStringLiteral("active"), choice.active},
        });
    // A QJsonValue made without an argument is null, and stays so without a preference. With one
    // there is an object, whose own `locale` may still be null beside its revision, so a script
    // can tell the two cases apart.
    QJsonValue locale;
    if (manager.localePreference)
        locale = QJsonObject{{QStringLiteral("locale"), optionalText(manager.localePreference->locale)},
                             {QStringLiteral("revision"), manager.localePreference->revision}};
    // `healthConnected` has three states, true, false and null when absent; a plain bool would
    // turn the missing value into false. `observedUtc` passes through utcTime, so a time that
    // cannot be read becomes null instead of being copied.
    return {
        {QStringLiteral("serverInstanceId"), manager.serverInstanceId},
        {QStringLiteral("version"), manager.version},
        {QStringLiteral("power"),
         QJsonObject{{QStringLiteral("enabled"), power.enabled},
                     {QStringLiteral("state"), power.state},
                     {QStringLiteral("observationRunning"), power.observationRunning}}},
        {QStringLiteral("runtime"),
         QJsonObject{
             {QStringLiteral("host"), runtime.host},
             {QStringLiteral("port"), runtime.port},
             {QStringLiteral("endpoint"), runtime.endpoint},
             {QStringLiteral("name"), runtime.name},
             {QStringLiteral("healthConnected"), optionalFlag(runtime.healthConnected)},
             {QStringLiteral("connectionState"), optionalText(runtime.connectionState)},
             {QStringLiteral("searchActive"), runtime.searchActive},
             {QStringLiteral("selectionRequired"), runtime.selectionRequired},
             {QStringLiteral("available"), runtime.available},
             {QStringLiteral("observationHost"), runtime.observationHost},
             {QStringLiteral("observedUtc"), utcTime(runtime.observedUtc)},
             {QStringLiteral("pushConnected"), runtime.pushConnected},
             {QStringLiteral("pushError"), runtime.pushError},
         }},
        {QStringLiteral("config"),
         QJsonObject{{QStringLiteral("roonDesiredEnabled"), manager.config.roonDesiredEnabled},
                     {QStringLiteral("logs"),
                      QJsonObject{{QStringLiteral("diagnostic"), manager.config.logs.diagnostic},
                                  {QStringLiteral("ranking"), manager.config.logs.ranking},
                                  {QStringLiteral("roon"), manager.config.logs.roon}}}}},
        {QStringLiteral("roon"),
         QJsonObject{
             {QStringLiteral("effectiveEnabled"), roon.effectiveEnabled},
             {QStringLiteral("phase"), roon.phase},
             {QStringLiteral("connected"), roon.connected},
             {QStringLiteral("authorized"), roon.authorized},
             {QStringLiteral("coreName"), roon.coreName},
             {QStringLiteral("host"), roon.host},
             {QStringLiteral("port"), roon.port},
             {QStringLiteral("activeZone"), roon.activeZone},
             {QStringLiteral("error"), roon.error},
         }},
        {QStringLiteral("hqplayers"), players},
        {QStringLiteral("localePreference"), locale},
    };
}

// `reachable` is passed on but not consulted: the manager and inspector blocks are filled from the
// last snapshot whenever there is one, so `bridge.reachable` may be false beside a filled manager
// block.
QJsonObject statusJson(const StatusFacts& facts, const PresentationInput& input, const Presentation& shown) {
    const std::optional<InspectorSnapshot>& snapshot = input.lastSnapshot;
    QJsonValue refreshError;
    if (input.refreshError)
        refreshError = errorJson(explainError(*input.refreshError, input.language, facts.server));
    // `lastContact` is already a date and time and needs no parsing, but it takes the form utcTime
    // gives, UTC with milliseconds.
    QJsonObject bridge{
        {QStringLiteral("reachable"), input.reachable},
        {QStringLiteral("agentState"), agentStateName(input.serviceState)},
        {QStringLiteral("refreshError"), refreshError},
        {QStringLiteral("lastContact"),
         input.lastBridgeContact ? QJsonValue(input.lastBridgeContact->toUTC().toString(Qt::ISODateWithMs))
                                 : QJsonValue()},
        {QStringLiteral("advertisedAddress"), optionalText(input.advertisedAddress)},
        {QStringLiteral("pinnedAddress"), optionalText(input.pinnedIPv4)},
        {QStringLiteral("availableIPv4"), QJsonArray::fromStringList(facts.availableIPv4)},
        {QStringLiteral("endpoint"), shown.bridgeEndpoint},
        {QStringLiteral("autostart"), input.autostart},
        {QStringLiteral("installed"), facts.installed},
        {QStringLiteral("certificatePresent"), facts.certificate},
    };
    QJsonObject actions;
    // The flags are joined by "or", starting from false, so with start off and stop on, restart is
    // possible. An action absent from the hash counts as false, since QHash gives a default value
    // for a missing key.
    for (const auto& [name, needed] : commandActions()) {
        bool possible = false;
        for (const Action action : needed)
            possible = possible || facts.enabled.value(action);
        actions.insert(name, possible);
    }
    // QJsonObject keeps its keys sorted, so the order written here is not the order in the output.
    // `manager` is null in two cases, with no snapshot and with a snapshot that has no manager
    // block; `inspector` tells them apart, being null only in the first.
    return {
        {QStringLiteral("schemaVersion"), jsonSchemaVersion},
        {QStringLiteral("managerVersion"),
         facts.managerVersion.isEmpty() || facts.managerVersion == QStringLiteral("–")
             ? QJsonValue()
             : facts.managerVersion},
        {QStringLiteral("language"), input.language},
        {QStringLiteral("bridge"), bridge},
        {QStringLiteral("actions"), actions},
        {QStringLiteral("manager"),
         snapshot && snapshot->manager ? QJsonValue(managerJson(*snapshot->manager)) : QJsonValue()},
        {QStringLiteral("inspector"), snapshot ? QJsonValue(inspectorJson(*snapshot)) : QJsonValue()},
        {QStringLiteral("lines"), linesJson(shown)},
    };
}

// `title` is the one field made with `language`; the others are copied from the choice. With no
// players the array is empty and the key stays.
QJsonObject hqPlayersJson(const QList<HqPlayerChoice>& choices, const QString& language) {
    QJsonArray players;
    for (const HqPlayerChoice& choice : choices)
        players.append(QJsonObject{
            {QStringLiteral("id"), choice.id},
            {QStringLiteral("name"), choice.name},
            {QStringLiteral("address"), choice.address},
            {QStringLiteral("port"), choice.port},
            {QStringLiteral("local"), choice.local},
            {QStringLiteral("reachable"), choice.reachable},
            {QStringLiteral("active"), choice.active},
            {QStringLiteral("title"), choiceTitle(choice, language)},
        });
    return {{QStringLiteral("schemaVersion"), jsonSchemaVersion}, {QStringLiteral("hqplayers"), players}};
}

// `pinnedActive` has three values: null without a pinned address, true when that address is among
// the available ones, false when it is not. The strings are compared exactly, so both must be
// written in the same form.
QJsonObject addressJson(const std::optional<QString>& pinned, const std::optional<QString>& advertised,
                        const QStringList& available) {
    return {
        {QStringLiteral("schemaVersion"), jsonSchemaVersion},
        {QStringLiteral("pinnedAddress"), optionalText(pinned)},
        {QStringLiteral("pinnedActive"), pinned ? QJsonValue(available.contains(*pinned)) : QJsonValue()},
        {QStringLiteral("advertisedAddress"), optionalText(advertised)},
        {QStringLiteral("availableIPv4"), QJsonArray::fromStringList(available)},
    };
}

// The two arguments are independent: after a failed poll the error can stand beside a report read
// earlier, and neither hides the other.
QJsonObject monitorJson(const std::optional<InspectorSnapshot>& snapshot,
                        const std::optional<ExplainedError>& error) {
    return {
        {QStringLiteral("schemaVersion"), jsonSchemaVersion},
        {QStringLiteral("error"), error ? QJsonValue(errorJson(*error)) : QJsonValue()},
        {QStringLiteral("report"), snapshot ? QJsonValue(reportJson(*snapshot)) : QJsonValue()},
    };
}

QJsonObject errorJson(const ExplainedError& error) {
    return {{QStringLiteral("kind"), error.kind}, {QStringLiteral("text"), error.text}};
}

QJsonValue utcTime(const std::optional<QString>& serverTime) {
    if (!serverTime)
        return QJsonValue(QJsonValue::Null);
    const std::optional<QDateTime> instant = parseInternetDate(*serverTime);
    if (!instant)
        return QJsonValue(QJsonValue::Null);
    // An instant of 12:00 at +02:00 is written with the time 10:00:00.000Z.
    return instant->toUTC().toString(Qt::ISODateWithMs);
}

// Compact output has no line breaks and those inside strings are escaped, so the one added here is
// the only one and a reader can take the stream line by line.
QString jsonLine(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
}

// No line break is added, as the indented form already ends with one.
QString jsonText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// An empty list gives an empty string, with no notice. The separating tabs are put in after the ID
// and the title are filtered, so each line has exactly two.
QString hqPlayerLines(const QList<HqPlayerChoice>& choices, const QString& language) {
    QString lines;
    for (const HqPlayerChoice& choice : choices)
        lines += (choice.active ? QStringLiteral("●") : QStringLiteral("○")) + u'\t' + column(choice.id) +
                 u'\t' + column(choiceTitle(choice, language)) + u'\n';
    return lines;
}
