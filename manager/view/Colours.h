#pragma once

#include "ColourRole.h"

#include <QColor>
#include <QPalette>

// Concrete colours for the roles, chosen by the palette's brightness so status texts stay readable on light
// and dark desktops alike.
QColor colourFor(ColourRole role, const QPalette& palette);

void applyColour(class QWidget* widget, ColourRole role);
