/*
 * Turns one PresentationInput into the texts, colours and setting values that the window and the
 * tray show, keeping nothing between calls. present works in layers: the endpoint and the server's
 * own line, then what the last snapshot reports, then, if the server does not answer,
 * applyUnreachable over the status lines. That order matters, because the last layer replaces
 * lines the snapshot has just filled, while settings and the choice list keep their last known
 * values. planChoiceList separately works out how the player list has to change.
 */
#include "Presentation.h"

#include "BridgePorts.h"
#include "BuildSettings.h"
#include "ReportFormatting.h"
#include "TextPair.h"

using namespace Qt::StringLiterals;

namespace {

using State = ServiceState;

// Shown in place of a value that is absent, such as an empty endpoint or a contact that never
// happened.
const QString dash = u"–"_s;
const TextPair contactLabel{u"Letzter erfolgreicher Kontakt: "_s, u"Last successful contact: "_s};
// Both unconfirmed texts are used with and without a reachable server, so sharing them keeps the
// wording the same in present and applyUnreachable.
const TextPair unconfirmedHqPlayer{u"○ Status unbestätigt"_s, u"○ Status unconfirmed"_s};
const TextPair unconfirmedRoon{u"○ Roon: Status unbestätigt"_s, u"○ Roon: Status unconfirmed"_s};

// Any other state that is not reachable is left to the error and checking cases of the callers.
bool stoppedAgent(State state) {
    return state == State::unloaded || state == State::stopped;
}

// The wildcard address means "all interfaces" and is no target a client can use, so it counts as
// no address.
bool usableAdvertised(const std::optional<QString>& address) {
    return address && !address->isEmpty() && *address != "0.0.0.0"_L1;
}

// Picks the host in the order advertised, pinned, local name. With both an advertised and a pinned
// address, the advertised one is shown and the pin only removes the "automatic" suffix.
void applyEndpoint(const PresentationInput& input, Presentation& out) {
    const QString& language = input.language;
    QString host;
    if (usableAdvertised(input.advertisedAddress)) {
        host = *input.advertisedAddress;
        out.addressText = input.pinnedIPv4
                              ? host
                              : host + u" · "_s + TextPair{u"automatisch"_s, u"automatic"_s}.in(language);
    } else if (input.pinnedIPv4) {
        host = *input.pinnedIPv4;
        out.addressText = host;
    } else {
        // No address is known here, so the link uses the local host name while the address text
        // says only "Automatic".
        host = BuildSettings::BridgeLocalHostName;
        out.addressText = TextPair{u"Automatisch"_s, u"Automatic"_s}.in(language);
    }
    out.bridgeEndpoint = u"https://"_s + host + u':' + QString::number(bridgeHttpsPort);
}

// The order of the cases decides: an answer beats whatever the service state says, and a stopped
// agent is tested before refreshError, so the failed refresh of a stopped server reads "Stopped"
// and not "Status unconfirmed".
void applyBridgeLine(const PresentationInput& input, Presentation& out) {
    const QString& language = input.language;
    if (input.reachable) {
        out.bridgeStatus = {TextPair{u"● Läuft / erreichbar"_s, u"● Running / reachable"_s}.in(language),
                            ColourRole::green};
        out.trayText = TextPair{u"Bridge Server läuft"_s, u"Bridge Server is running"_s}.in(language);
    } else if (stoppedAgent(input.serviceState)) {
        out.bridgeStatus = {TextPair{u"○ Beendet"_s, u"○ Stopped"_s}.in(language), ColourRole::secondary};
        out.trayText = TextPair{u"Bridge Server beendet"_s, u"Bridge Server is stopped"_s}.in(language);
    } else if (input.refreshError) {
        out.bridgeStatus = {TextPair{u"● Status unbestätigt"_s, u"● Status unconfirmed"_s}.in(language),
                            ColourRole::orange};
        out.trayText = out.bridgeStatus.text;
    } else {
        out.bridgeStatus = {TextPair{u"● Status wird geprüft"_s, u"● Checking status"_s}.in(language),
                            ColourRole::secondary};
        out.trayText = out.bridgeStatus.text;
    }
    out.trayTintGreen = input.reachable;
}

// The colours are more than decoration: notificationFacts reads green as connected, red as lost
// and the others as unknown, so changing one here changes which notifications are sent. The power
// states come first, so a player that is switched off or still starting is not reported as lost.
StyledText hqPlayerLine(const RuntimeManager& manager, const QString& language) {
    const PowerStatus& power = manager.power;
    const RuntimeStatus& runtime = manager.runtime;
    if (power.state == "off"_L1)
        return {u"○ Power Off · Standby"_s, ColourRole::secondary};
    if (power.state == "stopping"_L1)
        return {TextPair{u"○ Power wird ausgeschaltet …"_s, u"○ Power is stopping …"_s}.in(language),
                ColourRole::secondary};
    if (power.state == "starting"_L1)
        return {TextPair{u"● Power startet …"_s, u"● Power is starting …"_s}.in(language),
                ColourRole::orange};
    // Only an explicit false gives red; otherwise the decision is left to the checks below.
    if (runtime.healthConnected == false)
        return {TextPair{u"● Nicht verbunden"_s, u"● Not connected"_s}.in(language), ColourRole::red};
    // A push error only casts doubt while the observation runs and the push connection is down.
    if (runtime.available &&
        (!power.observationRunning || runtime.pushConnected || runtime.pushError.isEmpty()))
        return {TextPair{u"● Verbunden"_s, u"● Connected"_s}.in(language), ColourRole::green};
    // Reached when the runtime is not available, or when it is but the observation runs, the push
    // connection is down and pushError has text. Orange then leaves the notification track as it
    // was.
    return {TextPair{u"● Status unbestätigt"_s, u"● Status unconfirmed"_s}.in(language), ColourRole::orange};
}

// Each part brings its own leading separator, so the result can be appended directly to a status
// text: core "Study" and zone "Kitchen" give " · Study · Zone: Kitchen", and with nothing known
// the result is empty.
QString roonDetails(const RoonStatus& roon) {
    QString location;
    // A port below 1 counts as not known and is left off. The location is only used further down
    // when the core has no name.
    if (!roon.host.isEmpty())
        location = roon.port >= 1 ? roon.host + u':' + QString::number(roon.port) : roon.host;
    const QString core = roon.coreName.isEmpty() ? location : roon.coreName;
    const QString zone = roon.activeZone.isEmpty() ? QString() : u"Zone: "_s + roon.activeZone;
    QString details;
    for (const QString& part : {core, zone})
        if (!part.isEmpty())
            details += u" · "_s + part;
    return details;
}

// The first matching case wins: the user's preference, then power, then whether Roon is needed at
// all. The phase is only looked at once these three allow a connection, so an old error does not
// show during standby.
StyledText roonLine(const RuntimeManager& manager, const QString& language) {
    const RoonStatus& roon = manager.roon;
    const QString& powerState = manager.power.state;
    if (!manager.config.roonDesiredEnabled)
        return {TextPair{u"○ Roon: Deaktiviert"_s, u"○ Roon: Disabled"_s}.in(language),
                ColourRole::secondary};
    if (powerState == "off"_L1 || powerState == "stopping"_L1)
        return {TextPair{u"○ Roon: Freigegeben · Power-Standby"_s,
                         u"○ Roon: Enabled by preference · Power standby"_s}
                    .in(language),
                ColourRole::secondary};
    if (powerState == "starting"_L1)
        return {TextPair{u"○ Roon: Freigegeben · Power startet …"_s,
                         u"○ Roon: Enabled by preference · Power is starting …"_s}
                    .in(language),
                ColourRole::secondary};
    if (!roon.effectiveEnabled)
        return {TextPair{u"○ Roon: Freigegeben · derzeit nicht benötigt"_s,
                         u"○ Roon: Enabled by preference · currently not required"_s}
                    .in(language),
                ColourRole::secondary};
    // The phase alone is not enough; without both flags, "connected" falls through to the
    // connecting text at the end.
    if (roon.phase == "connected"_L1 && roon.connected && roon.authorized)
        return {TextPair{u"● Roon: Verbunden"_s, u"● Roon: Connected"_s}.in(language) + roonDetails(roon),
                ColourRole::green};
    if (roon.phase == "authorization_required"_L1)
        return {TextPair{u"● Roon: Autorisierung erforderlich"_s, u"● Roon: Authorization required"_s}.in(
                    language) +
                    roonDetails(roon),
                ColourRole::orange};
    if (roon.phase == "error"_L1 || roon.phase == "registration_failed"_L1)
        return {TextPair{u"● Roon: Fehler · "_s, u"● Roon: Error · "_s}.in(language) + roon.error,
                ColourRole::red};
    // Also catches phases not named above, so a new one reads as connecting until it gets its own
    // case.
    return {TextPair{u"● Roon: Verbindung wird aufgebaut"_s, u"● Roon: Connecting"_s}.in(language) +
                roonDetails(roon),
            ColourRole::orange};
}

// The counters follow in both cases, so a switched-off inspector still shows the numbers of its
// snapshot.
StyledText inspectorLine(const InspectorSnapshot& inspector, const QString& language) {
    StyledText line = inspector.enabled
                          ? StyledText{u"● Normal"_s, ColourRole::normal}
                          : StyledText{TextPair{u"○ Aus"_s, u"○ Off"_s}.in(language), ColourRole::secondary};
    line.text += TextPair{u" · Offen: "_s, u" · Open: "_s}.in(language) + QString::number(inspector.open) +
                 TextPair{u" · Neu / 60 s: "_s, u" · New / 60 s: "_s}.in(language) +
                 QString::number(inspector.newOpen60s) + u" · Peak: "_s + QString::number(inspector.peakOpen);
    return line;
}

// The count covers the whole list, but only the first three addresses are named: five hits give "5
// confirmed devices", three addresses and a closing " …"; three hits give no ellipsis.
QString searchLine(const QList<HqPlayerChoice>& reachable, const QString& language) {
    const QString count = QString::number(reachable.size());
    QString line = TextPair{u"Suche läuft … "_s + count + u" bestätigte Treffer"_s,
                            u"Searching … "_s + count + u" confirmed devices"_s}
                       .in(language);
    if (reachable.isEmpty())
        return line;
    QStringList shown;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, reachable.size()); ++i)
        shown << reachable[i].address;
    line += u" · "_s + shown.join(u" · "_s);
    if (reachable.size() > 3)
        line += u" …"_s;
    return line;
}

