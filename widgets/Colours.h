#pragma once

#include "ColourRole.h"

#include <QColor>
#include <QPalette>

class QWidget;

// Every colour the two programs draw with.

// Concrete colours for the roles, chosen by the palette's brightness so status texts stay readable on light
// and dark desktops alike.
QColor colourFor(ColourRole role, const QPalette& palette);

void applyColour(QWidget* widget, ColourRole role);

// The setup's own dark look: its window, its title and the buttons of its language control.
QPalette darkPalette();
QColor accentColour();

namespace Colours {

// The title of a button whose answer deletes or replaces something.
QColor destructive();
// The setup's version line under its title.
QColor setupSecondaryText();
// The style sheet of the setup's two-segment language control.
QString languageSegmentsStyle();

// The Connection Monitor's graph, for the palette it is drawn on: its two lines and its grid.
QColor graphOpenLine(const QPalette& palette);
QColor graphNewLine(const QPalette& palette);
QColor graphGrid(const QPalette& palette);

} // namespace Colours
