#include "StatusDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>
#include <limits>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

// Every field present once, with values that differ from their neighbours so that a field read from the wrong
// key shows up.
const QByteArray fullDocument = R"({
  "enabled": true, "logEnabled": false, "status": "NORMAL", "open": 3, "newOpen60s": 4, "peakOpen": 9,
  "totalOpened": 812, "capturedUtc": "2026-03-01T09:15:00.250Z", "selectedHqPlayerHost": "192.168.1.40",
  "limit": {"scope": "per-target", "enabled": true, "attempts60s": 17, "effectiveLimit": 24},
  "groups": [
    {"target": "192.168.1.40:4321", "open": 2, "oldestSeconds": 3605, "rxBytes": 5000000001, "txBytes": 6000000002},
    {"target": "192.168.1.41:4321", "open": 1, "oldestSeconds": 12, "rxBytes": 7001, "txBytes": 8002}
  ],
  "connections": [
    {"id": 4294967297, "target": "192.168.1.40:4321", "owner": "push", "reason": "status stream",
     "remote": "192.168.1.40:4321", "local": "192.168.1.10:50512", "ageSeconds": 3605,
     "rxBytes": 4000000003, "txBytes": 3000000004},
    {"id": 4294967298, "target": "192.168.1.41:4321", "owner": "ranking", "reason": "probe",
     "remote": "192.168.1.41:4321", "local": "192.168.1.10:50513", "ageSeconds": 12, "rxBytes": 901, "txBytes": 902}
  ],
  "hqPlayerTargets": [
    {"host": "192.168.1.40", "status": "connected", "retryUtc": "2026-03-01T09:16:00Z", "open": 2,
     "attempts": 10000000001, "attempts60s": 11, "connected": 10000000002, "connected60s": 12,
     "closed": 10000000003, "closed60s": 13, "connectFailures": 10000000004, "connectFailures60s": 14,
     "connectTimeouts": 10000000005, "connectTimeouts60s": 15, "commandTimeouts": 10000000006,
     "commandTimeouts60s": 16, "deferred": 10000000007, "deferred60s": 17},
    {"deferred60s": 34, "deferred": 33, "commandTimeouts60s": 32, "commandTimeouts": 31, "connectTimeouts60s": 30,
     "connectTimeouts": 29, "connectFailures60s": 28, "connectFailures": 27, "closed60s": 26, "closed": 25,
     "connected60s": 24, "connected": 23, "attempts60s": 22, "attempts": 21, "open": 1,
     "retryUtc": "2026-03-01T09:17:30Z", "status": "backoff", "host": "192.168.1.41"}
  ],
  "manager": {
    "serverInstanceId": "5f0c1d2e-instance", "version": "3.2.1",
    "power": {"enabled": true, "state": "on", "observationRunning": false},
    "runtime": {"host": "192.168.1.40", "port": 4321, "endpoint": "hqplayer://192.168.1.40:4321",
                "name": "HQPlayer Studio", "healthConnected": true, "connectionState": "connected",
                "searchActive": false, "selectionRequired": true, "available": true, "observationHost": "192.168.1.41",
                "observedUtc": "2026-03-01T09:14:59Z", "pushConnected": false, "pushError": "push refused"},
    "config": {"roonDesiredEnabled": false, "logs": {"diagnostic": true, "ranking": false, "roon": true}},
    "roon": {"effectiveEnabled": true, "phase": "paired", "connected": false, "authorized": true,
             "coreName": "Study Core", "host": "192.168.1.50", "port": 9330, "activeZone": "Kitchen",
             "error": "zone lost"},
    "hqplayers": [
      {"id": "hq-40", "name": "HQPlayer Studio", "address": "192.168.1.40", "port": 4321, "local": false,
       "reachable": true, "active": true},
      {"id": "hq-41", "name": "HQPlayer Desktop", "address": "hqp.local", "port": 4322, "local": true,
       "reachable": false, "active": false}
    ],
    "localePreference": {"locale": "en", "revision": 7}
  }
})";

InspectorSnapshot fullSnapshot() {
    return InspectorSnapshot{
        .enabled = true,
        .logEnabled = false,
        .status = u"NORMAL"_s,
        .open = 3,
        .newOpen60s = 4,
        .peakOpen = 9,
        .totalOpened = 812,
        .capturedUtc = u"2026-03-01T09:15:00.250Z"_s,
        .selectedHqPlayerHost = u"192.168.1.40"_s,
        .limit = ConnectionLimit{u"per-target"_s, true, 17, 24},
        .groups = {{u"192.168.1.40:4321"_s, 2, 3605, 5000000001, 6000000002},
                   {u"192.168.1.41:4321"_s, 1, 12, 7001, 8002}},
        .connections = {{4294967297, u"192.168.1.40:4321"_s, u"push"_s, u"status stream"_s,
                         u"192.168.1.40:4321"_s, u"192.168.1.10:50512"_s, 3605, 4000000003, 3000000004},
                        {4294967298, u"192.168.1.41:4321"_s, u"ranking"_s, u"probe"_s, u"192.168.1.41:4321"_s,
                         u"192.168.1.10:50513"_s, 12, 901, 902}},
        .hqPlayerTargets = {{u"192.168.1.40"_s, u"connected"_s, u"2026-03-01T09:16:00Z"_s, 2, 10000000001, 11,
                             10000000002, 12, 10000000003, 13, 10000000004, 14, 10000000005, 15, 10000000006,
                             16, 10000000007, 17},
                            {u"192.168.1.41"_s, u"backoff"_s, u"2026-03-01T09:17:30Z"_s, 1, 21, 22, 23, 24,
                             25, 26, 27, 28, 29, 30, 31, 32, 33, 34}},
        .manager =
            RuntimeManager{
                .serverInstanceId = u"5f0c1d2e-instance"_s,
                .version = u"3.2.1"_s,
                .power = {true, u"on"_s, false},
                .runtime = {u"192.168.1.40"_s, 4321, u"hqplayer://192.168.1.40:4321"_s, u"HQPlayer Studio"_s,
                            true, u"connected"_s, false, true, true, u"192.168.1.41"_s,
                            u"2026-03-01T09:14:59Z"_s, false, u"push refused"_s},
                .config = {false, {true, false, true}},
                .roon = {true, u"paired"_s, false, true, u"Study Core"_s, u"192.168.1.50"_s, 9330,
                         u"Kitchen"_s, u"zone lost"_s},
                .hqplayers = {{u"hq-40"_s, u"HQPlayer Studio"_s, u"192.168.1.40"_s, 4321, false, true, true},
                              {u"hq-41"_s, u"HQPlayer Desktop"_s, u"hqp.local"_s, 4322, true, false, false}},
                .localePreference = LocalePreference{u"en"_s, 7},
            },
    };
}

