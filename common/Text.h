#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// UTF-8 decoding that never fails: invalid or cut-off sequences become U+FFFD. Every U+FEFF is text.
QString decodeUtf8Lossy(const QByteArray& bytes);

// UTF-8 already known to be valid, every U+FEFF kept: QString::fromUtf8 takes one at the start for a byte
// order mark, which inside a value it is not.
QString utf8Text(QByteArrayView bytes);

// Absent unless the bytes are valid UTF-8; every U+FEFF kept.
std::optional<QString> strictUtf8Text(QByteArrayView bytes);

// Removes white space and line breaks (Unicode's sets) from both ends.
QString trimmed(const QString& text);

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
