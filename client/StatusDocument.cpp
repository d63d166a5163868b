/*
 * Ties the records of the status document to their JSON keys and turns reply bodies into those
 * records. Each layout pairs a key with a pointer to the member that receives its value, and a
 * record inside another is described by a layout of its own. The decode functions at the end hand
 * a body to the shared strict decoder, which works from these tables. acceptsManagerView is a
 * separate, later step: decoding settles the shape of a snapshot, this function whether the values
 * in its manager block are usable.
 */
#include "StatusDocument.h"

#include "StrictJson.h"

using namespace Qt::StringLiterals;

// Each record's fields in declaration order, which is also the order in which a bad record's problems are
// considered: the first failing field is the one reported.

template<> struct JsonLayout<PowerStatus> {
    // Key and member are joined only by this entry, so renaming the member in the struct does not
    // rename the key on the wire. A member added to the struct needs an entry too, or no JSON
    // value has a way into it.
    static constexpr std::tuple fields{
        jsonField("enabled"_L1, &PowerStatus::enabled),
        jsonField("state"_L1, &PowerStatus::state),
        jsonField("observationRunning"_L1, &PowerStatus::observationRunning),
    };
};

// The port is taken as a plain 64-bit integer without a range check; acceptsManagerView later
// narrows it to 1 to 65535.
template<> struct JsonLayout<RuntimeStatus> {
    static constexpr std::tuple fields{
        jsonField("host"_L1, &RuntimeStatus::host),
        jsonField("port"_L1, &RuntimeStatus::port),
        jsonField("endpoint"_L1, &RuntimeStatus::endpoint),
        jsonField("name"_L1, &RuntimeStatus::name),
        jsonField("healthConnected"_L1, &RuntimeStatus::healthConnected),
        jsonField("connectionState"_L1, &RuntimeStatus::connectionState),
        jsonField("searchActive"_L1, &RuntimeStatus::searchActive),
        jsonField("selectionRequired"_L1, &RuntimeStatus::selectionRequired),
        jsonField("available"_L1, &RuntimeStatus::available),
        jsonField("observationHost"_L1, &RuntimeStatus::observationHost),
        jsonField("observedUtc"_L1, &RuntimeStatus::observedUtc),
        jsonField("pushConnected"_L1, &RuntimeStatus::pushConnected),
        jsonField("pushError"_L1, &RuntimeStatus::pushError),
    };
};

// Has to stand above RuntimeConfig, which holds this record: C++ wants a specialisation declared
// before the first use that would instantiate the general template. The same holds for the other
// nested records here.
template<> struct JsonLayout<LogPreferences> {
    static constexpr std::tuple fields{
        jsonField("diagnostic"_L1, &LogPreferences::diagnostic),
        jsonField("ranking"_L1, &LogPreferences::ranking),
        jsonField("roon"_L1, &LogPreferences::roon),
    };
};

template<> struct JsonLayout<RuntimeConfig> {
    // Since logs is a record itself, a problem inside it is reported with the longer path, for
    // example "manager.config.logs.ranking".
    static constexpr std::tuple fields{
        jsonField("roonDesiredEnabled"_L1, &RuntimeConfig::roonDesiredEnabled),
        jsonField("logs"_L1, &RuntimeConfig::logs),
    };
};

// acceptsManagerView looks at the port of runtime but not at this one, so code that uses it must
// be ready for any qint64.
template<> struct JsonLayout<RoonStatus> {
    static constexpr std::tuple fields{
        jsonField("effectiveEnabled"_L1, &RoonStatus::effectiveEnabled),
        jsonField("phase"_L1, &RoonStatus::phase),
        jsonField("connected"_L1, &RoonStatus::connected),
        jsonField("authorized"_L1, &RoonStatus::authorized),
        jsonField("coreName"_L1, &RoonStatus::coreName),
        jsonField("host"_L1, &RoonStatus::host),
        jsonField("port"_L1, &RoonStatus::port),
        jsonField("activeZone"_L1, &RoonStatus::activeZone),
        jsonField("error"_L1, &RoonStatus::error),
    };
};

// Describes one element of the manager's hqplayers list; a problem in the first element carries
// its index, as in "manager.hqplayers[0].port".
template<> struct JsonLayout<HqPlayerChoice> {
    static constexpr std::tuple fields{
        jsonField("id"_L1, &HqPlayerChoice::id),
        jsonField("name"_L1, &HqPlayerChoice::name),
        jsonField("address"_L1, &HqPlayerChoice::address),
        jsonField("port"_L1, &HqPlayerChoice::port),
        jsonField("local"_L1, &HqPlayerChoice::local),
        jsonField("reachable"_L1, &HqPlayerChoice::reachable),
        jsonField("active"_L1, &HqPlayerChoice::active),
    };
};

