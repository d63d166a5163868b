#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// A modal alert: a message, an informative text, an optional accessory widget and buttons laid out in the
// order given. The default button answers Return, the cancel button (if any) answers Escape. The caller
// passes texts already in the current language; they are shown as plain text.
struct AlertRequest {
    QString message;
    QString informativeText;
    QWidget* accessory = nullptr; // focused when the alert opens
    QStringList buttons;
    int defaultButton = 0;
    std::optional<int> cancelButton;
    QWidget* parent = nullptr;
};

class Alert {
public:
    // Answer of an alert without a cancel button that was closed other than by a button.
    static constexpr int closed = -1;

    // The index of the button chosen. Closed any other way (Escape, its close button, the window manager,
    // the application ending its event loops) the alert answers with its cancel button, or `closed`.
    static int run(const AlertRequest& request);
};