// A change to the fixture: the key at path (for example "connections[1].rxBytes") is removed, or set to the
// raw JSON text given, written into the document as it stands so that forms like 5.0 or 1e3 reach the
// decoder.
enum class Edit { remove, set };

using Step = std::variant<QString, qsizetype>;

QList<Step> stepsOf(const QString& path) {
    QList<Step> steps;
    for (const QString& part : path.split(u'.')) {
        const qsizetype bracket = part.indexOf(u'[');
        steps.append(part.left(bracket));
        if (bracket >= 0)
            steps.append(part.mid(bracket + 1).chopped(1).toLongLong());
    }
    return steps;
}

const QString marker = u"@edited value@"_s;

QJsonValue edited(const QJsonValue& node, const QList<Step>& steps, qsizetype at, Edit edit) {
    const bool last = at + 1 == steps.size();
    if (const QString* key = std::get_if<QString>(&steps[at])) {
        QJsonObject object = node.toObject();
        if (last && edit == Edit::remove)
            object.remove(*key);
        else
            object.insert(*key, last ? QJsonValue(marker) : edited(object.value(*key), steps, at + 1, edit));
        return object;
    }
    const qsizetype index = std::get<qsizetype>(steps[at]);
    QJsonArray array = node.toArray();
    if (last && edit == Edit::remove)
        array.removeAt(index);
    else
        array.replace(index, last ? QJsonValue(marker) : edited(array.at(index), steps, at + 1, edit));
    return array;
}

QByteArray editedDocument(const QString& path, Edit edit, const QByteArray& raw = {}) {
    const QJsonObject root = QJsonDocument::fromJson(fullDocument).object();
    const QJsonObject changed = edited(root, stepsOf(path), 0, edit).toObject();
    QByteArray text = QJsonDocument(changed).toJson(QJsonDocument::Compact);
    if (edit == Edit::set) {
        const QByteArray quotedMarker = '"' + marker.toUtf8() + '"';
        Q_ASSERT(text.count(quotedMarker) == 1);
        text.replace(quotedMarker, raw);
    }
    return text;
}

QByteArray withValue(const QString& path, const QByteArray& raw) {
    return editedDocument(path, Edit::set, raw);
}

QString decodingErrorOf(const QByteArray& body) {
    try {
        decodeInspectorSnapshot(body);
    } catch (const DecodingError& error) {
        return error.description();
    }
    return {};
}

// How the expected snapshot differs after a harmless change.
struct Adjust {
    std::function<void(InspectorSnapshot&)> apply = [](InspectorSnapshot&) {};
};

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Adjust)

class TestStatusDocument : public QObject {
    Q_OBJECT

private slots:
    void decodesEveryFieldFromItsOwnKey();
    void harmlessChangesDecode_data();
    void harmlessChangesDecode();
    void badFieldsFailWithTheirPath_data();
    void badFieldsFailWithTheirPath();
    void integerFields_data();
    void integerFields();
    void largeIntegersKeepTextsAndIgnoredKeys();
    void bodiesThatAreNotObjects_data();
    void bodiesThatAreNotObjects();
    void managerViewAcceptance_data();
    void managerViewAcceptance();
    void bridgeStatus_data();
    void bridgeStatus();
    void textResponse_data();
    void textResponse();
    void errorResponse_data();
    void errorResponse();
    void localeResponse_data();
    void localeResponse();
    void readsOnlyJson_data();
    void readsOnlyJson();
    void duplicateKeysAndFieldOrder_data();
    void duplicateKeysAndFieldOrder();
};

