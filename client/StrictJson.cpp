#include "StrictJson.h"

#include "Text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstring>

namespace strictjson {

namespace {

// Up to 2^53 every integer has its own double, so a number written as a double is exact there.
constexpr qint64 exactDoubleLimit = qint64(1) << 53;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Qt's reading of a string's contents (between the quotes) that holds at least one backslash: the JSON
// escapes, \uXXXX as one UTF-16 unit even when it is half of a pair, and any other escaped ASCII character as
// itself.
QString unescaped(const char* begin, const char* end) {
    QString text;
    text.reserve(end - begin);
    const char* p = begin;
    while (p != end) {
        const char* backslash = static_cast<const char*>(std::memchr(p, '\\', std::size_t(end - p)));
        const char* const runEnd = backslash ? backslash : end;
        if (runEnd != p)
            text += QString::fromUtf8(p, runEnd - p);
        if (!backslash)
            break;
        if (end - backslash < 2)
            syntaxError("escape at the end of a string");
        const char escaped = backslash[1];
        p = backslash + 2;
        switch (escaped) {
        case 'b':
            text += QChar(0x8);
            break;
        case 'f':
            text += QChar(0xc);
            break;
        case 'n':
            text += QChar(0xa);
            break;
        case 'r':
            text += QChar(0xd);
            break;
        case 't':
            text += QChar(0x9);
            break;
        case 'u': {
            if (end - p < 4)
                syntaxError("short \\u escape");
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexDigitValue(p[i]);
                if (digit < 0)
                    syntaxError("bad \\u escape");
                unit = char16_t(unit << 4 | digit);
            }
            text += QChar(unit);
            p += 4;
            break;
        }
        default:
            // Qt takes the byte after the backslash as a character of its own; in valid UTF-8 that breaks a
            // multi-byte character, which Qt then refuses.
            if (static_cast<unsigned char>(escaped) >= 0x80)
                syntaxError("escaped non-ASCII byte");
            text += QLatin1Char(escaped);
            break;
        }
    }
    return text;
}

std::string_view contentsOf(std::string_view token) {
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        syntaxError("bad string");
    return token.substr(1, token.size() - 2);
}

void checkText(std::string_view token) {
    const std::string_view contents = contentsOf(token);
    if (contents.find('\\') != std::string_view::npos)
        unescaped(contents.data(), contents.data() + contents.size());
}

void skipLiteral(std::string_view token, std::string_view literal) {
    if (token != literal)
        syntaxError("bad literal");
}

// The body with what Qt lets through inside strings written as plain escapes, which read the same: raw
// control characters, which simdjson refuses, and a backslash before a control character or a byte outside
// ASCII, which Qt reads as that one character (U+0000 to U+00FF) and simdjson as broken UTF-8.
QByteArray withLenientStringsEscaped(const char* data, std::size_t size) {
    QByteArray escaped;
    escaped.reserve(qsizetype(size) + 64);
    const auto appendEscape = [&escaped](unsigned char c) {
        static const char hex[] = "0123456789abcdef";
        const char sequence[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        escaped.append(sequence, sizeof sequence);
    };
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (!inString) {
            inString = c == '"';
            escaped.append(char(c));
        } else if (c == '"') {
            inString = false;
            escaped.append(char(c));
        } else if (c == '\\' && i + 1 < size) {
            const auto next = static_cast<unsigned char>(data[++i]);
            if (next < 0x20 || next >= 0x80) {
                appendEscape(next);
            } else {
                escaped.append(char(c));
                escaped.append(char(next));
            }
        } else if (c < 0x20) {
            appendEscape(c);
        } else {
            escaped.append(char(c));
        }
    }
    return escaped;
}

} // namespace

void syntaxError(const char* reason) {
    throw SyntaxError{reason};
}

QString textOf(std::string_view token) {
    const std::string_view contents = contentsOf(token);
    const char* const begin = contents.data();
    const char* const end = begin + contents.size();
    if (!std::memchr(begin, '\\', contents.size()))
        return QString::fromUtf8(begin, qsizetype(contents.size()));
    return unescaped(begin, end);
}