// The first matching case wins, so the order below is the priority of the messages.
DiscoveryLine discoveryLine(const RuntimeManager& manager, const QString& language) {
    const RuntimeStatus& runtime = manager.runtime;
    const QString& powerState = manager.power.state;
    // Unreachable choices are filtered out here, because the search text calls its hits confirmed
    // and the later "listed" message must not rest on them.
    QList<HqPlayerChoice> reachable;
    for (const HqPlayerChoice& choice : manager.hqplayers)
        if (choice.reachable)
            reachable << choice;

    const auto shown = [](const QString& text, ColourRole colour) {
        return DiscoveryLine{true, text, colour};
    };
    const auto secondary = [&](const TextPair& text) {
        return shown(text.in(language), ColourRole::secondary);
    };

    // Tested before the runtime values, so a search flag still set does not show as a running
    // search while power is off.
    if (powerState == "off"_L1 || powerState == "stopping"_L1)
        return secondary(
            {u"Power Off · Die Gerätesuche pausiert."_s, u"Power Off · Device discovery is paused."_s});
    // Comes before the running search, because here the user has to act.
    if (runtime.selectionRequired)
        return shown(TextPair{u"Mehrere HQPlayer gefunden. Bitte einen HQPlayer in der Liste auswählen."_s,
                              u"Multiple HQPlayers found. Select a HQPlayer from the list."_s}
                         .in(language),
                     ColourRole::orange);
    if (runtime.searchActive)
        return shown(searchLine(reachable, language), ColourRole::orange);
    if (runtime.connectionState == u"startup_discovery_waiting"_s)
        return secondary({u"Noch kein HQPlayer erreichbar. Die Suche wird automatisch wiederholt."_s,
                          u"No HQPlayer reachable yet. Discovery will retry automatically."_s});
    if (runtime.connectionState == u"recovery_waiting"_s)
        return secondary({u"Kein erreichbarer HQPlayer. Die automatische Suche wird wiederholt."_s,
                          u"No reachable HQPlayer. Automatic discovery will retry."_s});
    // A working connection needs no discovery line; its text stays as it was, only hidden.
    if (runtime.available && runtime.healthConnected != false && !runtime.host.isEmpty())
        return DiscoveryLine{false, std::nullopt, ColourRole::secondary};
    // The case above took the available runtimes with a host, so this one is healthy but not yet
    // available.
    if (runtime.healthConnected == true && !runtime.host.isEmpty())
        return shown(TextPair{u"HQPlayer übernommen · Initialisierung läuft … "_s,
                              u"HQPlayer selected · Initializing … "_s}
                             .in(language) +
                         runtime.endpoint,
                     ColourRole::secondary);
    // A host is set, but its health is false or not known yet.
    if (!runtime.host.isEmpty())
        return secondary({u"Verbindung zum ausgewählten HQPlayer wird geprüft …"_s,
                          u"Checking the selected HQPlayer connection …"_s});
    // From here on no host is selected; the list can still hold reachable players from an earlier
    // search.
    if (!reachable.isEmpty())
        return secondary(
            {u"Gefundene HQPlayer stehen in der Liste."_s, u"Discovered HQPlayers are listed."_s});
    return secondary({u"Die Gerätesuche startet bei Power On. „Neu suchen“ wiederholt sie."_s,
                      u"Discovery starts with Power On. “Search again” repeats it."_s});
}

