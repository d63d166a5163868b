#pragma once

class QAbstractButton;

// Qt's accessible checkboxes and checkable buttons toggle their state for a screen reader's "toggle" action
// without a click, so nothing that listens for clicks learns of it. A button passed here answers the press
// and toggle actions with a click, exactly as the mouse or the space bar would. Call it before the button
// gets a parent: accessibility may look at it from then on and keeps what it found.
void clickOnAssistiveActions(QAbstractButton* button);