QString TextCache::text(std::string_view token) {
    // Long texts (messages, logs) rarely repeat; hashing them would cost more than it saves.
    if (token.size() > 64)
        return textOf(token);
    // The first and last eight bytes and the length tell the texts of one document apart well enough.
    std::uint64_t head = 0;
    std::uint64_t tail = token.size();
    if (token.size() >= 8) {
        std::memcpy(&head, token.data(), 8);
        std::memcpy(&tail, token.data() + token.size() - 8, 8);
    } else {
        std::memcpy(&head, token.data(), token.size());
    }
    const std::uint64_t hash = (head * 0x9e3779b97f4a7c15u) ^ (tail * 0xc2b2ae3d27d4eb4fu) ^ token.size();
    Entry& entry = entries[(hash >> 32) % entries.size()];
    if (entry.token != token) {
        entry.text = textOf(token);
        entry.token = token;
    }
    return entry.text;
}

QString decodedKey(const JsonKey& key) {
    return unescaped(key.raw.data(), key.raw.data() + key.raw.size());
}

JsonNumber numberOf(std::string_view token) {
    // The grammar Qt's parser scans, which also lets "1." and ".5" through.
    const char* const begin = token.data();
    const char* const end = begin + token.size();
    const char* p = begin;
    bool fraction = false;
    bool exponent = false;
    if (p != end && *p == '-')
        ++p;
    if (p != end && *p == '0') {
        ++p;
    } else {
        while (p != end && isDigit(*p))
            ++p;
    }
    if (p != end && *p == '.') {
        fraction = true;
        for (++p; p != end && isDigit(*p);)
            ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        exponent = true;
        ++p;
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        while (p != end && isDigit(*p))
            ++p;
    }
    if (p != end)
        syntaxError("bad number");

    JsonNumber number{false, !fraction && !exponent, 0, 0};
    if (number.writtenAsInteger) {
        const auto [last, error] = std::from_chars(begin, end, number.integer);
        if (error == std::errc{} && last == end) {
            number.isInteger = true;
            return number;
        }
    }
    bool ok = false;
    const double real = QByteArray::fromRawData(begin, qsizetype(token.size())).toDouble(&ok);
    if (!ok)
        syntaxError("bad number");
    // Qt keeps every double that converts to qint64 exactly as that integer; an integer text beyond qint64
    // that rounds to its limit is still out of range.
    constexpr double two63 = 9223372036854775808.0;
    if (!number.writtenAsInteger && std::trunc(real) == real && real >= -two63 && real < two63) {
        number.isInteger = true;
        number.integer = qint64(real);
    } else {
        number.real = real;
    }
    return number;
}

void skipValue(ondemand::value& value, std::string_view token, int level) {
    switch (token.front()) {
    case '{': {
        if (level + 1 > nestingLimit)
            syntaxError("too deeply nested");
        ondemand::object object;
        if (value.get_object().get(object))
            syntaxError("bad object");
        for (auto result : object) {
            ondemand::field field;
            if (std::move(result).get(field))
                syntaxError("bad object member");
            const JsonKey key = keyOf(field);
            if (key.escaped)
                decodedKey(key);
            ondemand::value& member = field.value();
            skipValue(member, tokenOf(member, '}'), level + 1);
        }
        return;
    }
    case '[': {
        if (level + 1 > nestingLimit)
            syntaxError("too deeply nested");
        ondemand::array array;
        if (value.get_array().get(array))
            syntaxError("bad array");
        for (auto result : array) {
            ondemand::value element;
            if (std::move(result).get(element))
                syntaxError("bad array element");
            skipValue(element, tokenOf(element, ']'), level + 1);
        }
        return;
    }
    case '"':
        checkText(token);
        return;
    case 't':
        skipLiteral(token, "true");
        return;
    case 'f':
        skipLiteral(token, "false");
        return;
    case 'n':
        skipLiteral(token, "null");
        return;
    default:
        numberOf(token);
        return;
    }
}

QLatin1StringView typeNameOf(std::string_view token) {
    switch (token.front()) {
    case 'n':
        return QLatin1StringView("null");
    case 't':
    case 'f':
        return QLatin1StringView("Boolean");
    case '"':
        return QLatin1StringView("text");
    case '[':
        return QLatin1StringView("array");
    case '{':
        return QLatin1StringView("object");
    default:
        return QLatin1StringView("number");
    }
}

QString fieldError(const JsonPath& at, const QString& problem) {
    return at.toString() + QStringLiteral(": ") + problem;
}

QString expectedError(const JsonPath& at, QLatin1StringView wanted, std::string_view token) {
    return fieldError(at, QStringLiteral("expected %1, found %2").arg(wanted, typeNameOf(token)));
}

FieldOutcome readText(std::string_view token, const JsonPath& at, TextCache& texts, QString& out) {
    if (token.front() != '"')
        return expectedError(at, QLatin1StringView("text"), token);
    out = texts.text(token);
    return std::nullopt;
}

