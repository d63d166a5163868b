#pragma once

#include <QComboBox>

// A pop-up button that only selects when the user means it: through a choice in its opened list, or the
// keyboard while it has the focus. A wheel turned over it scrolls the window it sits in, as on a Mac, and a
// long item never makes it ask for more than a few characters' width.
class PopUpButton : public QComboBox {
    Q_OBJECT

public:
    explicit PopUpButton(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
