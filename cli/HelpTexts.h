#pragma once

#include <QString>

// kelvanectl's help: of the program for an empty topic, else of the command word. Ends with a line break.
QString helpText(const QString& topic, const QString& language);

// The line after a usage error that points to the help explaining it.
QString helpHint(const QString& topic, const QString& language);