FieldOutcome readBoolean(std::string_view token, const JsonPath& at, bool& out) {
    if (token == "true")
        out = true;
    else if (token == "false")
        out = false;
    else
        return expectedError(at, QLatin1StringView("Boolean"), token);
    return std::nullopt;
}

FieldOutcome readIntegerSlowly(std::string_view token, const JsonPath& at, qint64& out) {
    switch (token.front()) {
    case '"':
    case 't':
    case 'f':
    case 'n':
    case '[':
    case '{':
        return expectedError(at, QLatin1StringView("integer"), token);
    default:
        break;
    }
    const JsonNumber number = numberOf(token);
    if (!number.isInteger)
        return fieldError(at, std::trunc(number.real) != number.real
                                  ? QStringLiteral("not an integral number")
                                  : QStringLiteral("out of range"));
    // A fraction or an exponent beyond 2^53 may already have lost digits on the way through a double.
    if (!number.writtenAsInteger && (number.integer > exactDoubleLimit || number.integer < -exactDoubleLimit))
        return fieldError(at, QStringLiteral("out of range"));
    out = number.integer;
    return std::nullopt;
}

bool Reader::load(const char* data, std::size_t size) {
    // Reading refuses nesting deeper than Qt allows; simdjson's own checks in debug builds need that much
    // room.
    if (parser.allocate(size, nestingLimit + 16) != simdjson::SUCCESS)
        return false;
    padded.resize(qsizetype(size + simdjson::SIMDJSON_PADDING));
    std::memcpy(padded.data(), data, size);
    std::memset(padded.data() + size, 0, simdjson::SIMDJSON_PADDING);
    simdjson::error_code error =
        parser.iterate(padded.constData(), size, std::size_t(padded.size())).get(document);
    if (error == simdjson::UNESCAPED_CHARS || error == simdjson::UTF8_ERROR) {
        QByteArray escaped = withLenientStringsEscaped(data, size);
        const std::size_t escapedSize = std::size_t(escaped.size());
        escaped.resize(qsizetype(escapedSize + simdjson::SIMDJSON_PADDING));
        std::memset(escaped.data() + escapedSize, 0, simdjson::SIMDJSON_PADDING);
        padded = std::move(escaped);
        if (parser.allocate(escapedSize, nestingLimit + 16) != simdjson::SUCCESS)
            return false;
        error = parser.iterate(padded.constData(), escapedSize, std::size_t(padded.size())).get(document);
    }
    return error == simdjson::SUCCESS;
}

ondemand::object Reader::open(const QByteArray& body) {
    const char* data = body.constData();
    std::size_t size = std::size_t(body.size());
    // Qt skips a UTF-8 byte order mark before anything else.
    if (size > 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0) {
        data += 3;
        size -= 3;
    }
    if (!load(data, size))
        syntaxError("rejected by simdjson");

    const char* first = padded.constData();
    while (isJsonSpace(*first))
        ++first;
    if (*first == '[') {
        ondemand::value root;
        if (document.get_value().get(root))
            syntaxError("bad array");
        skipValue(root, std::string_view(first, 1), 0);
        finish();
        throw DecodingError(QString(), QStringLiteral("expected an object at the top level, found array"));
    }
    if (*first != '{')
        syntaxError("not an object or array");
    ondemand::object object;
    if (document.get_object().get(object))
        syntaxError("bad object");
    return object;
}

void Reader::finish() {
    const char* location = nullptr;
    if (document.current_location().get(location) != simdjson::OUT_OF_BOUNDS)
        syntaxError("garbage at the end");
}

void failNotJson(const QByteArray& body, const SyntaxError& error) {
    QJsonParseError parseError;
    QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(QString(), QStringLiteral("not a JSON document: %1 at offset %2")
                                           .arg(parseError.errorString())
                                           .arg(parseError.offset));
    throw DecodingError(QString(),
                        QStringLiteral("not a JSON document: %1").arg(QLatin1StringView(error.reason)));
}

} // namespace strictjson

QString JsonPath::toString() const {
    QVarLengthArray<const JsonPath*, 16> chain;
    for (const JsonPath* node = this; node != nullptr; node = node->parent)
        chain.append(node);
    QString text;
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const JsonPath& node = *chain[i];
        if (node.index >= 0) {
            text += QLatin1Char('[') + QString::number(node.index) + QLatin1Char(']');
        } else if (!node.key.isEmpty()) {
            if (!text.isEmpty())
                text += QLatin1Char('.');
            text += node.key;
        }
    }
    return text;
}
