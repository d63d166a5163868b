/*
 * Defines the values that pass from the server's replies to the rest of the client.
 * InspectorSnapshot is the root of the large document: it holds the connection lists and,
 * optionally, a RuntimeManager that gathers the power, runtime, configuration and locale records.
 * The other small records each stand for one reply body. A decode function yields a complete
 * record or throws, and acceptsManagerView then judges the content of a snapshot, so it is called
 * after decoding.
 */
#pragma once

#include "Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The Bridge Server's status document and the small reply bodies of its other endpoints. Plain values,
// decoded once and then only read. Field names are the JSON keys.

struct PowerStatus {
    // The records have no default member initialisers: a plain local variable starts with
    // indeterminate flags and numbers, while PowerStatus{} starts with false and empty values.
    bool enabled;
    QString state;
    bool observationRunning;
    friend bool operator==(const PowerStatus&, const PowerStatus&) = default;
};

struct RuntimeStatus {
    QString host;
    // Wider than a port needs, so that a number outside the port range survives decoding and can
    // be refused by acceptsManagerView.
    qint64 port;
    QString endpoint;
    QString name;
    // An optional member separates "not known" from false; test for a value before reading it.
    std::optional<bool> healthConnected;
    std::optional<QString> connectionState;
    bool searchActive;
    bool selectionRequired;
    bool available;
    QString observationHost;
    std::optional<QString> observedUtc;
    bool pushConnected;
    QString pushError;
    friend bool operator==(const RuntimeStatus&, const RuntimeStatus&) = default;
};

struct LogPreferences {
    bool diagnostic;
    bool ranking;
    bool roon;
    friend bool operator==(const LogPreferences&, const LogPreferences&) = default;
};

struct RuntimeConfig {
    bool roonDesiredEnabled;
    LogPreferences logs;
    friend bool operator==(const RuntimeConfig&, const RuntimeConfig&) = default;
};

struct RoonStatus {
    bool effectiveEnabled;
    QString phase;
    bool connected;
    bool authorized;
    QString coreName;
    QString host;
    qint64 port;
    QString activeZone;
    QString error;
    friend bool operator==(const RoonStatus&, const RoonStatus&) = default;
};

struct HqPlayerChoice {
    QString id;
    QString name;
    QString address;
    qint64 port;
    bool local;
    bool reachable;
    bool active;
    friend bool operator==(const HqPlayerChoice&, const HqPlayerChoice&) = default;
};

struct LocalePreference {
    std::optional<QString> locale;
    qint64 revision;
    friend bool operator==(const LocalePreference&, const LocalePreference&) = default;
};

struct RuntimeManager {
    QString serverInstanceId;
    QString version;
    PowerStatus power;
    RuntimeStatus runtime;
    RuntimeConfig config;
    RoonStatus roon;
    QList<HqPlayerChoice> hqplayers;
    // Optional here but a plain member in LocaleResponse, so only users of this record have to
    // handle its absence.
    std::optional<LocalePreference> localePreference;
    friend bool operator==(const RuntimeManager&, const RuntimeManager&) = default;
};

struct ConnectionLimit {
    QString scope;
    bool enabled;
    qint64 attempts60s;
    qint64 effectiveLimit;
    friend bool operator==(const ConnectionLimit&, const ConnectionLimit&) = default;
};

struct ConnectionGroup {
    QString target;
    qint64 open;
    qint64 oldestSeconds;
    // Signed 64-bit, so byte counts beyond 4 GiB fit.
    std::int64_t rxBytes;
    std::int64_t txBytes;
    friend bool operator==(const ConnectionGroup&, const ConnectionGroup&) = default;
};

struct ConnectionEntry {
    std::int64_t id;
    QString target;
    QString owner;
    QString reason;
    QString remote;
    QString local;
    qint64 ageSeconds;
    std::int64_t rxBytes;
    std::int64_t txBytes;
    friend bool operator==(const ConnectionEntry&, const ConnectionEntry&) = default;
};

struct ConnectionTarget {
    QString host;
    QString status;
    // Kept as the text received; nothing here checks that it is a valid time.
    std::optional<QString> retryUtc;
    qint64 open;
    std::int64_t attempts;
    qint64 attempts60s;
    std::int64_t connected;
    qint64 connected60s;
    std::int64_t closed;
    qint64 closed60s;
    std::int64_t connectFailures;
    qint64 connectFailures60s;
    std::int64_t connectTimeouts;
    qint64 connectTimeouts60s;
    std::int64_t commandTimeouts;
    qint64 commandTimeouts60s;
    std::int64_t deferred;
    qint64 deferred60s;
    friend bool operator==(const ConnectionTarget&, const ConnectionTarget&) = default;
};

struct InspectorSnapshot {
    bool enabled;
    bool logEnabled;
    QString status;
    qint64 open;
    qint64 newOpen60s;
    qint64 peakOpen;
    qint64 totalOpened;
    std::optional<QString> capturedUtc;
    QString selectedHqPlayerHost;
    std::optional<ConnectionLimit> limit;
    QList<ConnectionGroup> groups;
    QList<ConnectionEntry> connections;
    QList<ConnectionTarget> hqPlayerTargets;
    std::optional<RuntimeManager> manager;
    // Compares every member, lists element by element and in order, so two snapshots differ as
    // soon as capturedUtc or a single age does. A new member's type needs its own operator==, or
    // this one is deleted.
    friend bool operator==(const InspectorSnapshot&, const InspectorSnapshot&) = default;
};

struct BridgeStatus {
    // The reply records from here on have no operator==, unlike those above.
    std::optional<QString> advertisedAddress;
};

struct TextResponse {
    QString text;
};

struct ErrorResponse {
    QString error;
};

struct LocaleResponse {
    LocalePreference localePreference;
};

// A body that does not decode as the wanted record. The text names where decoding stopped, for example
// "manager.power.state: missing" or "connections[3].rxBytes: expected integer".
class DecodingError : public PlatformError {
public:
    // An empty path stands for the body as a whole; the problem then appears alone, without a
    // leading colon.
    DecodingError(const QString& path, const QString& problem)
        : PlatformError(Domain::json, 0, path.isEmpty() ? problem : path + QStringLiteral(": ") + problem) {}
};

// All decoders throw DecodingError and never return a partial record.
InspectorSnapshot decodeInspectorSnapshot(const QByteArray& body);
BridgeStatus decodeBridgeStatus(const QByteArray& body);
TextResponse decodeTextResponse(const QByteArray& body);
ErrorResponse decodeErrorResponse(const QByteArray& body);
LocaleResponse decodeLocaleResponse(const QByteArray& body);

// The manager view must carry a usable manager block; see acceptsManagerView's checks.
bool acceptsManagerView(const InspectorSnapshot& snapshot);
