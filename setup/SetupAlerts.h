#pragma once

#include "SetupLanguage.h"

#include <QList>
#include <QString>

// An alert as plain data: the window shows it as a sheet, tests read and answer it directly.
struct AlertButton {
    enum class Key { none, returnKey, escapeKey };
    QString title;
    Key key = Key::none;
    bool destructive = false;
};

struct AlertDescription {
    enum class Style { informational, warning, critical };
    Style style = Style::informational;
    QString message;
    QString informativeText;
    // Long details go into a scrolling monospaced box below the texts.
    QString accessoryText;
    QList<AlertButton> buttons;
};

// Details of this many characters or more are shown in the scrolling box.
inline constexpr qsizetype detailsBoxThreshold = 320;

// Answers: 0 keep data, 1 do not keep data, 2 cancel.
AlertDescription dataQuestion(SetupLanguage language);
// Answers: 0 cancel, 1 delete data and install.
AlertDescription resetConfirmation(SetupLanguage language);
AlertDescription errorAlert(const QString& message, const QString& details);
