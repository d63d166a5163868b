#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// A modal alert: a message, an informative text, an optional accessory widget and buttons laid out in the
// order given. The default button answers Return, the cancel button (if any) answers Escape. The caller
// passes texts already in the current language.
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
    // The index of the button chosen, or the cancel button's when the alert is closed otherwise.
    static int run(const AlertRequest& request);

    // Tests answer alerts without showing them; an empty function restores the real dialog.
    using Answerer = std::function<int(const AlertRequest&)>;
    static void setAnswerer(Answerer answerer);
};
