/*
 * Supplies role colours, a dark palette and single colours for particular elements. The functions
 * that take a palette ask isDark() about its window colour and choose between two colours or two
 * opacities. applyColour() alone changes a widget: it writes a role's colour into the widget's
 * palette and remembers the role in a dynamic property.
 */
#include "Colours.h"

#include <QWidget>

namespace {

bool isDark(const QPalette& palette) {
    // Judged by the window background alone: darkPalette()'s window, 0x1e or 30 of 255, has a
    // lightness of about 0.12 and counts as dark.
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
    // Reached only by a value that has no case above, which gets the ordinary text colour.
    return palette.color(QPalette::WindowText);
}

void applyColour(QWidget* widget, ColourRole role) {
    QPalette palette = widget->palette();
    // Taken from the application's palette, not the widget's, which an earlier call may have
    // recoloured: after red, `normal` would read that red back as the text colour.
    const QColor colour = colourFor(role, QPalette());
    // A status line keeps its colour from pass to pass; setting the same palette again still costs its
    // resolution against the parent's.
    const QVariant applied = widget->property("colourRole");
    // The role alone is not enough: after a switch between light and dark the role is the same but
    // its colour differs, and the palette must be set again.
    if (applied.isValid() && applied.toInt() == static_cast<int>(role) &&
        palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
    widget->setProperty("colourRole", static_cast<int>(role));
}

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x1e, 0x1e, 0x1e);
    const QColor base(0x28, 0x28, 0x28);
    const QColor text(0xe8, 0xe8, 0xe8);
    const QColor disabled(0x7a, 0x7a, 0x7a);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    // Has to follow the calls above: setColor() without a group sets the disabled group too, and
    // would overwrite this grey with the normal text colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

QColor accentColour() {
    return QColor::fromRgbF(0.89f, 0.72f, 0.42f, 1.0f);
}

namespace Colours {

// Takes no palette, so it is the same on light and dark windows.
QColor destructive() {
    return QColor(0xff, 0x6b, 0x60);
}

QColor setupSecondaryText() {
    return QColor(0xa0, 0xa0, 0xa0);
}

QString languageSegmentsStyle() {
    // The chosen segment stands out as on a segmented control.
    return QStringLiteral("QPushButton { padding: 3px 0; border: 1px solid #555; background: #333; }"
                          "QPushButton:checked { background: #6a6a6a; color: white; }"
                          "QPushButton:disabled { color: #777; }");
}

QColor graphOpenLine(const QPalette& palette) {
    return isDark(palette) ? QColor(0x5e, 0xa9, 0xff) : QColor(0x1a, 0x66, 0xc9);
}

QColor graphNewLine(const QPalette& palette) {
    return isDark(palette) ? QColor(0xd2, 0x91, 0xf0) : QColor(0x8e, 0x3a, 0xa8);
}

// The palette's own text colour made mostly transparent, so the grid follows the text and stays
// fainter than it.
QColor graphGrid(const QPalette& palette) {
    QColor grid = palette.color(QPalette::WindowText);
    grid.setAlphaF(isDark(palette) ? 0.28f : 0.22f);
    return grid;
}

} // namespace Colours
