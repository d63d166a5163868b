#pragma once

#include <QByteArray>
#include <QString>

// UTF-8 decoding that never fails: invalid or cut-off sequences become U+FFFD.
QString decodeUtf8Lossy(const QByteArray& bytes);

// Removes white space and line breaks (Unicode's sets) from both ends.
QString trimmed(const QString& text);