void applyManager(const RuntimeManager& manager, const InspectorSnapshot& inspector, const QString& language,
                  const QLocale& locale, const QTimeZone& zone, Presentation& out) {
    const RuntimeStatus& runtime = manager.runtime;
    out.hqpName = runtime.name.isEmpty() ? u"HQPlayer"_s : runtime.name;
    out.hqpEndpoint = runtime.endpoint.isEmpty() ? dash : runtime.endpoint;
    // An observation of another host says nothing about contact with the one in use.
    const bool sameHost = runtime.observationHost.compare(runtime.host, Qt::CaseInsensitive) == 0;
    // Without a matching host, formattedDate is handed an empty optional instead of the time. The
    // comparison ignores case because host names do.
    out.hqpContact =
        contactLabel.in(language) +
        formattedDate(sameHost ? runtime.observedUtc : std::optional<QString>(), false, locale, zone);

    out.hqpStatus = hqPlayerLine(manager, language);
    out.roonStatus = roonLine(manager, language);

    const LogPreferences& logs = manager.config.logs;
    // Designated initialisers must follow the order in which SettingStates declares its fields.
    // The roon switch shows the user's preference; whether Roon is in use right now only affects
    // roonLine.
    out.settings = SettingStates{.diagnostic = logs.diagnostic,
                                 .ranking = logs.ranking,
                                 .roonLogging = logs.roon,
                                 .roon = manager.config.roonDesiredEnabled,
                                 .inspector = inspector.enabled,
                                 .inspectorLogging = inspector.logEnabled};
    out.inspectorSummary = inspectorLine(inspector, language);
    // Unreachable players stay in the list; choiceTitle marks them as such.
    out.choiceList = manager.hqplayers;
    out.discovery = discoveryLine(manager, language);
}

