#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

// An alert as plain data: a dialog shows it, tests read and answer it directly. Texts are in the current
// language already and are shown as plain text.
struct AlertButton {
    QString title;
    // Drawn in the warning colour: the answer deletes or replaces something.
    bool destructive = false;
};

struct AlertDescription {
    // `plain` has no icon; the others show the system's icon of that kind beside the texts.
    enum class Style { plain, informational, warning, critical };
    Style style = Style::informational;
    QString message;
    QString informativeText;
    // Long details go into a scrolling monospaced box below the texts.
    QString accessoryText;
    // In the order shown.
    QList<AlertButton> buttons;
    // The button Return answers; none: Return does nothing.
    std::optional<int> returnButton;
    // The button Escape answers, and the answer of an alert closed other than by a button.
    std::optional<int> escapeButton;
    // Escape with no button of its own: closes the alert (as its close button does), or does nothing.
    bool escapeCloses = false;
    // A field or pop-up below the texts, focused when the alert opens. It stays the caller's, who reads it
    // once the answer has come; presenters without a window ignore it.
    QWidget* accessory = nullptr;
};
