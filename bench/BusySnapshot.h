/*
 * Produces fixed, made-up inspector data for benchmarks: one function fills an InspectorSnapshot
 * in memory, the other turns such a snapshot into compact JSON. The values come from the loop
 * index and the arguments, with no clock or random source, so equal arguments give equal reports.
 * A snapshot can be used directly, or serialised and handed to a decoder. Neither function keeps
 * state between calls, and the manager block is left unset by the first and not written by the
 * second.
 */
#pragma once

#include "StatusDocument.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// A monitor view of a busy bridge: a few groups and HQPlayer targets, and the given number of connections.
// Two byte bases give two reports that differ in every group and connection line.
inline InspectorSnapshot busySnapshot(int connectionCount, qint64 byteBase = 5000000001LL) {
    // Designated initialisers must follow the declaration order of InspectorSnapshot, so a field
    // moved there has to move here too. A count of 10000 gives 10000 open and a peak of 10012.
    InspectorSnapshot snapshot{.enabled = true,
                               .logEnabled = true,
                               .status = QStringLiteral("NORMAL"),
                               .open = connectionCount,
                               .newOpen60s = 40,
                               .peakOpen = connectionCount + 12,
                               .totalOpened = 912345,
                               .capturedUtc = QStringLiteral("2026-03-01T09:15:00.250Z"),
                               .selectedHqPlayerHost = QStringLiteral("10.0.0.7"),
                               .limit = ConnectionLimit{QStringLiteral("per-target"), true, 17, 24},
                               .groups = {},
                               .connections = {},
                               .hqPlayerTargets = {},
                               .manager = std::nullopt};
    // Owners and reasons have four entries each and are picked with the same i, so they form fixed
    // pairs: "ranking" goes with "probe". Adding an entry to one list alone breaks up the pairs.
    const QStringList owners{QStringLiteral("push"), QStringLiteral("ranking"),
                             QStringLiteral("status-observer"), QStringLiteral("roon-transport")};
    const QStringList reasons{QStringLiteral("status stream"), QStringLiteral("probe"),
                              QStringLiteral("volume command"), QStringLiteral("playlist synchronisation")};
    // Received bytes scale with byteBase, sent bytes do not: with the default base, group 3 has
    // 15000000003 received and 21003 sent. The first product is 64-bit because byteBase is qint64.
    for (int i = 0; i < 16; ++i)
        snapshot.groups << ConnectionGroup{QStringLiteral("10.0.0.%1:4321").arg(i), 3 + i, 3600 + i,
                                           byteBase * i, 7001 * i};
    for (int i = 0; i < 8; ++i)
        snapshot.hqPlayerTargets << ConnectionTarget{
            QStringLiteral("10.0.0.%1").arg(15 - i),
            i % 2 ? QStringLiteral("DEFERRED") : QStringLiteral("NORMAL"),
            i % 2 ? std::optional(QStringLiteral("2026-03-01T09:16:00Z")) : std::nullopt,
            i,
            100001,
            11,
            100002,
            12,
            100003,
            13,
            100004,
            14,
            100005,
            15,
            100006,
            16,
            100007,
            17};
    snapshot.connections.reserve(connectionCount);
    for (int i = 0; i < connectionCount; ++i) {
        const QString remote = QStringLiteral("10.0.%1.%2:4321").arg((i >> 8) & 255).arg(i & 255);
        // Ids start at 2^32 + 1, so they need 64 bits from the first row. Every fifth row,
        // beginning with row 0, has an empty local address; elsewhere the remainder keeps the port
        // at 64999 or below. The cast of i comes before the multiplication because 300000 * 9973
        // is 2991900000, more than an int holds.
        snapshot.connections << ConnectionEntry{4294967297LL + i,
                                                remote,
                                                owners[i % owners.size()],
                                                reasons[i % reasons.size()],
                                                remote,
                                                i % 5 ? QStringLiteral("10.0.0.2:%1").arg(50000 + i % 15000)
                                                      : QString(),
                                                i % 400000,
                                                byteBase + qint64(i) * 9973,
                                                qint64(i) * 1201};
    }
    return snapshot;
}

// The monitor view of the inspector as the Bridge Server sends it, for benchmarks that decode it.
inline QByteArray busyMonitorDocument(const InspectorSnapshot& snapshot) {
    // The qint64 casts here and below select QJsonValue's 64-bit integer constructor, so byte
    // counts beyond the int range are written as whole numbers.
    QJsonArray groups;
    for (const ConnectionGroup& group : snapshot.groups)
        groups.append(QJsonObject{{"target", group.target},
                                  {"open", group.open},
                                  {"oldestSeconds", group.oldestSeconds},
                                  {"rxBytes", qint64(group.rxBytes)},
                                  {"txBytes", qint64(group.txBytes)}});
    // A target without a retry time sends retryUtc as an explicit null, unlike capturedUtc and
    // limit further down, whose keys are left out when unset.
    QJsonArray targets;
    for (const ConnectionTarget& target : snapshot.hqPlayerTargets)
        targets.append(QJsonObject{
            {"host", target.host},
            {"status", target.status},
            {"retryUtc", target.retryUtc ? QJsonValue(*target.retryUtc) : QJsonValue(QJsonValue::Null)},
            {"open", target.open},
            {"attempts", qint64(target.attempts)},
            {"attempts60s", target.attempts60s},
            {"connected", qint64(target.connected)},
            {"connected60s", target.connected60s},
            {"closed", qint64(target.closed)},
            {"closed60s", target.closed60s},
            {"connectFailures", qint64(target.connectFailures)},
            {"connectFailures60s", target.connectFailures60s},
            {"connectTimeouts", qint64(target.connectTimeouts)},
            {"connectTimeouts60s", target.connectTimeouts60s},
            {"commandTimeouts", qint64(target.commandTimeouts)},
            {"commandTimeouts60s", target.commandTimeouts60s},
            {"deferred", qint64(target.deferred)},
            {"deferred60s", target.deferred60s}});
    QJsonArray connections;
    for (const ConnectionEntry& entry : snapshot.connections)
        connections.append(QJsonObject{{"id", qint64(entry.id)},
                                       {"target", entry.target},
                                       {"owner", entry.owner},
                                       {"reason", entry.reason},
                                       {"remote", entry.remote},
                                       {"local", entry.local},
                                       {"ageSeconds", entry.ageSeconds},
                                       {"rxBytes", qint64(entry.rxBytes)},
                                       {"txBytes", qint64(entry.txBytes)}});
    QJsonObject document{{"enabled", snapshot.enabled},
                         {"logEnabled", snapshot.logEnabled},
                         {"status", snapshot.status},
                         {"open", snapshot.open},
                         {"newOpen60s", snapshot.newOpen60s},
                         {"peakOpen", snapshot.peakOpen},
                         {"totalOpened", snapshot.totalOpened},
                         {"selectedHqPlayerHost", snapshot.selectedHqPlayerHost},
                         {"groups", groups},
                         {"connections", connections},
                         {"hqPlayerTargets", targets}};
    if (snapshot.capturedUtc)
        document.insert("capturedUtc", *snapshot.capturedUtc);
    if (snapshot.limit)
        document.insert("limit", QJsonObject{{"scope", snapshot.limit->scope},
                                             {"enabled", snapshot.limit->enabled},
                                             {"attempts60s", snapshot.limit->attempts60s},
                                             {"effectiveLimit", snapshot.limit->effectiveLimit}});
    // QJsonObject keeps its keys sorted, so the bytes follow key order and not the insertion order
    // above; array rows keep the snapshot's order.
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}