// Serves two bodies: the manager block, where the whole record is optional, and LocaleResponse,
// where it is required. A changed key here changes both.
template<> struct JsonLayout<LocalePreference> {
    static constexpr std::tuple fields{
        jsonField("locale"_L1, &LocalePreference::locale),
        jsonField("revision"_L1, &LocalePreference::revision),
    };
};

// Order matters when several things are wrong: if both version and power.state are bad, version is
// reported, because its entry comes first.
template<> struct JsonLayout<RuntimeManager> {
    static constexpr std::tuple fields{
        jsonField("serverInstanceId"_L1, &RuntimeManager::serverInstanceId),
        jsonField("version"_L1, &RuntimeManager::version),
        jsonField("power"_L1, &RuntimeManager::power),
        jsonField("runtime"_L1, &RuntimeManager::runtime),
        jsonField("config"_L1, &RuntimeManager::config),
        jsonField("roon"_L1, &RuntimeManager::roon),
        jsonField("hqplayers"_L1, &RuntimeManager::hqplayers),
        jsonField("localePreference"_L1, &RuntimeManager::localePreference),
    };
};

// The record as a whole is optional in the snapshot, but none of its four members is, so a limit
// that is present has to be complete.
template<> struct JsonLayout<ConnectionLimit> {
    static constexpr std::tuple fields{
        jsonField("scope"_L1, &ConnectionLimit::scope),
        jsonField("enabled"_L1, &ConnectionLimit::enabled),
        jsonField("attempts60s"_L1, &ConnectionLimit::attempts60s),
        jsonField("effectiveLimit"_L1, &ConnectionLimit::effectiveLimit),
    };
};

// The byte counts and the age share the integer rules of the other counters: 12.0 is a valid
// count, 12.5 is a decoding error.
template<> struct JsonLayout<ConnectionGroup> {
    static constexpr std::tuple fields{
        jsonField("target"_L1, &ConnectionGroup::target),
        jsonField("open"_L1, &ConnectionGroup::open),
        jsonField("oldestSeconds"_L1, &ConnectionGroup::oldestSeconds),
        jsonField("rxBytes"_L1, &ConnectionGroup::rxBytes),
        jsonField("txBytes"_L1, &ConnectionGroup::txBytes),
    };
};

template<> struct JsonLayout<ConnectionEntry> {
    static constexpr std::tuple fields{
        jsonField("id"_L1, &ConnectionEntry::id),
        jsonField("target"_L1, &ConnectionEntry::target),
        jsonField("owner"_L1, &ConnectionEntry::owner),
        jsonField("reason"_L1, &ConnectionEntry::reason),
        jsonField("remote"_L1, &ConnectionEntry::remote),
        jsonField("local"_L1, &ConnectionEntry::local),
        jsonField("ageSeconds"_L1, &ConnectionEntry::ageSeconds),
        jsonField("rxBytes"_L1, &ConnectionEntry::rxBytes),
        jsonField("txBytes"_L1, &ConnectionEntry::txBytes),
    };
};

// From attempts on, the entries come in pairs, a running count and its 60s counterpart. Both are
// signed 64-bit integers, so a key wired to the wrong half of a pair would still compile; compare
// key and member name when adding one.
template<> struct JsonLayout<ConnectionTarget> {
    static constexpr std::tuple fields{
        jsonField("host"_L1, &ConnectionTarget::host),
        jsonField("status"_L1, &ConnectionTarget::status),
        jsonField("retryUtc"_L1, &ConnectionTarget::retryUtc),
        jsonField("open"_L1, &ConnectionTarget::open),
        jsonField("attempts"_L1, &ConnectionTarget::attempts),
        jsonField("attempts60s"_L1, &ConnectionTarget::attempts60s),
        jsonField("connected"_L1, &ConnectionTarget::connected),
        jsonField("connected60s"_L1, &ConnectionTarget::connected60s),
        jsonField("closed"_L1, &ConnectionTarget::closed),
        jsonField("closed60s"_L1, &ConnectionTarget::closed60s),
        jsonField("connectFailures"_L1, &ConnectionTarget::connectFailures),
        jsonField("connectFailures60s"_L1, &ConnectionTarget::connectFailures60s),
        jsonField("connectTimeouts"_L1, &ConnectionTarget::connectTimeouts),
        jsonField("connectTimeouts60s"_L1, &ConnectionTarget::connectTimeouts60s),
        jsonField("commandTimeouts"_L1, &ConnectionTarget::commandTimeouts),
        jsonField("commandTimeouts60s"_L1, &ConnectionTarget::commandTimeouts60s),
        jsonField("deferred"_L1, &ConnectionTarget::deferred),
        jsonField("deferred60s"_L1, &ConnectionTarget::deferred60s),
    };
};