void TestStatusDocument::decodesEveryFieldFromItsOwnKey() {
    const InspectorSnapshot s = decodeInspectorSnapshot(fullDocument);
    const InspectorSnapshot e = fullSnapshot();
    QCOMPARE(s.enabled, e.enabled);
    QCOMPARE(s.logEnabled, e.logEnabled);
    QCOMPARE(s.status, e.status);
    QCOMPARE(s.open, e.open);
    QCOMPARE(s.newOpen60s, e.newOpen60s);
    QCOMPARE(s.peakOpen, e.peakOpen);
    QCOMPARE(s.totalOpened, e.totalOpened);
    QCOMPARE(s.capturedUtc, e.capturedUtc);
    QCOMPARE(s.selectedHqPlayerHost, e.selectedHqPlayerHost);

    QVERIFY(s.limit);
    QCOMPARE(s.limit->scope, e.limit->scope);
    QCOMPARE(s.limit->enabled, e.limit->enabled);
    QCOMPARE(s.limit->attempts60s, e.limit->attempts60s);
    QCOMPARE(s.limit->effectiveLimit, e.limit->effectiveLimit);

    QCOMPARE(s.groups.size(), e.groups.size());
    for (qsizetype i = 0; i < e.groups.size(); ++i) {
        QCOMPARE(s.groups[i].target, e.groups[i].target);
        QCOMPARE(s.groups[i].open, e.groups[i].open);
        QCOMPARE(s.groups[i].oldestSeconds, e.groups[i].oldestSeconds);
        QCOMPARE(s.groups[i].rxBytes, e.groups[i].rxBytes);
        QCOMPARE(s.groups[i].txBytes, e.groups[i].txBytes);
    }

    QCOMPARE(s.connections.size(), e.connections.size());
    for (qsizetype i = 0; i < e.connections.size(); ++i) {
        const ConnectionEntry& a = s.connections[i];
        const ConnectionEntry& b = e.connections[i];
        QCOMPARE(a.id, b.id);
        QCOMPARE(a.target, b.target);
        QCOMPARE(a.owner, b.owner);
        QCOMPARE(a.reason, b.reason);
        QCOMPARE(a.remote, b.remote);
        QCOMPARE(a.local, b.local);
        QCOMPARE(a.ageSeconds, b.ageSeconds);
        QCOMPARE(a.rxBytes, b.rxBytes);
        QCOMPARE(a.txBytes, b.txBytes);
    }

    QCOMPARE(s.hqPlayerTargets.size(), e.hqPlayerTargets.size());
    for (qsizetype i = 0; i < e.hqPlayerTargets.size(); ++i) {
        const ConnectionTarget& a = s.hqPlayerTargets[i];
        const ConnectionTarget& b = e.hqPlayerTargets[i];
        QCOMPARE(a.host, b.host);
        QCOMPARE(a.status, b.status);
        QCOMPARE(a.retryUtc, b.retryUtc);
        QCOMPARE(a.open, b.open);
        QCOMPARE(a.attempts, b.attempts);
        QCOMPARE(a.attempts60s, b.attempts60s);
        QCOMPARE(a.connected, b.connected);
        QCOMPARE(a.connected60s, b.connected60s);
        QCOMPARE(a.closed, b.closed);
        QCOMPARE(a.closed60s, b.closed60s);
        QCOMPARE(a.connectFailures, b.connectFailures);
        QCOMPARE(a.connectFailures60s, b.connectFailures60s);
        QCOMPARE(a.connectTimeouts, b.connectTimeouts);
        QCOMPARE(a.connectTimeouts60s, b.connectTimeouts60s);
        QCOMPARE(a.commandTimeouts, b.commandTimeouts);
        QCOMPARE(a.commandTimeouts60s, b.commandTimeouts60s);
        QCOMPARE(a.deferred, b.deferred);
        QCOMPARE(a.deferred60s, b.deferred60s);
    }

    QVERIFY(s.manager);
    const RuntimeManager& m = *s.manager;
    const RuntimeManager& n = *e.manager;
    QCOMPARE(m.serverInstanceId, n.serverInstanceId);
    QCOMPARE(m.version, n.version);
    QCOMPARE(m.power.enabled, n.power.enabled);
    QCOMPARE(m.power.state, n.power.state);
    QCOMPARE(m.power.observationRunning, n.power.observationRunning);

    QCOMPARE(m.runtime.host, n.runtime.host);
    QCOMPARE(m.runtime.port, n.runtime.port);
    QCOMPARE(m.runtime.endpoint, n.runtime.endpoint);
    QCOMPARE(m.runtime.name, n.runtime.name);
    QCOMPARE(m.runtime.healthConnected, n.runtime.healthConnected);
    QCOMPARE(m.runtime.connectionState, n.runtime.connectionState);
    QCOMPARE(m.runtime.searchActive, n.runtime.searchActive);
    QCOMPARE(m.runtime.selectionRequired, n.runtime.selectionRequired);
    QCOMPARE(m.runtime.available, n.runtime.available);
    QCOMPARE(m.runtime.observationHost, n.runtime.observationHost);
    QCOMPARE(m.runtime.observedUtc, n.runtime.observedUtc);
    QCOMPARE(m.runtime.pushConnected, n.runtime.pushConnected);
    QCOMPARE(m.runtime.pushError, n.runtime.pushError);

    QCOMPARE(m.config.roonDesiredEnabled, n.config.roonDesiredEnabled);
    QCOMPARE(m.config.logs.diagnostic, n.config.logs.diagnostic);
    QCOMPARE(m.config.logs.ranking, n.config.logs.ranking);
    QCOMPARE(m.config.logs.roon, n.config.logs.roon);

    QCOMPARE(m.roon.effectiveEnabled, n.roon.effectiveEnabled);
    QCOMPARE(m.roon.phase, n.roon.phase);
    QCOMPARE(m.roon.connected, n.roon.connected);
    QCOMPARE(m.roon.authorized, n.roon.authorized);
    QCOMPARE(m.roon.coreName, n.roon.coreName);
    QCOMPARE(m.roon.host, n.roon.host);
    QCOMPARE(m.roon.port, n.roon.port);
    QCOMPARE(m.roon.activeZone, n.roon.activeZone);
    QCOMPARE(m.roon.error, n.roon.error);

    QCOMPARE(m.hqplayers.size(), n.hqplayers.size());
    for (qsizetype i = 0; i < n.hqplayers.size(); ++i) {
        const HqPlayerChoice& a = m.hqplayers[i];
        const HqPlayerChoice& b = n.hqplayers[i];
        QCOMPARE(a.id, b.id);
        QCOMPARE(a.name, b.name);
        QCOMPARE(a.address, b.address);
        QCOMPARE(a.port, b.port);
        QCOMPARE(a.local, b.local);
        QCOMPARE(a.reachable, b.reachable);
        QCOMPARE(a.active, b.active);
    }

    QVERIFY(m.localePreference);
    QCOMPARE(m.localePreference->locale, n.localePreference->locale);
    QCOMPARE(m.localePreference->revision, n.localePreference->revision);

    QVERIFY(s == e);
}

void TestStatusDocument::harmlessChangesDecode_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<Adjust>("adjust");

    const QByteArray unknown = R"({"nested": [1, 2.5, "x", null, {"deep": true}], "n": -7e300})";
    for (const char* at : {"", "limit.", "groups[1].", "connections[0].", "hqPlayerTargets[1].", "manager.",
                           "manager.power.", "manager.runtime.", "manager.config.", "manager.config.logs.",
                           "manager.roon.", "manager.hqplayers[0].", "manager.localePreference."}) {
        const QString path = QLatin1StringView(at) + u"futureField"_s;
        QTest::addRow("unknown key %s", qPrintable(path)) << path << Edit::set << unknown << Adjust{};
    }

    struct Optional {
        const char* path;
        std::function<void(InspectorSnapshot&)> clear;
    };
    const QList<Optional> optionals = {
        {"capturedUtc", [](InspectorSnapshot& s) { s.capturedUtc.reset(); }},
        {"limit", [](InspectorSnapshot& s) { s.limit.reset(); }},
        {"hqPlayerTargets[1].retryUtc", [](InspectorSnapshot& s) { s.hqPlayerTargets[1].retryUtc.reset(); }},
        {"manager", [](InspectorSnapshot& s) { s.manager.reset(); }},
        {"manager.runtime.healthConnected",
         [](InspectorSnapshot& s) { s.manager->runtime.healthConnected.reset(); }},
        {"manager.runtime.connectionState",
         [](InspectorSnapshot& s) { s.manager->runtime.connectionState.reset(); }},
        {"manager.runtime.observedUtc", [](InspectorSnapshot& s) { s.manager->runtime.observedUtc.reset(); }},
        {"manager.localePreference", [](InspectorSnapshot& s) { s.manager->localePreference.reset(); }},
        {"manager.localePreference.locale",
         [](InspectorSnapshot& s) { s.manager->localePreference->locale.reset(); }},
    };
    for (const Optional& optional : optionals) {
        const QString path = QLatin1StringView(optional.path);
        QTest::addRow("%s absent", optional.path)
            << path << Edit::remove << QByteArray() << Adjust{optional.clear};
        QTest::addRow("%s null", optional.path) << path << Edit::set << "null"_ba << Adjust{optional.clear};
    }

    QTest::newRow("groups empty") << u"groups"_s << Edit::set << "[]"_ba
                                  << Adjust{[](InspectorSnapshot& s) { s.groups.clear(); }};
    QTest::newRow("connections empty") << u"connections"_s << Edit::set << "[ ]"_ba
                                       << Adjust{[](InspectorSnapshot& s) { s.connections.clear(); }};
    QTest::newRow("hqPlayerTargets empty") << u"hqPlayerTargets"_s << Edit::set << "[]"_ba
                                           << Adjust{[](InspectorSnapshot& s) { s.hqPlayerTargets.clear(); }};
    QTest::newRow("hqplayers empty") << u"manager.hqplayers"_s << Edit::set << "[]"_ba
                                     << Adjust{[](InspectorSnapshot& s) { s.manager->hqplayers.clear(); }};
}

