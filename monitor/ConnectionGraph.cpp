#include "ConnectionGraph.h"

#include "ColourRole.h"
#include "Colours.h"
#include "GraphTexts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int graphHeight = 104;
// Readings further apart than this were not polled in between: the line breaks there.
constexpr std::chrono::seconds longestStep{10};

// 1, 2, 5, 10, 20, 50, …: the smallest of them at least `value`, so the top line has a round label.
qint64 roundCeiling(qint64 value) {
    qint64 step = 1;
    for (;;) {
        for (const qint64 factor : {1, 2, 5})
            if (step * factor >= value)
                return step * factor;
        step *= 10;
    }
}

} // namespace

ConnectionGraph::ConnectionGraph(std::shared_ptr<const ConnectionHistory> history, QString language,
                                 QWidget* parent)
    : QWidget(parent), history(std::move(history)), language(std::move(language)) {
    QFont small = font();
    small.setPointSizeF(10);
    setFont(small);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void ConnectionGraph::refresh() {
    shownAt = ConnectionHistory::Clock::now();
    shown = history->recent(shownAt);
    const QString words = connectionGraphText(shown, language);
    if (words != accessibleName())
        setAccessibleName(words);
    update();
}

QSize ConnectionGraph::sizeHint() const {
    return {400, graphHeight};
}

QSize ConnectionGraph::minimumSizeHint() const {
    return {200, graphHeight};
}

void ConnectionGraph::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

void ConnectionGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colours = palette();
    const QColor openColour = Colours::graphOpenLine(colours);
    const QColor newColour = Colours::graphNewLine(colours);
    const QColor gridColour = Colours::graphGrid(colours);
    const QColor labelColour = colourFor(ColourRole::secondary, colours);
    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.height();

    qint64 highest = 1;
    for (const auto& point : shown)
        highest = std::max({highest, point.open, point.newOpen60s});
    const qint64 top = roundCeiling(highest);
    const QString topLabel = QString::number(top);
    const qreal labelWidth = metrics.horizontalAdvance(topLabel);
    const QRectF area(labelWidth + 6, lineHeight + 4, width() - labelWidth - 6 - 4,
                      height() - 2 * lineHeight - 8);
    if (area.width() <= 0 || area.height() <= 0)
        return;

    const auto xAt = [&](ConnectionHistory::Clock::time_point at) {
        const double ago = std::chrono::duration<double>(shownAt - at).count();
        return area.right() - area.width() * ago / double(ConnectionHistory::span.count());
    };
    const auto yAt = [&](qint64 value) {
        return area.bottom() - area.height() * double(value) / double(top);
    };

    // The grid: the zero line, the top line and the five-minute mark.
    painter.setPen(QPen(gridColour, 1));
    painter.drawLine(QPointF(area.left(), area.bottom()), QPointF(area.right(), area.bottom()));
    painter.setPen(QPen(gridColour, 1, Qt::DotLine));
    painter.drawLine(QPointF(area.left(), area.top()), QPointF(area.right(), area.top()));
    painter.drawLine(QPointF(area.center().x(), area.top()), QPointF(area.center().x(), area.bottom()));

    // The axes' labels.
    painter.setPen(labelColour);
    const qreal ascent = metrics.ascent();
    painter.drawText(QRectF(0, area.top() - lineHeight / 2, labelWidth, lineHeight),
                     Qt::AlignRight | Qt::AlignVCenter, topLabel);
    painter.drawText(QRectF(0, area.bottom() - lineHeight / 2, labelWidth, lineHeight),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    const GraphTimeLabels times = graphTimeLabels(language);
    const qreal timeLine = area.bottom() + 4;
    painter.drawText(QRectF(area.left(), timeLine, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop,
                     times.tenMinutes);
    painter.drawText(QRectF(area.left(), timeLine, area.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                     times.fiveMinutes);
    painter.drawText(QRectF(area.left(), timeLine, area.width(), lineHeight), Qt::AlignRight | Qt::AlignTop,
                     times.now);

    // The legend above the plot, each name after a piece of its line.
    qreal legendX = area.left();
    const qreal legendY = lineHeight / 2 + 1;
    const auto legend = [&](const QString& name, const QPen& pen) {
        painter.setPen(pen);
        painter.drawLine(QPointF(legendX, legendY), QPointF(legendX + 14, legendY));
        painter.setPen(labelColour);
        painter.drawText(QPointF(legendX + 18, legendY - lineHeight / 2 + ascent), name);
        legendX += 18 + metrics.horizontalAdvance(name) + 14;
    };
    // Hairlines take the raster engine's fast path: a wider or round-joined pen costs milliseconds for a
    // busy ten minutes. The open connections stand out by their shading, the new ones are dashed as well as
    // coloured, so the two part without colour vision.
    QPen openPen(openColour, 1);
    openPen.setCosmetic(true);
    QPen newPen(newColour, 1, Qt::DashLine);
    newPen.setCosmetic(true);
    legend(graphOpenLegend(language), openPen);
    legend(graphNewLegend(language), newPen);

    if (shown.isEmpty())
        return;
    painter.setClipRect(area.adjusted(-3, -3, 3, 3).toAlignedRect());
    const auto drawSeries = [&](qint64 ConnectionHistory::Point::*value, const QPen& pen, bool fill) {
        QPainterPath line;
        QPainterPath below;
        qsizetype runStart = 0;
        const auto closeRun = [&](qsizetype end) {
            const QPointF first(xAt(shown[runStart].at), yAt(shown[runStart].*value));
            if (end - runStart == 1) {
                // A lone reading between gaps shows as a dot.
                painter.setPen(Qt::NoPen);
                painter.setBrush(pen.color());
                painter.drawEllipse(first, 1.8, 1.8);
                painter.setBrush(Qt::NoBrush);
                return;
            }
            QPainterPath run(first);
            for (qsizetype i = runStart + 1; i < end; ++i)
                run.lineTo(xAt(shown[i].at), yAt(shown[i].*value));
            line.addPath(run);
            if (fill) {
                QPainterPath area = run;
                area.lineTo(xAt(shown[end - 1].at), yAt(0));
                area.lineTo(first.x(), yAt(0));
                area.closeSubpath();
                below.addPath(area);
            }
        };
        for (qsizetype i = 1; i < shown.size(); ++i)
            if (shown[i].at - shown[i - 1].at > longestStep) {
                closeRun(i);
                runStart = i;
            }
        closeRun(shown.size());
        if (fill) {
            QColor shade = pen.color();
            shade.setAlphaF(0.16f);
            // Under its own line the shading's edge needs no smoothing, which would cost more than the rest.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.fillPath(below, shade);
            painter.setRenderHint(QPainter::Antialiasing, true);
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
    };
    drawSeries(&ConnectionHistory::Point::open, openPen, true);
    drawSeries(&ConnectionHistory::Point::newOpen60s, newPen, false);

    // The peak: the latest point where the open connections were highest.
    const auto peak = std::max_element(shown.rbegin(), shown.rend(),
                                       [](const auto& a, const auto& b) { return a.open < b.open; });
    const QPointF peakAt(xAt(peak->at), yAt(peak->open));
    painter.setClipping(false);
    painter.setPen(QPen(colours.color(QPalette::Window), 1.5));
    painter.setBrush(openColour);
    painter.drawEllipse(peakAt, 3.5, 3.5);
    const QString peakLabel = graphPeakText(peak->open, language);
    const qreal peakWidth = metrics.horizontalAdvance(peakLabel);
    // Above and beside the mark, clear of the line there, and turned inward near the right end.
    const qreal labelX =
        peakAt.x() + 5 + peakWidth > area.right() ? peakAt.x() - 5 - peakWidth : peakAt.x() + 5;
    const qreal labelY = std::clamp(peakAt.y() - lineHeight - 1, 0.0, area.bottom() - lineHeight);
    painter.setPen(openColour);
    painter.drawText(QRectF(std::max(area.left(), labelX), labelY, peakWidth + 1, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, peakLabel);
}