// Needs the result of applyManager, if there was one: the old status lines are replaced, because a
// snapshot from before says nothing about now.
void applyUnreachable(const PresentationInput& input, Presentation& out) {
    const QString& language = input.language;
    out.hqpStatus = {unconfirmedHqPlayer.in(language), ColourRole::secondary};
    out.roonStatus = {unconfirmedRoon.in(language), ColourRole::secondary};
    // An existing discovery line keeps its text and colour and is only hidden; without a snapshot,
    // a hidden line with neither is created.
    if (out.discovery)
        out.discovery->visible = false;
    else
        out.discovery = DiscoveryLine{false, std::nullopt, std::nullopt};

    // Same order as in applyBridgeLine, so both lines give the same reason for the missing answer.
    if (stoppedAgent(input.serviceState))
        out.inspectorSummary =
            StyledText{TextPair{u"Bridge Server ist beendet."_s, u"Bridge Server is stopped."_s}.in(language),
                       ColourRole::secondary};
    else if (input.refreshError)
        out.inspectorSummary = StyledText{
            TextPair{u"Status konnte nicht aktualisiert werden · "_s, u"Status could not be refreshed · "_s}
                    .in(language) +
                *input.refreshError,
            ColourRole::orange};
    else
        out.inspectorSummary = StyledText{dash, ColourRole::secondary};
}

} // namespace

