#pragma once

#include <QString>

// The completion script for "bash" or "zsh", made from the command table: command words, their operand
// words, their options and the global ones, and "de"/"en" after --language.
QString completionScript(const QString& shell);
