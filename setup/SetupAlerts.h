#pragma once

#include "AlertDescription.h"
#include "SetupLanguage.h"

#include <QString>

// Details of this many characters or more are shown in the scrolling box.
inline constexpr qsizetype detailsBoxThreshold = 320;

// Answers: 0 keep data, 1 do not keep data, 2 cancel.
AlertDescription dataQuestion(SetupLanguage language);
// Answers: 0 cancel, 1 delete data and install.
AlertDescription resetConfirmation(SetupLanguage language);
AlertDescription errorAlert(const QString& message, const QString& details);
