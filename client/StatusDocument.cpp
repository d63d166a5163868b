#include "StatusDocument.h"

#include "StrictJson.h"

using namespace Qt::StringLiterals;

namespace {

// Designated initialisers keep each field beside its key and are evaluated in order, so the first bad field
// of a record is the one reported.

PowerStatus powerStatus(const JsonRecord& r) {
    return {
        .enabled = r.boolean("enabled"_L1),
        .state = r.text("state"_L1),
        .observationRunning = r.boolean("observationRunning"_L1),
    };
}

RuntimeStatus runtimeStatus(const JsonRecord& r) {
    return {
        .host = r.text("host"_L1),
        .port = r.integer("port"_L1),
        .endpoint = r.text("endpoint"_L1),
        .name = r.text("name"_L1),
        .healthConnected = r.optionalBoolean("healthConnected"_L1),
        .connectionState = r.optionalText("connectionState"_L1),
        .searchActive = r.boolean("searchActive"_L1),
        .selectionRequired = r.boolean("selectionRequired"_L1),
        .available = r.boolean("available"_L1),
        .observationHost = r.text("observationHost"_L1),
        .observedUtc = r.optionalText("observedUtc"_L1),
        .pushConnected = r.boolean("pushConnected"_L1),
        .pushError = r.text("pushError"_L1),
    };
}

LogPreferences logPreferences(const JsonRecord& r) {
    return {
        .diagnostic = r.boolean("diagnostic"_L1),
        .ranking = r.boolean("ranking"_L1),
        .roon = r.boolean("roon"_L1),
    };
}

RuntimeConfig runtimeConfig(const JsonRecord& r) {
    return {
        .roonDesiredEnabled = r.boolean("roonDesiredEnabled"_L1),
        .logs = r.record("logs"_L1, logPreferences),
    };
}

RoonStatus roonStatus(const JsonRecord& r) {
    return {
        .effectiveEnabled = r.boolean("effectiveEnabled"_L1),
        .phase = r.text("phase"_L1),
        .connected = r.boolean("connected"_L1),
        .authorized = r.boolean("authorized"_L1),
        .coreName = r.text("coreName"_L1),
        .host = r.text("host"_L1),
        .port = r.integer("port"_L1),
        .activeZone = r.text("activeZone"_L1),
        .error = r.text("error"_L1),
    };
}

HqPlayerChoice hqPlayerChoice(const JsonRecord& r) {
    return {
        .id = r.text("id"_L1),
        .name = r.text("name"_L1),
        .address = r.text("address"_L1),
        .port = r.integer("port"_L1),
        .local = r.boolean("local"_L1),
        .reachable = r.boolean("reachable"_L1),
        .active = r.boolean("active"_L1),
    };
}

LocalePreference localePreference(const JsonRecord& r) {
    return {
        .locale = r.optionalText("locale"_L1),
        .revision = r.integer("revision"_L1),
    };
}

RuntimeManager runtimeManager(const JsonRecord& r) {
    return {
        .serverInstanceId = r.text("serverInstanceId"_L1),
        .version = r.text("version"_L1),
        .power = r.record("power"_L1, powerStatus),
        .runtime = r.record("runtime"_L1, runtimeStatus),
        .config = r.record("config"_L1, runtimeConfig),
        .roon = r.record("roon"_L1, roonStatus),
        .hqplayers = r.list("hqplayers"_L1, hqPlayerChoice),
        .localePreference = r.optionalRecord("localePreference"_L1, localePreference),
    };
}

ConnectionLimit connectionLimit(const JsonRecord& r) {
    return {
        .scope = r.text("scope"_L1),
        .enabled = r.boolean("enabled"_L1),
        .attempts60s = r.integer("attempts60s"_L1),
        .effectiveLimit = r.integer("effectiveLimit"_L1),
    };
}

ConnectionGroup connectionGroup(const JsonRecord& r) {
    return {
        .target = r.text("target"_L1),
        .open = r.integer("open"_L1),
        .oldestSeconds = r.integer("oldestSeconds"_L1),
        .rxBytes = r.integer("rxBytes"_L1),
        .txBytes = r.integer("txBytes"_L1),
    };
}

ConnectionEntry connectionEntry(const JsonRecord& r) {
    return {
        .id = r.integer("id"_L1),
        .target = r.text("target"_L1),
        .owner = r.text("owner"_L1),
        .reason = r.text("reason"_L1),
        .remote = r.text("remote"_L1),
        .local = r.text("local"_L1),
        .ageSeconds = r.integer("ageSeconds"_L1),
        .rxBytes = r.integer("rxBytes"_L1),
        .txBytes = r.integer("txBytes"_L1),
    };
}

ConnectionTarget connectionTarget(const JsonRecord& r) {
    return {
        .host = r.text("host"_L1),
        .status = r.text("status"_L1),
        .retryUtc = r.optionalText("retryUtc"_L1),
        .open = r.integer("open"_L1),
        .attempts = r.integer("attempts"_L1),
        .attempts60s = r.integer("attempts60s"_L1),
        .connected = r.integer("connected"_L1),
        .connected60s = r.integer("connected60s"_L1),
        .closed = r.integer("closed"_L1),
        .closed60s = r.integer("closed60s"_L1),
        .connectFailures = r.integer("connectFailures"_L1),
        .connectFailures60s = r.integer("connectFailures60s"_L1),
        .connectTimeouts = r.integer("connectTimeouts"_L1),
        .connectTimeouts60s = r.integer("connectTimeouts60s"_L1),
        .commandTimeouts = r.integer("commandTimeouts"_L1),
        .commandTimeouts60s = r.integer("commandTimeouts60s"_L1),
        .deferred = r.integer("deferred"_L1),
        .deferred60s = r.integer("deferred60s"_L1),
    };
}

InspectorSnapshot inspectorSnapshot(const JsonRecord& r) {
    return {
        .enabled = r.boolean("enabled"_L1),
        .logEnabled = r.boolean("logEnabled"_L1),
        .status = r.text("status"_L1),
        .open = r.integer("open"_L1),
        .newOpen60s = r.integer("newOpen60s"_L1),
        .peakOpen = r.integer("peakOpen"_L1),
        .totalOpened = r.integer("totalOpened"_L1),
        .capturedUtc = r.optionalText("capturedUtc"_L1),
        .selectedHqPlayerHost = r.text("selectedHqPlayerHost"_L1),
        .limit = r.optionalRecord("limit"_L1, connectionLimit),
        .groups = r.list("groups"_L1, connectionGroup),
        .connections = r.list("connections"_L1, connectionEntry),
        .hqPlayerTargets = r.list("hqPlayerTargets"_L1, connectionTarget),
        .manager = r.optionalRecord("manager"_L1, runtimeManager),
    };
}

BridgeStatus bridgeStatus(const JsonRecord& r) {
    return {.advertisedAddress = r.optionalText("advertisedAddress"_L1)};
}

TextResponse textResponse(const JsonRecord& r) {
    return {.text = r.text("text"_L1)};
}

ErrorResponse errorResponse(const JsonRecord& r) {
    return {.error = r.text("error"_L1)};
}

LocaleResponse localeResponse(const JsonRecord& r) {
    return {.localePreference = r.record("localePreference"_L1, localePreference)};
}

} // namespace

InspectorSnapshot decodeInspectorSnapshot(const QByteArray& body) {
    return decodeJsonObject(body, inspectorSnapshot);
}

BridgeStatus decodeBridgeStatus(const QByteArray& body) {
    return decodeJsonObject(body, bridgeStatus);
}

TextResponse decodeTextResponse(const QByteArray& body) {
    return decodeJsonObject(body, textResponse);
}

ErrorResponse decodeErrorResponse(const QByteArray& body) {
    return decodeJsonObject(body, errorResponse);
}

LocaleResponse decodeLocaleResponse(const QByteArray& body) {
    return decodeJsonObject(body, localeResponse);
}

bool acceptsManagerView(const InspectorSnapshot& snapshot) {
    if (!snapshot.manager)
        return false;
    const RuntimeManager& manager = *snapshot.manager;
    if (manager.serverInstanceId.isEmpty())
        return false;
    if (manager.version.isEmpty())
        return false;
    const QString& state = manager.power.state;
    if (state != "on"_L1 && state != "starting"_L1 && state != "off"_L1 && state != "stopping"_L1)
        return false;
    return manager.runtime.port > 0 && manager.runtime.port < 65536;
}