void TestStatusDocument::harmlessChangesDecode() {
    QFETCH(QString, path);
    QFETCH(Edit, edit);
    QFETCH(QByteArray, raw);
    QFETCH(Adjust, adjust);

    InspectorSnapshot expected = fullSnapshot();
    adjust.apply(expected);
    const QByteArray body = editedDocument(path, edit, raw);
    QCOMPARE(decodingErrorOf(body), QString());
    QVERIFY(decodeInspectorSnapshot(body) == expected);
}

void TestStatusDocument::badFieldsFailWithTheirPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("error");

    const auto remove = [](const char* name, const QString& path, const QString& error) {
        QTest::newRow(name) << path << Edit::remove << QByteArray() << error;
    };
    const auto set = [](const char* name, const QString& path, const QByteArray& raw, const QString& error) {
        QTest::newRow(name) << path << Edit::set << raw << error;
    };

    remove("top missing", u"status"_s, u"status: missing"_s);
    set("top null", u"enabled"_s, "null", u"enabled: null"_s);
    set("top text as number", u"status"_s, "5", u"status: expected text"_s);
    set("top text as a number beyond a double", u"status"_s, "1e400", u"status: expected text"_s);
    set("top Boolean as 1", u"enabled"_s, "1", u"enabled: expected Boolean"_s);
    set("top Boolean as 0", u"logEnabled"_s, "0", u"logEnabled: expected Boolean"_s);
    set("top Boolean as text", u"enabled"_s, R"("true")", u"enabled: expected Boolean"_s);
    set("top integer as text", u"open"_s, R"("3")", u"open: expected integer"_s);
    set("top integer as Boolean", u"peakOpen"_s, "true", u"peakOpen: expected integer"_s);
    set("top integer as array", u"totalOpened"_s, "[1]", u"totalOpened: expected integer"_s);
    remove("selectedHqPlayerHost missing", u"selectedHqPlayerHost"_s, u"selectedHqPlayerHost: missing"_s);

    remove("groups absent", u"groups"_s, u"groups: missing"_s);
    remove("connections absent", u"connections"_s, u"connections: missing"_s);
    remove("hqPlayerTargets absent", u"hqPlayerTargets"_s, u"hqPlayerTargets: missing"_s);
    remove("hqplayers absent", u"manager.hqplayers"_s, u"manager.hqplayers: missing"_s);
    set("groups null", u"groups"_s, "null", u"groups: null"_s);
    set("groups as object", u"groups"_s, "{}", u"groups: expected array"_s);
    set("connection element not an object", u"connections[1]"_s, "5", u"connections[1]: expected object"_s);
    set("connection element null", u"connections[0]"_s, "null", u"connections[0]: expected object"_s);

    set("manager empty object", u"manager"_s, "{}", u"manager.serverInstanceId: missing"_s);
    set("manager as number", u"manager"_s, "5", u"manager: expected object"_s);
    set("manager as array", u"manager"_s, "[]", u"manager: expected object"_s);
    set("manager version null", u"manager.version"_s, "null", u"manager.version: null"_s);
    remove("manager power state missing", u"manager.power.state"_s, u"manager.power.state: missing"_s);
    remove("manager power missing", u"manager.power"_s, u"manager.power: missing"_s);
    set("manager runtime port null", u"manager.runtime.port"_s, "null", u"manager.runtime.port: null"_s);
    set("manager runtime port as text", u"manager.runtime.port"_s, R"("4321")",
        u"manager.runtime.port: expected integer"_s);
    set("manager logs Boolean as 0", u"manager.config.logs.ranking"_s, "0",
        u"manager.config.logs.ranking: expected Boolean"_s);
    remove("manager roon error missing", u"manager.roon.error"_s, u"manager.roon.error: missing"_s);
    set("manager roon as text", u"manager.roon"_s, R"("on")", u"manager.roon: expected object"_s);

    remove("element field missing", u"connections[1].rxBytes"_s, u"connections[1].rxBytes: missing"_s);
    set("element integer as text", u"connections[1].rxBytes"_s, R"("901")",
        u"connections[1].rxBytes: expected integer"_s);
    set("element field null", u"hqPlayerTargets[1].deferred60s"_s, "null",
        u"hqPlayerTargets[1].deferred60s: null"_s);
    set("element text as number", u"groups[0].target"_s, "5", u"groups[0].target: expected text"_s);
    set("element Boolean as 0", u"manager.hqplayers[1].reachable"_s, "0",
        u"manager.hqplayers[1].reachable: expected Boolean"_s);

    set("present limit incomplete", u"limit"_s, "{}", u"limit.scope: missing"_s);
    remove("limit without effectiveLimit", u"limit.effectiveLimit"_s, u"limit.effectiveLimit: missing"_s);
    set("present localePreference incomplete", u"manager.localePreference"_s, R"({"locale": "de"})",
        u"manager.localePreference.revision: missing"_s);

    set("optional text as number", u"capturedUtc"_s, "5", u"capturedUtc: expected text"_s);
    set("optional text as Boolean", u"hqPlayerTargets[0].retryUtc"_s, "false",
        u"hqPlayerTargets[0].retryUtc: expected text"_s);
    set("optional Boolean as text", u"manager.runtime.healthConnected"_s, R"("yes")",
        u"manager.runtime.healthConnected: expected Boolean"_s);
    set("optional Boolean as 1", u"manager.runtime.healthConnected"_s, "1",
        u"manager.runtime.healthConnected: expected Boolean"_s);
    set("optional record as text", u"limit"_s, R"("none")", u"limit: expected object"_s);
    set("optional locale as number", u"manager.localePreference.locale"_s, "1",
        u"manager.localePreference.locale: expected text"_s);
}

