#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>

// Whether `font` is the system's fixed-width font and really draws every printable ASCII character with one
// advance. QFontInfo::fixedPitch() is not asked: fontconfig reports some monospaced fonts (Noto Sans Mono)
// as proportional.
inline bool isSystemFixedFont(const QFont& font) {
    return font.family() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

inline bool glyphsHaveOneWidth(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    for (char character = '!'; character <= '~'; ++character)
        if (metrics.horizontalAdvance(QLatin1Char(character)) != width)
            return false;
    return width > 0;
}
