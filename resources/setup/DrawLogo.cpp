// Draws the Tolva Audio logo (a warm disc with three sound bars) into the PNG file named on the command line.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tolva-draw-logo <output.png>\n", stderr);
        return 64;
    }
    constexpr int size = 256;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QRadialGradient disc(QPointF(size * 0.38, size * 0.32), size * 0.7);
    disc.setColorAt(0.0, QColor::fromRgbF(0.97f, 0.83f, 0.55f));
    disc.setColorAt(1.0, QColor::fromRgbF(0.78f, 0.55f, 0.27f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(8, 8, size - 16, size - 16));

    // Three rounded bars of rising height, like a level meter.
    painter.setBrush(QColor(0x24, 0x1c, 0x14));
    const qreal barWidth = size * 0.12;
    const qreal gap = size * 0.07;
    const qreal heights[] = {size * 0.26, size * 0.44, size * 0.6};
    const qreal left = (size - 3 * barWidth - 2 * gap) / 2.0;
    const qreal bottom = size * 0.76;
    for (int bar = 0; bar < 3; ++bar) {
        const QRectF rect(left + bar * (barWidth + gap), bottom - heights[bar], barWidth, heights[bar]);
        painter.drawRoundedRect(rect, barWidth / 2, barWidth / 2);
    }
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