void TestStatusDocument::badFieldsFailWithTheirPath() {
    QFETCH(QString, path);
    QFETCH(Edit, edit);
    QFETCH(QByteArray, raw);
    QFETCH(QString, error);

    const QString description = decodingErrorOf(editedDocument(path, edit, raw));
    QVERIFY2(description.startsWith(error), qPrintable(description));
}

void TestStatusDocument::integerFields_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("problem");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Row {
        const char* name;
        QByteArray raw;
        qint64 value;
        QString problem;
    };
    const QList<Row> rows = {
        {"zero fraction", "5.0", 5, {}},
        {"exponent", "1e3", 1000, {}},
        {"negative exponent", "-2.5e1", -25, {}},
        {"negative zero", "-0", 0, {}},
        {"negative zero with a fraction", "-0.0", 0, {}},
        {"2^53 written as double", "9007199254740992.0", 9007199254740992, {}},
        {"beyond 2^53 exact", "9007199254740993", 9007199254740993, {}},
        // Integrality and range come from the decimal text, never from a double rounded from it.
        {"2^53 + 1 with a zero fraction", "9007199254740993.0", 9007199254740993, {}},
        {"2^53 + 2 with a zero fraction", "9007199254740994.0", 9007199254740994, {}},
        {"exponent beyond 2^53", "1.5e18", 1500000000000000000, {}},
        {"negative exponent beyond 2^53", "-1e16", -10000000000000000, {}},
        {"digits beyond a double's, exponent makes them integral",
         "4616860184273879.040e3",
         4616860184273879040,
         {}},
        {"trailing zeros in the fraction", "12.5000e1", 125, {}},
        {"exponent with a plus sign", "2E+2", 200, {}},
        {"twenty-one digits scaled into range", "100000000000000000000e-2", 1000000000000000000, {}},
        {"zero with a huge exponent", "0e99999999999999999999", 0, {}},
        {"maximum", "9223372036854775807", max, {}},
        {"maximum with an exponent", "9.223372036854775807e18", max, {}},
        {"minimum", "-9223372036854775808", min, {}},
        {"minimum with a zero fraction", "-9223372036854775808.000", min, {}},
        {"fraction", "5.5", 0, u"not an integral number"_s},
        {"small fraction", "0.001", 0, u"not an integral number"_s},
        {"fraction beyond a double's precision", "1.00000000000000001", 0, u"not an integral number"_s},
        {"fraction left by the exponent", "4616860184273879.040e0", 0, u"not an integral number"_s},
        {"fraction below a double's range", "1e-400", 0, u"not an integral number"_s},
        {"text", R"("5")", 0, u"expected integer"_s},
        {"Boolean", "true", 0, u"expected integer"_s},
        {"object", "{}", 0, u"expected integer"_s},
        {"2^63", "9223372036854775808", 0, u"out of range"_s},
        {"2^63 with an exponent", "9.223372036854775808e18", 0, u"out of range"_s},
        {"below minimum", "-9223372036854775809", 0, u"out of range"_s},
        {"huge", "1e300", 0, u"out of range"_s},
        {"beyond a double", "1e400", 0, u"out of range"_s},
        {"huge exponent", "1e99999999999999999999", 0, u"out of range"_s},
    };
    // An integer field at the top, a 64-bit field in an element and one in the manager block.
    for (const char* at :
         {"open", "connections[1].rxBytes", "hqPlayerTargets[0].deferred", "manager.roon.port"})
        for (const Row& row : rows)
            QTest::addRow("%s %s", at, row.name)
                << QString::fromLatin1(at) << row.raw << row.value << row.problem;
}

static qint64 integerAt(const InspectorSnapshot& s, const QString& path) {
    if (path == "open"_L1)
        return s.open;
    if (path == "connections[1].rxBytes"_L1)
        return s.connections[1].rxBytes;
    if (path == "hqPlayerTargets[0].deferred"_L1)
        return s.hqPlayerTargets[0].deferred;
    return s.manager->roon.port;
}

void TestStatusDocument::integerFields() {
    QFETCH(QString, path);
    QFETCH(QByteArray, raw);
    QFETCH(qint64, value);
    QFETCH(QString, problem);

    const QByteArray body = withValue(path, raw);
    if (problem.isEmpty()) {
        QCOMPARE(decodingErrorOf(body), QString());
        QCOMPARE(integerAt(decodeInspectorSnapshot(body), path), value);
    } else {
        const QString description = decodingErrorOf(body);
        QVERIFY2(description.startsWith(path + u": "_s + problem), qPrintable(description));
    }
}

void TestStatusDocument::largeIntegersKeepTextsAndIgnoredKeys() {
    // A genuine large integer makes the decoder read the document again; texts that look like numbers and
    // ignored keys with doubtful numbers must come through that untouched.
    const QString trickyText = uR"(a "quoted" -1e17 \ 9223372036854775808)"_s;
    QJsonObject root = QJsonDocument::fromJson(fullDocument).object();
    QJsonArray connections = root.value("connections"_L1).toArray();
    QJsonObject connection = connections.at(0).toObject();
    connection.insert("reason"_L1, trickyText);
    connection.insert("futureCount"_L1, u"@count@"_s);
    connections.replace(0, connection);
    root.insert("connections"_L1, connections);
    QByteArray body = QJsonDocument(root).toJson();
    body.replace(R"("@count@")", "-1.5e17");
    body.replace(R"("rxBytes":4000000003)", R"("rxBytes":9223372036854775807)");
    body.replace(R"("rxBytes": 4000000003)", R"("rxBytes": 9223372036854775807)");

    const InspectorSnapshot snapshot = decodeInspectorSnapshot(body);
    QCOMPARE(snapshot.connections[0].reason, trickyText);
    QCOMPARE(snapshot.connections[0].rxBytes, std::numeric_limits<qint64>::max());
    QCOMPARE(snapshot.connections[1].rxBytes, 901);
}

