#include "StatusReport.h"

#include "AgentState.h"
#include "TextPair.h"

#include <QJsonArray>
#include <QStringList>

namespace {

const QString indent = QStringLiteral("  ");

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalFlag(const std::optional<bool>& flag) {
    return flag ? QJsonValue(*flag) : QJsonValue(QJsonValue::Null);
}

QJsonObject styled(const StyledText& line) {
    return {{QStringLiteral("text"), line.text},
            {QStringLiteral("colour"), line.colour ? QJsonValue(colourName(*line.colour)) : QJsonValue()}};
}

QJsonObject inspectorJson(const InspectorSnapshot& snapshot) {
    return {
        {QStringLiteral("enabled"), snapshot.enabled},
        {QStringLiteral("logEnabled"), snapshot.logEnabled},
        {QStringLiteral("status"), snapshot.status},
        {QStringLiteral("open"), snapshot.open},
        {QStringLiteral("newOpen60s"), snapshot.newOpen60s},
        {QStringLiteral("peakOpen"), snapshot.peakOpen},
        {QStringLiteral("totalOpened"), snapshot.totalOpened},
        {QStringLiteral("capturedUtc"), optionalText(snapshot.capturedUtc)},
        {QStringLiteral("selectedHqPlayerHost"), snapshot.selectedHqPlayerHost},
    };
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
        {QStringLiteral("hqpEndpoint"), shown.hqpEndpoint.value_or(QString())},
        {QStringLiteral("hqpContact"), shown.hqpContact},
        {QStringLiteral("roonStatus"), styled(shown.roonStatus)},
        {QStringLiteral("inspectorSummary"),
         shown.inspectorSummary ? QJsonValue(styled(*shown.inspectorSummary)) : QJsonValue()},
        {QStringLiteral("trayText"), shown.trayText},
    };
    const bool discoveryShown = shown.discovery && shown.discovery->visible && shown.discovery->text;
    lines.insert(QStringLiteral("discovery"),
                 discoveryShown ? QJsonValue(styled({*shown.discovery->text, shown.discovery->colour}))
                                : QJsonValue());
    return lines;
}

} // namespace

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
        const char16_t code = c.unicode();
        if ((code < 0x20 && code != u'\n' && code != u'\t') || (code >= 0x7f && code <= 0x9f))
            c = QChar(0xFFFD);
    }
    return plain;
}

QString addressLine(const Presentation& shown, const QString& language) {
    return TextPair{QStringLiteral("Bridge-Server IPv4: "), QStringLiteral("Bridge Server IPv4: ")}.in(
               language) +
           terminalText(shown.addressText) + u'\n';
}

QString statusText(const Presentation& shown, const QString& language) {
    QStringList lines;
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
    QJsonValue locale;
    if (manager.localePreference)
        locale = QJsonObject{{QStringLiteral("locale"), optionalText(manager.localePreference->locale)},
                             {QStringLiteral("revision"), manager.localePreference->revision}};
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
             {QStringLiteral("observedUtc"), optionalText(runtime.observedUtc)},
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

QJsonObject statusJson(const PresentationInput& input, const Presentation& shown, bool installed) {
    const std::optional<InspectorSnapshot>& snapshot = input.lastSnapshot;
    QJsonObject bridge{
        {QStringLiteral("reachable"), input.reachable},
        {QStringLiteral("agentState"), agentStateName(input.serviceState)},
        {QStringLiteral("refreshError"), optionalText(input.refreshError)},
        {QStringLiteral("lastContact"),
         input.lastBridgeContact ? QJsonValue(input.lastBridgeContact->toUTC().toString(Qt::ISODateWithMs))
                                 : QJsonValue()},
        {QStringLiteral("advertisedAddress"), optionalText(input.advertisedAddress)},
        {QStringLiteral("pinnedAddress"), optionalText(input.pinnedIPv4)},
        {QStringLiteral("endpoint"), shown.bridgeEndpoint},
        {QStringLiteral("autostart"), input.autostart},
        {QStringLiteral("installed"), installed},
    };
    return {
        {QStringLiteral("language"), input.language},
        {QStringLiteral("bridge"), bridge},
        {QStringLiteral("manager"),
         snapshot && snapshot->manager ? QJsonValue(managerJson(*snapshot->manager)) : QJsonValue()},
        {QStringLiteral("inspector"), snapshot ? QJsonValue(inspectorJson(*snapshot)) : QJsonValue()},
        {QStringLiteral("lines"), linesJson(shown)},
    };
}
