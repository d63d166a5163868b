#pragma once

#include "StatusDocument.h"

#include <QStringList>

// A monitor view of a busy bridge: a few groups and HQPlayer targets, and the given number of connections.
// Two byte bases give two reports that differ in every group and connection line.
inline InspectorSnapshot busySnapshot(int connectionCount, qint64 byteBase = 5000000001LL) {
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
    const QStringList owners{QStringLiteral("push"), QStringLiteral("ranking"),
                             QStringLiteral("status-observer"), QStringLiteral("roon-transport")};
    const QStringList reasons{QStringLiteral("status stream"), QStringLiteral("probe"),
                              QStringLiteral("volume command"), QStringLiteral("playlist synchronisation")};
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
