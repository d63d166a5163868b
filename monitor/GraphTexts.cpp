/*
 * Puts the graph's wording together from German and English pairs, of which TextPair picks one by
 * the given language. The functions keep no state, so they can be called in any order.
 */
#include "GraphTexts.h"

#include "TextPair.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString connectionGraphText(const QList<ConnectionHistory::Point>& points, const QString& language) {
    QString open = u"–"_s;
    QString peak = u"–"_s;
    if (!points.isEmpty()) {
        open = QString::number(points.last().open);
        // Points are compared by their open count alone: counts of 3, 9 and 4 give 4 as the latest
        // and 9 as the peak. The emptiness test above is needed because an empty list has no
        // element to dereference.
        peak =
            QString::number(std::max_element(points.begin(), points.end(), [](const auto& a, const auto& b) {
                                return a.open < b.open;
                            })->open);
    }
    return TextPair{u"Offene Verbindungen: %1, Spitze %2 in den letzten 10 Minuten"_s,
                    u"Open connections: %1, peak %2 in the last 10 minutes"_s}
        .in(language)
        .arg(open, peak);
}

QString graphPeakText(qint64 peak, const QString& language) {
    return TextPair{u"Spitze "_s, u"Peak "_s}.in(language) + QString::number(peak);
}

QString graphOpenLegend(const QString& language) {
    return TextPair{u"Offen"_s, u"Open"_s}.in(language);
}

QString graphNewLegend(const QString& language) {
    return TextPair{u"Neu / 60 s"_s, u"New / 60 s"_s}.in(language);
}

GraphTimeLabels graphTimeLabels(const QString& language) {
    return GraphTimeLabels{u"−10 min"_s, u"−5 min"_s, TextPair{u"jetzt"_s, u"now"_s}.in(language)};
}