void TestStatusDocument::bodiesThatAreNotObjects_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QByteArray() << u"not a JSON document: illegal value at offset 0"_s;
    QTest::newRow("plain text") << "Bad Gateway"_ba << u"not a JSON document: illegal value at offset"_s;
    QTest::newRow("cut off") << R"({"enabled": tr)"_ba << u"not a JSON document:"_s;
    QTest::newRow("garbage after") << "{} x"_ba
                                   << u"not a JSON document: garbage at the end of the document"_s;
    QTest::newRow("top-level array") << "[{}]"_ba << u"expected an object at the top level"_s;
    QTest::newRow("top-level text") << R"("on")"_ba << u"not a JSON document:"_s;
}

void TestStatusDocument::bodiesThatAreNotObjects() {
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    const QString description = decodingErrorOf(body);
    QVERIFY2(description.startsWith(error), qPrintable(description));
    if (description.startsWith("not a JSON document"_L1))
        QVERIFY2(description.contains("at offset"_L1), qPrintable(description));
    // The small bodies share the reader, and with it the same answer.
    try {
        decodeBridgeStatus(body);
        QFAIL("decoded");
    } catch (const DecodingError& failure) {
        QCOMPARE(failure.description(), description);
    }
}

void TestStatusDocument::managerViewAcceptance_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("full document") << u"futureField"_s << Edit::set << "1"_ba << true;
    QTest::newRow("manager absent") << u"manager"_s << Edit::remove << QByteArray() << false;
    QTest::newRow("manager null") << u"manager"_s << Edit::set << "null"_ba << false;
    QTest::newRow("serverInstanceId empty")
        << u"manager.serverInstanceId"_s << Edit::set << R"("")"_ba << false;
    QTest::newRow("serverInstanceId blank")
        << u"manager.serverInstanceId"_s << Edit::set << R"(" ")"_ba << true;
    QTest::newRow("version empty") << u"manager.version"_s << Edit::set << R"("")"_ba << false;
    QTest::newRow("version blank") << u"manager.version"_s << Edit::set << R"(" ")"_ba << true;
    for (const char* state : {"on", "starting", "off", "stopping"})
        QTest::addRow("state %s", state)
            << u"manager.power.state"_s << Edit::set << QByteArray('"' + QByteArray(state) + '"') << true;
    for (const char* state : {"On", "OFF", "sleeping", "", "on "})
        QTest::addRow("state '%s'", state)
            << u"manager.power.state"_s << Edit::set << QByteArray('"' + QByteArray(state) + '"') << false;
    for (const char* port : {"0", "-1", "65536", "-9223372036854775808"})
        QTest::addRow("port %s", port) << u"manager.runtime.port"_s << Edit::set << QByteArray(port) << false;
    for (const char* port : {"1", "65535"})
        QTest::addRow("port %s", port) << u"manager.runtime.port"_s << Edit::set << QByteArray(port) << true;
}

void TestStatusDocument::managerViewAcceptance() {
    QFETCH(QString, path);
    QFETCH(Edit, edit);
    QFETCH(QByteArray, raw);
    QFETCH(bool, accepted);

    // Every row decodes: a rejected manager view is still a valid monitor view.
    const InspectorSnapshot snapshot = decodeInspectorSnapshot(editedDocument(path, edit, raw));
    QCOMPARE(acceptsManagerView(snapshot), accepted);
}

void TestStatusDocument::bridgeStatus_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("address");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty object") << "{}"_ba << std::optional<QString>() << QString();
    QTest::newRow("null") << R"({"advertisedAddress": null})"_ba << std::optional<QString>() << QString();
    QTest::newRow("address") << R"({"advertisedAddress": "192.168.1.10", "other": 1})"_ba
                             << std::optional<QString>(u"192.168.1.10"_s) << QString();
    QTest::newRow("number") << R"({"advertisedAddress": 3232235786})"_ba << std::optional<QString>()
                            << u"advertisedAddress: expected text"_s;
}

void TestStatusDocument::bridgeStatus() {
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, address);
    QFETCH(QString, error);

    try {
        const BridgeStatus status = decodeBridgeStatus(body);
        QVERIFY2(error.isEmpty(), "decoded");
        QCOMPARE(status.advertisedAddress.has_value(), address.has_value());
        QCOMPARE(status.advertisedAddress.value_or(QString()), address.value_or(QString()));
    } catch (const DecodingError& failure) {
        QVERIFY2(!error.isEmpty() && failure.description().startsWith(error),
                 qPrintable(failure.description()));
    }
}

void TestStatusDocument::textResponse_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("two lines with escapes")
        << R"({"text": "first line \"quoted\"\nsecond\tline \u00e9\u20ac \\ end"})"_ba
        << u"first line \"quoted\"\nsecond\tline é€ \\ end"_s << QString();
    QTest::newRow("empty text") << R"({"text": ""})"_ba << QString() << QString();
    QTest::newRow("missing") << R"({"log": "x"})"_ba << QString() << u"text: missing"_s;
    QTest::newRow("null") << R"({"text": null})"_ba << QString() << u"text: null"_s;
    QTest::newRow("array of lines") << R"({"text": ["a", "b"]})"_ba << QString() << u"text: expected text"_s;
}

void TestStatusDocument::textResponse() {
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(QString, error);

    try {
        const TextResponse response = decodeTextResponse(body);
        QVERIFY2(error.isEmpty(), "decoded");
        QCOMPARE(response.text, text);
    } catch (const DecodingError& failure) {
        QVERIFY2(!error.isEmpty() && failure.description().startsWith(error),
                 qPrintable(failure.description()));
    }
}

void TestStatusDocument::errorResponse_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");

    QTest::newRow("message") << R"({"error": "unknown HQPlayer id", "code": 17})"_ba
                             << u"unknown HQPlayer id"_s << QString();
    QTest::newRow("empty message") << R"({"error": ""})"_ba << QString() << QString();
    QTest::newRow("null") << R"({"error": null})"_ba << QString() << u"error: null"_s;
    QTest::newRow("other shape") << R"({"message": "x"})"_ba << QString() << u"error: missing"_s;
    QTest::newRow("object") << R"({"error": {"text": "x"}})"_ba << QString() << u"error: expected text"_s;
}

