#pragma once

#include "ConnectionHistory.h"

#include <QList>
#include <QString>

// The texts of the Connection Monitor's ten-minute graph, in the monitor's language.

// The graph in words for screen readers: the latest open connections and their peak in the shown points,
// "–" for both while there are none.
QString connectionGraphText(const QList<ConnectionHistory::Point>& points, const QString& language);

// The marker at the highest point of the open connections.
QString graphPeakText(qint64 peak, const QString& language);

// The two lines' names, as the summary names the counts.
QString graphOpenLegend(const QString& language);
QString graphNewLegend(const QString& language);

// The time axis: ten and five minutes ago, and the latest poll.
struct GraphTimeLabels {
    QString tenMinutes;
    QString fiveMinutes;
    QString now;
};
GraphTimeLabels graphTimeLabels(const QString& language);
