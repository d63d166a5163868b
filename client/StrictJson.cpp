/*
 * Reads JSON strictly on top of simdjson's on-demand parser, which checks a value only when it is
 * read. Reader copies the body into a padded buffer and hands out the root object; the read
 * functions turn single tokens into values, and skipValue walks unwanted values so that bad syntax
 * in them is still found. After the root has been consumed, finish confirms that nothing follows.
 * Broken syntax is thrown as a SyntaxError pointing into the padded copy, from which offsetOf and
 * failNotJson make a DecodingError, while a well-formed value of the wrong kind comes back as a
 * text.
 */
#include "StrictJson.h"

#include "Text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace strictjson {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A string's contents (between the quotes) that hold at least one backslash, with JSON's escapes read;
// \uXXXX is one UTF-16 unit even when it is half of a pair.
QString unescaped(const char* begin, const char* end) {
    // Converts the plain bytes up to the next backslash in one go, then reads one escape. Cutting
    // there splits no character, since a multi-byte UTF-8 sequence never contains an ASCII byte.
    QString text;
    text.reserve(end - begin);
    const char* p = begin;
    while (p != end) {
        const char* backslash = static_cast<const char*>(std::memchr(p, '\\', std::size_t(end - p)));
        const char* const runEnd = backslash ? backslash : end;
        if (runEnd != p)
            text += utf8Text(QByteArrayView(p, runEnd - p));
        if (!backslash)
            break;
        // A backslash as the last byte has nothing after it; backslash[1] would lie outside the
        // contents.
        if (end - backslash < 2)
            syntaxError("escape at the end of a string", backslash);
        const char escaped = backslash[1];
        p = backslash + 2;
        switch (escaped) {
        case '"':
        case '\\':
        case '/':
            text += QLatin1Char(escaped);
            break;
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
                syntaxError("short \\u escape", backslash);
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexDigitValue(p[i]);
                if (digit < 0)
                    syntaxError("bad \\u escape", backslash);
                // Builds the unit from the left: the digits 0, 0, e, 9 give 0, 0, 0xe, 0xe9. Two
                // escapes that form a surrogate pair become one character by standing next to each
                // other in the QString.
                unit = char16_t(unit << 4 | digit);
            }
            text += QChar(unit);
            p += 4;
            break;
        }
        default:
            syntaxError("unknown escape sequence", backslash);
        }
    }
    return text;
}

std::string_view contentsOf(std::string_view token) {
    // The length comes first: a token of one quote is its own first and last character, and size()
    // - 2 would wrap around.
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        syntaxError("bad string", token.data());
    return token.substr(1, token.size() - 2);
}

void checkText(std::string_view token) {
    const std::string_view contents = contentsOf(token);
    // Decodes only for the SyntaxError that a bad escape throws; the text is dropped.
    if (contents.find('\\') != std::string_view::npos)
        unescaped(contents.data(), contents.data() + contents.size());
}

void skipLiteral(std::string_view token, std::string_view literal) {
    // Compares the whole token because skipValue has chosen the literal by its first letter only;
    // "tru" is refused here.
    if (token != literal)
        syntaxError("bad literal", token.data());
}

// What simdjson refuses inside strings, with its place: it names neither, and Qt's parser takes raw control
// characters and a backslash before a byte outside ASCII.
std::optional<SyntaxError> firstStringFault(const char* data, std::size_t size) {
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (!inString) {
            inString = c == '"';
        } else if (c == '"') {
            inString = false;
        } else if (c == '\\') {
            // The length 9 leaves out the terminating zero of the list, so a zero byte after a
            // backslash counts as unknown.
            if (i + 1 < size && std::memchr("\"\\/bfnrtu", data[i + 1], 9) == nullptr)
                return SyntaxError{"unknown escape sequence", data + i};
            // Steps over the escaped character, otherwise an escaped quote would end the string.
            ++i;
        } else if (c < 0x20) {
            return SyntaxError{"control character in a string", data + i};
        }
    }
    return std::nullopt;
}

// The value a number's decimal text denotes, when that is an integer. Integrality and range are decided on
// the digits themselves: a detour through a double would make 9007199254740993.0 another number and
// 1.00000000000000001 an integer.
enum class Integrality { integer, fraction, outOfRange };

