#pragma once

#include <QString>

// Text for a terminal whose character set is not UTF-8: the status signs and punctuation in ASCII ("●" "*",
// "○" "o", "–" "-", "·" "|", "…" "...", quotes '"'), German letters spelled out ("ä" "ae", "ß" "ss"), and any
// other character outside ASCII as "?".
QString asciiText(const QString& text);
