#pragma once

#include "AlertDescription.h"

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// The answer of an alert closed other than by a button, when it has no escape button (AlertDialog::closed).
inline constexpr int closedAnswer = -1;

// How a program asks: tests answer without a window, the programs show sheets.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // `answered` is called once, with the button's index, or with `closedAnswer` for an alert closed
    // without any answer. It may be called before present() returns.
    virtual void present(QWidget* window, const AlertDescription& description,
                         std::function<void(int)> answered) = 0;
};

// The alert as a value to await: the answer present() gives, however it comes. For both programs.
QCoro::Task<int> ask(AlertPresenter& presenter, QWidget* window, AlertDescription description);
