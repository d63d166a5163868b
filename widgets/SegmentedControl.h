#pragma once

#include <QList>
#include <QToolButton>
#include <QWidget>

// A row of segments of which one is chosen, with the keyboard behaviour of a segmented control: Tab reaches
// every segment, the arrow keys only move the focus between them, and Space, Enter or a click choose. The
// chosen segment is the one last given to `select`; a segment the user picks shows as chosen at once, and
// `select` sets it back if the choice is not taken.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // A new segment at the end; its button carries the text as its accessible name.
    QToolButton* addSegment(const QString& text, int width);
    void select(int index);
    int selected() const;
    QToolButton* segment(int index) const { return segments.value(index); }

signals:
    void picked(int index);

private:
    void show(int index);

    QList<QToolButton*> segments;
};
