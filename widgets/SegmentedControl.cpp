/*
 * Lays out checkable buttons in a row, of which show() leaves at most one checked. A click, from
 * the mouse, a key or a screen reader, runs show() and then emits picked(). select() runs show()
 * alone, so setting the choice from code emits nothing.
 */
#include "SegmentedControl.h"

#include "AssistiveButtons.h"

#include <QHBoxLayout>
#include <QKeyEvent>

namespace {

class Segment : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // A click chooses; it never takes a choice back.
    void nextCheckState() override { setChecked(true); }

    void keyPressEvent(QKeyEvent* event) override {
        // Holds because addSegment() puts each segment directly into the control's layout.
        auto* control = static_cast<SegmentedControl*>(parentWidget());
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down: {
            const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
            int index = 0;
            while (control->segment(index) && control->segment(index) != this)
                ++index;
            // segment() gives null outside the row, so the focus stops at both ends: Right on the
            // last of three asks for segment 3. A disabled neighbour also stops it and is not
            // skipped.
            if (QToolButton* next = control->segment(forward ? index + 1 : index - 1);
                next && next->isEnabled())
                next->setFocus(Qt::TabFocusReason);
            event->accept();
            return;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key clicks once.
            if (!event->isAutoRepeat())
                click();
            event->accept();
            return;
        default:
            QToolButton::keyPressEvent(event);
        }
    }
};

} // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QToolButton* SegmentedControl::addSegment(const QString& text, int width) {
    auto* made = new Segment;
    clickOnAssistiveActions(made);
    made->setText(text);
    made->setAccessibleName(text);
    made->setCheckable(true);
    made->setFixedWidth(width);
    // Segments are only ever appended, so the index captured below stays right.
    const int index = int(segments.size());
    segments.append(made);
    layout()->addWidget(made);
    connect(made, &QToolButton::clicked, this, [this, index] {
        show(index);
        emit picked(index);
    });
    return made;
}

void SegmentedControl::select(int index) {
    show(index);
}

int SegmentedControl::selected() const {
    for (int index = 0; index < segments.size(); ++index)
        if (segments[index]->isChecked())
            return index;
    return -1;
}

// An index outside the row, such as -1, unchecks every segment.
void SegmentedControl::show(int index) {
    for (int other = 0; other < segments.size(); ++other)
        segments[other]->setChecked(other == index);
}
