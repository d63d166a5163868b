#include "ConnectionHistory.h"

void ConnectionHistory::record(const InspectorSnapshot& snapshot, Clock::time_point at) {
    record(snapshot.open, snapshot.newOpen60s, at);
}

void ConnectionHistory::record(qint64 open, qint64 newOpen60s, Clock::time_point at) {
    while (!points.empty() && points.front().at < at - span)
        points.pop_front();
    // Two feeders reading in the same moment, or one reading faster than the spacing, update the last point
    // instead of crowding the ten minutes out of the history.
    if (!points.empty() && at < points.back().at + spacing) {
        points.back().open = open;
        points.back().newOpen60s = newOpen60s;
        return;
    }
    points.push_back(Point{at, open, newOpen60s});
    while (qsizetype(points.size()) > capacity)
        points.pop_front();
}

QList<ConnectionHistory::Point> ConnectionHistory::recent(Clock::time_point now) const {
    QList<Point> shown;
    for (const Point& point : points)
        if (point.at >= now - span && point.at <= now)
            shown.append(point);
    return shown;
}
