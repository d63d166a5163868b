/*
 * Draws a ring of fading spokes: a timer advances step and repaints, and setSpinning ties that
 * timer to the widget's visibility.
 */
#include "Spinner.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int spokes = 12;
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    // Twelve steps of 80 ms make one turn in 960 ms.
    timer.setInterval(80);
    connect(&timer, &QTimer::timeout, this, [this] {
        step = (step + 1) % spokes;
        update();
    });
    hide();
}

void Spinner::setSpinning(bool spinning) {
    if (spinning) {
        // Starting a running QTimer restarts its interval, so repeated calls leave it alone.
        if (!timer.isActive())
            timer.start();
        show();
    } else {
        timer.stop();
        hide();
    }
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    for (int spoke = 0; spoke < spokes; ++spoke) {
        QColor colour = palette().color(QPalette::WindowText);
        // Adding spokes keeps the remainder from going negative. At step 3, spoke 3 gets 0.15 and
        // spoke 2, with remainder 11, about 0.93.
        colour.setAlphaF(0.15 + 0.85 * ((spoke + spokes - step) % spokes) / double(spokes));
        painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(-360.0 * spoke / spokes);
        painter.drawLine(QPointF(0, radius * 0.45), QPointF(0, radius * 0.9));
        painter.restore();
    }
}
