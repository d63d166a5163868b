/*
 * Declares an activity indicator whose timer doubles as the record of whether it is spinning.
 */
#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning activity indicator, hidden while stopped.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget* parent = nullptr);

    void setSpinning(bool spinning);
    bool isSpinning() const { return timer.isActive(); }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer;
    // Stays within 0 to 11 and survives a stop, so spinning resumes where it paused.
    int step = 0;
};
