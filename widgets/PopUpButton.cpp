#include "PopUpButton.h"

#include <QWheelEvent>

PopUpButton::PopUpButton(QWidget* parent) : QComboBox(parent) {
    // The wheel neither selects nor takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumContentsLength(8);
}

void PopUpButton::wheelEvent(QWheelEvent* event) {
    // Ignored, the event goes on to the parents, up to the scroll area.
    event->ignore();
}
