#pragma once

#include "StatusDocument.h"

#include <QList>
#include <QtGlobal>

#include <chrono>
#include <deque>

// The connection counts of the last ten minutes, one point per two seconds at most, from whatever reads the
// status document: a monitor's polls and the manager's refresh passes may feed the same history.
class ConnectionHistory {
public:
    using Clock = std::chrono::steady_clock;

    struct Point {
        Clock::time_point at;
        qint64 open = 0;
        qint64 newOpen60s = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    static constexpr std::chrono::seconds span{600};
    static constexpr qsizetype capacity = 300;
    // Readings closer together than this share one point, the latest reading's counts.
    static constexpr std::chrono::seconds spacing{span / capacity};

    void record(const InspectorSnapshot& snapshot, Clock::time_point at = Clock::now());
    void record(qint64 open, qint64 newOpen60s, Clock::time_point at);

    // The points of the ten minutes before `now`, oldest first.
    QList<Point> recent(Clock::time_point now = Clock::now()) const;
    qsizetype size() const { return qsizetype(points.size()); }

private:
    std::deque<Point> points;
};