// Needs a token that checkNumber has accepted and relies on its grammar. The place of the last
// nonzero digit decides: 12.50e1 has the digits 1250, the last nonzero one at index 2, so scale is
// 2 - 1 - 2 + 1 = 0 and the result 125. Writes out only when it returns integer.
Integrality integerOf(std::string_view token, qint64& out) {
    const char* p = token.data();
    const char* const end = p + token.size();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char* const integerDigits = p;
    while (p != end && isDigit(*p))
        ++p;
    const qint64 integerCount = p - integerDigits;
    const char* fractionDigits = p;
    if (p != end && *p == '.') {
        fractionDigits = ++p;
        while (p != end && isDigit(*p))
            ++p;
    }
    const qint64 fractionCount = p - fractionDigits;
    // Far beyond any place a digit of the token can take, so the sums below cannot overflow.
    constexpr qint64 exponentBound = qint64(1) << 48;
    qint64 exponent = 0;
    if (p != end) {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p != end; ++p)
            exponent = std::min(exponentBound, exponent * 10 + (*p - '0'));
        if (negativeExponent)
            exponent = -exponent;
    }

    // The digits of both parts as one sequence; digit i stands for 10^(integerCount - 1 - i + exponent).
    const qint64 count = integerCount + fractionCount;
    const auto digit = [&](qint64 i) {
        return i < integerCount ? integerDigits[i] - '0' : fractionDigits[i - integerCount] - '0';
    };
    qint64 first = 0;
    while (first < count && digit(first) == 0)
        ++first;
    // Zero in any spelling, such as -0 or 0.00e9, ends here; the search for the last nonzero digit
    // below would run off the front.
    if (first == count) {
        out = 0;
        return Integrality::integer;
    }
    qint64 last = count - 1;
    while (digit(last) == 0)
        --last;
    // The power of ten of the last nonzero digit: 1.25 gives 1 - 1 - 2 = -2, a fraction; 1200
    // gives 4 - 1 - 1 = 2, two zeros to append.
    const qint64 scale = integerCount - 1 - last + exponent;
    if (scale < 0)
        return Integrality::fraction;
    // 2^63 has 19 digits, so anything longer is out of range; a number of exactly 19 digits is
    // left to append.
    if (last - first + 1 + scale > 19)
        return Integrality::outOfRange;
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 magnitude = 0;
    const auto append = [&magnitude, limit](unsigned next) {
        // Tests before multiplying, so nothing overflows. With the positive limit
        // 9223372036854775807 and magnitude 922337203685477580, a 7 may follow but an 8 may not;
        // the negative limit is one higher and admits the 8.
        if (magnitude > (limit - next) / 10)
            return false;
        magnitude = magnitude * 10 + next;
        return true;
    };
    for (qint64 i = first; i <= last; ++i)
        if (!append(unsigned(digit(i))))
            return Integrality::outOfRange;
    for (qint64 i = 0; i < scale; ++i)
        if (!append(0))
            return Integrality::outOfRange;
    // Negated as unsigned, 2^63 becomes the smallest qint64; a signed negation would overflow.
    out = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return Integrality::integer;
}

} // namespace

// For faults of the document itself, as opposed to the texts of fieldError. A null pointer is
// allowed and leads to a message without an offset.
void syntaxError(const char* reason, const char* at) {
    throw SyntaxError{reason, at};
}

QString textOf(std::string_view token) {
    const std::string_view contents = contentsOf(token);
    const char* const begin = contents.data();
    const char* const end = begin + contents.size();
    if (!std::memchr(begin, '\\', contents.size()))
        return utf8Text(QByteArrayView(begin, qsizetype(contents.size())));
    return unescaped(begin, end);
}

// Gives a repeated token the QString decoded earlier, whose buffer is shared through Qt's implicit
// sharing. A hash has a single slot, and a different token landing there replaces the old one.
QString TextCache::text(std::string_view token) {
    // Long texts (messages, logs) rarely repeat; hashing them would cost more than it saves.
    if (token.size() > 64)
        return textOf(token);
    // The first and last eight bytes and the length tell the texts of one document apart well enough.
    std::uint64_t head = 0;
    // Stays the length for tokens under eight bytes, where copying eight bytes would read past the
    // token.
    std::uint64_t tail = token.size();
    if (token.size() >= 8) {
        std::memcpy(&head, token.data(), 8);
        std::memcpy(&tail, token.data() + token.size() - 8, 8);
    } else {
        std::memcpy(&head, token.data(), token.size());
    }
    const std::uint64_t hash = (head * 0x9e3779b97f4a7c15u) ^ (tail * 0xc2b2ae3d27d4eb4fu) ^ token.size();
    Entry& entry = entries[(hash >> 32) % entries.size()];
    // Compares the full token, so a hash collision costs a new decoding but never gives a wrong
    // text. The text is set before the token: if textOf throws, the slot keeps its old matching
    // pair.
    if (entry.token != token) {
        entry.text = textOf(token);
        entry.token = token;
    }
    return entry.text;
}

// Also serves as a check, since a bad escape throws; skipValue calls it for that alone.
QString decodedKey(const JsonKey& key) {
    return unescaped(key.raw.data(), key.raw.data() + key.raw.size());
}

void checkNumber(std::string_view token) {
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    const char* p = token.data();
    const char* const end = p + token.size();
    const auto digits = [&p, end] {
        const char* const from = p;
        while (p != end && isDigit(*p))
            ++p;
        return p != from;
    };
    if (p != end && *p == '-')
        ++p;
    // A leading zero stands alone: in 012 the 1 is neither dot nor exponent, so the last test
    // refuses the token.
    if (p != end && *p == '0')
        ++p;
    else if (!digits())
        syntaxError("bad number", token.data());
    if (p != end && *p == '.') {
        ++p;
        if (!digits())
            syntaxError("bad number", token.data());
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        if (!digits())
            syntaxError("bad number", token.data());
    }
    if (p != end)
        syntaxError("bad number", token.data());
}

