// Draws the product's pictures at build time, so the logo and the status-bar speaker stay sharp and need no
// binary files in the repository.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// A rounded tile in the Tolva blue with a stylised sound wave: three bars rising from a base line.
QImage logo() {
    QImage image(256, 220, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, 220);
    background.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    background.setColorAt(1, QColor(0x12, 0x2c, 0x52));
    painter.setBrush(background);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(8, 4, 240, 212), 44, 44);

    painter.setBrush(QColor(0xf2, 0xb1, 0x3c));
    const qreal heights[] = {70, 130, 96, 150, 60};
    for (int i = 0; i < 5; ++i) {
        const qreal x = 46 + i * 36;
        painter.drawRoundedRect(QRectF(x, 176 - heights[i], 22, heights[i]), 11, 11);
    }
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRoundedRect(QRectF(38, 184, 180, 10), 5, 5);
    return image;
}

// A speaker with two sound arcs, drawn in black on transparent: the status item tints it like a template
// image.
QImage speaker() {
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    QPainterPath body;
    body.moveTo(6, 16);
    body.lineTo(14, 16);
    body.lineTo(24, 7);
    body.lineTo(24, 37);
    body.lineTo(14, 28);
    body.lineTo(6, 28);
    body.closeSubpath();
    painter.drawPath(body);
    QPen arc(Qt::black, 3.2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(18, 13, 14, 18), -50 * 16, 100 * 16);
    painter.drawArc(QRectF(17, 7, 22, 30), -55 * 16, 110 * 16);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-artwork <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString logoFile = folder + QStringLiteral("/tolva-audio-logo.png");
    if (!logo().save(logoFile) || !speaker().save(folder + QStringLiteral("/tray-speaker.png"))) {
        std::fprintf(stderr, "draw-artwork: cannot write into %s\n", argv[1]);
        return 1;
    }
    // The manager's header shows the logo at 64 × 55 points; these are the pixels it would get by scaling
    // the large one itself on a normal and on a Retina screen, so it need not decode and scale at start-up.
    const QImage saved = QImage(logoFile).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const QSize& pixels : {QSize(64, 55), QSize(128, 110)}) {
        const QString name =
            QStringLiteral("/tolva-audio-logo-%1x%2.png").arg(pixels.width()).arg(pixels.height());
        if (!saved.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(folder + name)) {
            std::fprintf(stderr, "draw-artwork: cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