void TestStatusDocument::errorResponse() {
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, error);

    try {
        const ErrorResponse response = decodeErrorResponse(body);
        QVERIFY2(error.isEmpty(), "decoded");
        QCOMPARE(response.error, message);
        QVERIFY(!response.error.isNull() || message.isEmpty());
    } catch (const DecodingError& failure) {
        QVERIFY2(!error.isEmpty() && failure.description().startsWith(error),
                 qPrintable(failure.description()));
    }
}

void TestStatusDocument::localeResponse_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("locale");
    QTest::addColumn<qint64>("revision");
    QTest::addColumn<QString>("error");

    QTest::newRow("stored") << R"({"localePreference": {"locale": "de", "revision": 3}})"_ba
                            << std::optional<QString>(u"de"_s) << qint64(3) << QString();
    QTest::newRow("locale absent") << R"({"localePreference": {"revision": 0}})"_ba
                                   << std::optional<QString>() << qint64(0) << QString();
    QTest::newRow("locale null") << R"({"localePreference": {"locale": null, "revision": 1}})"_ba
                                 << std::optional<QString>() << qint64(1) << QString();
    QTest::newRow("revision missing")
        << R"({"localePreference": {"locale": "en"}})"_ba << std::optional<QString>() << qint64(0)
        << u"localePreference.revision: missing"_s;
    QTest::newRow("revision as text")
        << R"({"localePreference": {"locale": "en", "revision": "2"}})"_ba << std::optional<QString>()
        << qint64(0) << u"localePreference.revision: expected integer"_s;
    QTest::newRow("preference missing") << R"({"locale": "en"})"_ba << std::optional<QString>() << qint64(0)
                                        << u"localePreference: missing"_s;
    QTest::newRow("preference null") << R"({"localePreference": null})"_ba << std::optional<QString>()
                                     << qint64(0) << u"localePreference: null"_s;
}

void TestStatusDocument::localeResponse() {
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, locale);
    QFETCH(qint64, revision);
    QFETCH(QString, error);

    try {
        const LocaleResponse response = decodeLocaleResponse(body);
        QVERIFY2(error.isEmpty(), "decoded");
        QCOMPARE(response.localePreference.locale.has_value(), locale.has_value());
        QCOMPARE(response.localePreference.locale.value_or(QString()), locale.value_or(QString()));
        QCOMPARE(response.localePreference.revision, revision);
    } catch (const DecodingError& failure) {
        QVERIFY2(!error.isEmpty() && failure.description().startsWith(error),
                 qPrintable(failure.description()));
    }
}

void TestStatusDocument::readsOnlyJson_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("reason");
    // For a body Qt's parser takes although JSON does not allow it: the decoder's error and what it points
    // at.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("fault");

    // Bodies Qt's parser refuses fail with its error text, also where the bad part is never read.
    const auto refused = [](const char* name, const QByteArray& body) {
        QTest::newRow(name) << body << std::optional<QString>() << QString() << QByteArray();
    };
    // What RFC 8259 refuses and Qt takes fails too, naming the reason and the offset of the fault.
    const auto refusedByUs = [](const char* name, const QByteArray& body, const char* error,
                                const QByteArray& fault) {
        QTest::newRow(name) << body << std::optional<QString>() << QString::fromLatin1(error) << fault;
    };
    const auto unknown = [](const QByteArray& raw) { return withValue(u"futureField"_s, raw); };
    const auto reasonIs = [](const QByteArray& raw) { return withValue(u"connections[0].reason"_s, raw); };
    const QByteArray nested1024 = QByteArray(1024, '[') + QByteArray(1024, ']');
    const QByteArray nested1023 = QByteArray(1023, '[') + QByteArray(1023, ']');
    // A stray colon makes a text look like a key; the extra bracket evens out a count of brackets.
    refused("stray colon after an unread text", unknown(R"("a":"b"})"));
    refused("stray colon in an unread array", unknown(R"([1,"a":"b"]])"));
    refused("stray value in an unread array", unknown("[1 2]"));
    refused("trailing comma in an unread object", unknown(R"({"a":1,})"));
    refused("unread value nested too deeply", unknown(nested1024));
    refused("invalid UTF-8 in an unread text", unknown("\"\xff\""));
    refused("escaped multi-byte character", unknown("\"\\\xc3\xa9\""));
    refused("short unicode escape", unknown(R"("\u12")"));
    refused("leading zero", unknown("01"));
    refused("field error before garbage", withValue(u"open"_s, R"("x")") + " x");
    refused("second top-level object", fullDocument + "{}");

    const char* const control = "not a JSON document: control character in a string";
    const char* const escape = "not a JSON document: unknown escape sequence";
    const char* const number = "not a JSON document: bad number";
    refusedByUs("raw tab", reasonIs("\"a\tb\""), control, "\t");
    refusedByUs("raw control character", reasonIs("\"a\x01z\""), control, "\x01");
    refusedByUs("raw line feed in an unread text", unknown("\"a\nb\""), control, "\n");
    refusedByUs("raw control character in a key", reasonIs("\"x\",\"a\x1f\":1"), control, "\x1f");
    refusedByUs("unknown escape", reasonIs(R"("\x")"), escape, "\\x");
    refusedByUs("unknown escape in an unread text", unknown(R"("a\qb")"), escape, "\\q");
    refusedByUs("unknown escape in a key", reasonIs(R"("x","\k":1)"), escape, "\\k");
    // Qt reads the byte after the backslash as U+0000 to U+00FF, which lets invalid UTF-8 through.
    refusedByUs("escaped byte outside ASCII", reasonIs("\"\\\xbb\""), escape, "\\\xbb");
    refusedByUs("escaped byte outside ASCII in an unread text", unknown("\"a\\\xff\""), escape, "\\\xff");
    refusedByUs("number ending in a point", unknown("[1.]"), number, "1.]");
    refusedByUs("number starting with a point", unknown(".5"), number, ".5,");
    refusedByUs("negative number starting with a point", unknown("[-.5e1]"), number, "-.5e1");
    refusedByUs("point before the exponent", unknown("[1.e5]"), number, "1.e5");
    refusedByUs("integer field ending in a point", withValue(u"open"_s, "3."), number, "3.,");
    refusedByUs("byte order mark, then a raw tab", "\xef\xbb\xbf" + reasonIs("\"a\tb\""), control, "\t");

    // What JSON allows reads as written.
    const auto read = [](const char* name, const QByteArray& body, const QString& reason) {
        QTest::newRow(name) << body << std::optional<QString>(reason) << QString() << QByteArray();
    };
    read("escaped quote, backslash and solidus", reasonIs(R"("a\"b\\c\/d")"), u"a\"b\\c/d"_s);
    read("lone surrogate", reasonIs(R"("\ud800")"), QString(QChar(0xd800)));
    read("escaped key", reasonIs(R"("status stream","re\u0061son":"escaped")"), u"escaped"_s);
    // U+FEFF inside a text is a character like any other; only a byte order mark before the body is not.
    read("U+FEFF starting a text", reasonIs("\"\xef\xbb\xbfx\""), u"\ufeffx"_s);
    read("U+FEFF twice starting a text", reasonIs("\"\xef\xbb\xbf\xef\xbb\xbfx\""), u"\ufeff\ufeffx"_s);
    read("U+FEFF after an escape", reasonIs("\"\\n\xef\xbb\xbfx\""), u"\n\ufeffx"_s);
    read("U+FEFF between escapes", reasonIs("\"\\t\xef\xbb\xbf\\t\""), u"\t\ufeff\t"_s);
    read("U+FEFF escaped", reasonIs(R"("\ufeffx")"), u"\ufeffx"_s);
    read("U+FEFF alone", reasonIs("\"\xef\xbb\xbf\""), u"\ufeff"_s);
    const QString reason = fullSnapshot().connections[0].reason;
    read("byte order mark", "\xef\xbb\xbf" + fullDocument, reason);
    read("byte order mark before a text starting with U+FEFF", "\xef\xbb\xbf" + reasonIs("\"\xef\xbb\xbfx\""),
         u"\ufeffx"_s);
    read("numbers in JSON's forms", unknown("[0, -0, 1.5, -0.5e1, 1E+2, 2e-3]"), reason);
    // An ignored member is not converted, so its size does not matter.
    read("number beyond a double in an ignored member", unknown("1e400"), reason);
    read("numbers beyond qint64 and a double in an ignored array",
         unknown("[-1e400, 123456789012345678901234567890, 1e-400]"), reason);
    read("unread value nested to the limit", unknown(nested1023), reason);
}

