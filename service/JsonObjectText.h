#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The members of a JSON text's top-level object, located in the original bytes, so that a rewrite can
// change one member and keep every other byte as it was written. Only the grammar is checked: a number
// of any size and a string that is not valid UTF-8 are accepted and never interpreted, because the file
// belongs to another program that may write values this reader could not represent.

struct JsonMember {
    // The key's opening quote, one past its closing quote, the value's first byte, one past the value's
    // last byte.
    qsizetype begin = 0;
    qsizetype keyEnd = 0;
    qsizetype valueBegin = 0;
    qsizetype end = 0;
    // The key with its escapes resolved; absent when it is not valid UTF-8 or holds a lone surrogate.
    std::optional<QString> key;
    // The value when it is a string that is valid text, its escapes resolved.
    std::optional<QString> text;
};

struct JsonObjectText {
    // Positions of the object's own "{" and "}".
    qsizetype open = 0;
    qsizetype close = 0;
    std::vector<JsonMember> members;
};

// The top-level object of `json`, or absent when the text is JSON but its top level is something else.
// Throws PlatformError(json) naming the offset when the text is not JSON.
std::optional<JsonObjectText> readJsonObjectText(const QByteArray& json);

// `text` as a JSON string literal, quotes included; "/" and non-ASCII characters are written as they are.
QByteArray jsonStringLiteral(const QString& text);