// Walks an unwanted value to its innermost parts, because simdjson would otherwise pass over
// faults in it. level is the number of containers around the value; the limit also bounds this
// recursion.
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
    // Whatever begins no other kind of value must be a number, so stray characters end as "bad
    // number".
    default:
        checkNumber(token);
        return;
    }
}

// Judges by the first character alone, so the token must not be empty.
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

// Returns the text instead of throwing, which leaves the caller to choose among several problems.
// A result looks like "limit.enabled: expected Boolean, found text".
QString fieldError(const JsonPath& at, const QString& problem) {
    return at.toString() + QStringLiteral(": ") + problem;
}

QString expectedError(const JsonPath& at, QLatin1StringView wanted, std::string_view token) {
    return fieldError(at, QStringLiteral("expected %1, found %2").arg(wanted, typeNameOf(token)));
}

// No value in the outcome means success; after an error out is unchanged.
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

// Sorts out other types first, then malformed numbers, which throw, and only then judges the
// value: 12.5 is "not an integral number", 1e30 is "out of range".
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
    checkNumber(token);
    switch (integerOf(token, out)) {
    case Integrality::integer:
        return std::nullopt;
    case Integrality::fraction:
        return fieldError(at, QStringLiteral("not an integral number"));
    case Integrality::outOfRange:
        break;
    }
    return fieldError(at, QStringLiteral("out of range"));
}

// Fills the copy that the document, its tokens and error pointers refer to, so padded must not
// change while they are in use. Returns false both when memory is short and when simdjson refuses
// the text.
bool Reader::load(const char* data, std::size_t size) {
    // Reading refuses nesting deeper than Qt allows; simdjson's own checks in debug builds need that much
    // room.
    if (parser.allocate(size, nestingLimit + 16) != simdjson::SUCCESS)
        return false;
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of the text, so the buffer has
    // to be that much longer.
    padded.resize(qsizetype(size + simdjson::SIMDJSON_PADDING));
    std::memcpy(padded.data(), data, size);
    std::memset(padded.data() + size, 0, simdjson::SIMDJSON_PADDING);
    return parser.iterate(padded.constData(), size, std::size_t(padded.size())).get(document) ==
           simdjson::SUCCESS;
}

ondemand::object Reader::open(const QByteArray& body) {
    const char* data = body.constData();
    std::size_t size = std::size_t(body.size());
    // A UTF-8 byte order mark before anything else is not part of the text.
    if (size >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0) {
        skipped = 3;
        data += 3;
        size -= 3;
    }
    if (!load(data, size)) {
        // After a failed allocation padded has not been resized for this body; the size test keeps
        // the scan inside the buffer.
        if (std::size_t(padded.size()) >= size)
            if (const auto fault = firstStringFault(padded.constData(), size))
                throw *fault;
        syntaxError("rejected by simdjson");
    }

    const char* first = padded.constData();
    while (isJsonSpace(*first))
        ++first;
    // Reads the array to its end before complaining about its type, so that a broken array is
    // reported as broken syntax. Only the bracket is passed as token, as skipValue looks no
    // further for a container.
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

// Call it only once the root has been read completely: simdjson then reports OUT_OF_BOUNDS, and
// any other answer means that something is left.
void Reader::finish() {
    const char* location = nullptr;
    if (document.current_location().get(location) != simdjson::OUT_OF_BOUNDS)
        syntaxError("garbage at the end");
}

// Turns a place in the padded copy into one in the original body: position 10 after a byte order
// mark is offset 13. Yields -1 for a pointer that is null or outside the buffer.
qsizetype Reader::offsetOf(const char* at) const {
    if (!at || at < padded.constData() || at >= padded.constData() + padded.size())
        return -1;
    return skipped + (at - padded.constData());
}

// Always throws. Parses the body again with Qt to use its message and offset; where Qt has no
// objection, the reason and offset found here are used.
void failNotJson(const QByteArray& body, const SyntaxError& error, qsizetype offset) {
    QJsonParseError parseError;
    QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(QString(), QStringLiteral("not a JSON document: %1 at offset %2")
                                           .arg(parseError.errorString())
                                           .arg(parseError.offset));
    QString text = QStringLiteral("not a JSON document: %1").arg(QLatin1StringView(error.reason));
    if (offset >= 0)
        text += QStringLiteral(" at offset %1").arg(offset);
    throw DecodingError(QString(), text);
}

} // namespace strictjson

// The nodes link from the innermost outwards, so they are collected first and written in reverse.
// For "connections[3].rxBytes" the chain starts with rxBytes. A node with neither index nor key
// adds nothing.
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