void TestStatusDocument::readsOnlyJson() {
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, reason);
    QFETCH(QString, error);
    QFETCH(QByteArray, fault);

    QJsonParseError parseError;
    QJsonDocument::fromJson(body, &parseError);
    if (!reason && error.isEmpty()) {
        QVERIFY2(parseError.error != QJsonParseError::NoError, "Qt parses the body");
        QCOMPARE(
            decodingErrorOf(body),
            u"not a JSON document: %1 at offset %2"_s.arg(parseError.errorString()).arg(parseError.offset));
        return;
    }
    if (!reason) {
        QVERIFY2(parseError.error == QJsonParseError::NoError, "Qt refuses the body");
        QCOMPARE(body.count(fault), 1);
        QCOMPARE(decodingErrorOf(body), u"%1 at offset %2"_s.arg(error).arg(body.indexOf(fault)));
        return;
    }
    QCOMPARE(decodingErrorOf(body), QString());
    QCOMPARE(decodeInspectorSnapshot(body).connections[0].reason, *reason);
}

void TestStatusDocument::duplicateKeysAndFieldOrder_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Adjust>("adjust");
    QTest::addColumn<QString>("error");

    // The fixture is written with its keys sorted; raw text set at a key can add members after it.
    QJsonObject runtime = QJsonDocument::fromJson(fullDocument)
                              .object()
                              .value("manager"_L1)
                              .toObject()
                              .value("runtime"_L1)
                              .toObject();
    runtime.remove("healthConnected"_L1);
    const QByteArray runtimeWithoutHealth = QJsonDocument(runtime).toJson(QJsonDocument::Compact);

    QTest::newRow("earlier bad duplicate is overridden")
        << withValue(u"connections[0].ageSeconds"_s, R"(3605,"rxBytes":"x")") << Adjust{} << QString();
    QTest::newRow("later bad duplicate fails")
        << withValue(u"connections[0].txBytes"_s, R"(3000000004,"rxBytes":"x")") << Adjust{}
        << u"connections[0].rxBytes: expected integer"_s;
    QTest::newRow("later escaped duplicate wins")
        << withValue(u"totalOpened"_s, R"(812,"st\u0061tus":"OTHER")")
        << Adjust{[](InspectorSnapshot& s) { s.status = u"OTHER"_s; }} << QString();
    QTest::newRow("later null empties an optional record")
        << withValue(u"logEnabled"_s, R"(false,"limit":null)")
        << Adjust{[](InspectorSnapshot& s) { s.limit.reset(); }} << QString();
    QTest::newRow("later record replaces the whole record")
        << withValue(u"manager.serverInstanceId"_s,
                     R"("5f0c1d2e-instance","runtime":)" + runtimeWithoutHealth)
        << Adjust{[](InspectorSnapshot& s) { s.manager->runtime.healthConnected.reset(); }} << QString();
    QTest::newRow("first declared bad field, not first in the text")
        << withValue(u"totalOpened"_s, R"("x")").replace(R"("rxBytes":901,)", R"("rxBytes":"901",)")
        << Adjust{} << u"totalOpened: expected integer"_s;
    QTest::newRow("missing field declared before a bad one")
        << editedDocument(u"enabled"_s, Edit::remove).replace(R"("status":"NORMAL")", R"("status":5)")
        << Adjust{} << u"enabled: missing"_s;
}

void TestStatusDocument::duplicateKeysAndFieldOrder() {
    QFETCH(QByteArray, body);
    QFETCH(Adjust, adjust);
    QFETCH(QString, error);

    const QString description = decodingErrorOf(body);
    if (!error.isEmpty()) {
        QVERIFY2(description.startsWith(error), qPrintable(description));
        return;
    }
    QCOMPARE(description, QString());
    InspectorSnapshot expected = fullSnapshot();
    adjust.apply(expected);
    QVERIFY(decodeInspectorSnapshot(body) == expected);
}

QTEST_GUILESS_MAIN(TestStatusDocument)
#include "test_status_document.moc"