// The root of the status document, so its own keys start a path without a prefix, as in
// "limit.scope". With manager last, a problem in the connection lists is reported before one in
// the manager block.
template<> struct JsonLayout<InspectorSnapshot> {
    static constexpr std::tuple fields{
        jsonField("enabled"_L1, &InspectorSnapshot::enabled),
        jsonField("logEnabled"_L1, &InspectorSnapshot::logEnabled),
        jsonField("status"_L1, &InspectorSnapshot::status),
        jsonField("open"_L1, &InspectorSnapshot::open),
        jsonField("newOpen60s"_L1, &InspectorSnapshot::newOpen60s),
        jsonField("peakOpen"_L1, &InspectorSnapshot::peakOpen),
        jsonField("totalOpened"_L1, &InspectorSnapshot::totalOpened),
        jsonField("capturedUtc"_L1, &InspectorSnapshot::capturedUtc),
        jsonField("selectedHqPlayerHost"_L1, &InspectorSnapshot::selectedHqPlayerHost),
        jsonField("limit"_L1, &InspectorSnapshot::limit),
        jsonField("groups"_L1, &InspectorSnapshot::groups),
        jsonField("connections"_L1, &InspectorSnapshot::connections),
        jsonField("hqPlayerTargets"_L1, &InspectorSnapshot::hqPlayerTargets),
        jsonField("manager"_L1, &InspectorSnapshot::manager),
    };
};

// The only key is bound to an optional member, so code that reads the result must handle an
// address that is not there.
template<> struct JsonLayout<BridgeStatus> {
    static constexpr std::tuple fields{jsonField("advertisedAddress"_L1, &BridgeStatus::advertisedAddress)};
};

template<> struct JsonLayout<TextResponse> {
    static constexpr std::tuple fields{jsonField("text"_L1, &TextResponse::text)};
};

template<> struct JsonLayout<ErrorResponse> {
    static constexpr std::tuple fields{jsonField("error"_L1, &ErrorResponse::error)};
};

// Wraps the preference in an object of its own, which puts "localePreference." in front of the
// paths of its problems.
template<> struct JsonLayout<LocaleResponse> {
    static constexpr std::tuple fields{jsonField("localePreference"_L1, &LocaleResponse::localePreference)};
};

// The layouts are visible in this source file only, so other code has to come through these
// functions and cannot instantiate the decoder for a record itself.
InspectorSnapshot decodeInspectorSnapshot(const QByteArray& body) {
    return decodeJsonObject<InspectorSnapshot>(body);
}

BridgeStatus decodeBridgeStatus(const QByteArray& body) {
    return decodeJsonObject<BridgeStatus>(body);
}

TextResponse decodeTextResponse(const QByteArray& body) {
    return decodeJsonObject<TextResponse>(body);
}

// Throws like the other decoders when the body is not the expected object, so a caller that is
// already handling a failed request needs a fallback text.
ErrorResponse decodeErrorResponse(const QByteArray& body) {
    return decodeJsonObject<ErrorResponse>(body);
}

LocaleResponse decodeLocaleResponse(const QByteArray& body) {
    return decodeJsonObject<LocaleResponse>(body);
}

// Answers false instead of throwing, because a snapshot without a usable manager block is still a
// correctly decoded one. Expects a snapshot from decodeInspectorSnapshot; the checks run from the
// presence of the block to its single values, and the block may be dereferenced only after the
// first.
bool acceptsManagerView(const InspectorSnapshot& snapshot) {
    if (!snapshot.manager)
        return false;
    const RuntimeManager& manager = *snapshot.manager;
    if (manager.serverInstanceId.isEmpty())
        return false;
    if (manager.version.isEmpty())
        return false;
    const QString& state = manager.power.state;
    // The comparison is exact, so "On" is refused. The two states for a server that is off or
    // going off are accepted as well: the view is there for them too.
    if (state != "on"_L1 && state != "starting"_L1 && state != "off"_L1 && state != "stopping"_L1)
        return false;
    // Accepts 1 to 65535. As the port is still a qint64, 70000 is seen as 70000 and refused;
    // stored in 16 bits it would have wrapped to 4464 and passed.
    return manager.runtime.port > 0 && manager.runtime.port < 65536;
}
