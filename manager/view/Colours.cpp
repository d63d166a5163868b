/*
 * Maps colour roles to concrete colours and writes them into a widget's palette. A window
 * background with a lightness below 0.5 counts as dark and gets the first colour of each pair.
 */
#include "Colours.h"

#include <QWidget>

namespace {

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace

QColor colourFor(ColourRole role, const QPalette& palette) {
    const bool dark = isDark(palette);
    switch (role) {
    case ColourRole::green:
        return dark ? QColor(0x32, 0xd7, 0x4b) : QColor(0x1e, 0x8e, 0x3e);
    case ColourRole::orange:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc2, 0x5e, 0x00);
    case ColourRole::red:
        return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xc9, 0x21, 0x1e);
    case ColourRole::secondary: {
        QColor text = palette.color(QPalette::WindowText);
        text.setAlphaF(dark ? 0.62 : 0.58);
        return text;
    }
    case ColourRole::normal:
        return palette.color(QPalette::WindowText);
    }
    return palette.color(QPalette::WindowText);
}

void applyColour(QWidget* widget, ColourRole role) {
    QPalette palette = widget->palette();
    // Starts from a default palette, not the widget's own: that one may still carry an earlier
    // role's colour, so after red the normal role would stay red.
    const QColor colour = colourFor(role, QPalette());
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
    widget->setProperty("colourRole", static_cast<int>(role));
}