QString contactText(const std::optional<QDateTime>& contact, const QString& language, const QLocale& locale,
                    const QTimeZone& zone) {
    return contactLabel.in(language) + (contact ? formattedDateTime(*contact, false, locale, zone) : dash);
}

Presentation present(const PresentationInput& input, const QLocale& locale, const QTimeZone& zone) {
    const QString& language = input.language;
    Presentation out{};
    applyEndpoint(input, out);
    applyBridgeLine(input, out);
    out.bridgeContact = contactText(input.lastBridgeContact, language, locale, zone);
    out.autostartOn = input.autostart;

    // A snapshot can come without a manager view. The settings, choice list and discovery line are
    // then not filled in here.
    if (input.lastSnapshot && input.lastSnapshot->manager) {
        applyManager(*input.lastSnapshot->manager, *input.lastSnapshot, language, locale, zone, out);
    } else {
        // No colour is set for these two lines; if the server is unreachable as well,
        // applyUnreachable makes them secondary.
        out.hqpStatus = {unconfirmedHqPlayer.in(language), std::nullopt};
        out.hqpContact = contactLabel.in(language) + dash;
        out.roonStatus = {unconfirmedRoon.in(language), std::nullopt};
    }

    // Has to stay last, or applyManager would put the old status lines back.
    if (!input.reachable)
        applyUnreachable(input, out);
    return out;
}

// Serves as entry 0 of the list and, in planChoiceList, as the sign of which language the list was
// built in.
QString choicePrompt(const QString& language) {
    return TextPair{u"HQPlayer auswählen"_s, u"Select HQPlayer"_s}.in(language);
}

// An unnamed local player at host "nas", port 4321, that does not answer becomes "HQPlayer ·
// nas:4321 · local · unreachable".
QString choiceTitle(const HqPlayerChoice& choice, const QString& language) {
    // An IPv6 literal needs brackets, or its colons would run into the port's.
    const QString address = choice.address.contains(u':') ? u'[' + choice.address + u']' : choice.address;
    QString title = (choice.name.isEmpty() ? u"HQPlayer"_s : choice.name) + u" · "_s + address + u':' +
                    QString::number(choice.port);
    if (choice.local)
        title += TextPair{u" · lokal"_s, u" · local"_s}.in(language);
    if (!choice.reachable)
        title += TextPair{u" · nicht erreichbar"_s, u" · unreachable"_s}.in(language);
    return title;
}

// Rebuilds only when the choices, the prompt or an empty control require it. itemTitles holds the
// choices without the prompt and stays empty when nothing is rebuilt; wantedIndex is worked out in
// both cases.
ChoiceListPlan planChoiceList(const QList<HqPlayerChoice>& shown, int itemCount, const QString& itemZeroTitle,
                              const QList<HqPlayerChoice>& list, const QString& language) {
    ChoiceListPlan plan{};
    plan.prompt = choicePrompt(language);
    // A language change alters the prompt, so it always rebuilds.
    plan.rebuild = !(list == shown && itemCount >= 1 && itemZeroTitle == plan.prompt);
    if (plan.rebuild)
        for (const HqPlayerChoice& choice : list)
            plan.itemTitles << choiceTitle(choice, language);
    // Without an active choice the prompt at index 0 stays selected.
    plan.wantedIndex = 0;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].active) {
            // The prompt takes index 0, so the choices are shifted by one: an active second choice
            // has i = 1 and gives 2. If several are active, the first wins.
            plan.wantedIndex = int(i) + 1;
            break;
        }
    return plan;
}
