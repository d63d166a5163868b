#include "JsonObjectText.h"

#include "Failure.h"
#include "Text.h"

#include <QJsonParseError>

namespace {

class Reader {
public:
    explicit Reader(const QByteArray& json) : bytes(json), size(json.size()) {}

    std::optional<JsonObjectText> topLevel() {
        // A byte order mark may start the file; it is not part of the text.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            pos = 3;
        skipBlanks();
        if (pos >= size)
            fail(QJsonParseError::IllegalValue, "empty document");
        std::optional<JsonObjectText> object;
        if (bytes[pos] == '{')
            object = members();
        else
            skipValue();
        skipBlanks();
        if (pos < size)
            fail(QJsonParseError::GarbageAtEnd, "garbage at the end of the document");
        return object;
    }

private:
    [[noreturn]] void fail(QJsonParseError::ParseError code, const char* what) const {
        throw PlatformError(PlatformError::Domain::json, code,
                            QString::fromLatin1(what) + QStringLiteral(" at offset ") + QString::number(pos));
    }

    char peek() const { return pos < size ? bytes[pos] : '\0'; }

    void skipBlanks() {
        while (pos < size &&
               (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[pos] == '\n' || bytes[pos] == '\r'))
            ++pos;
    }

    void expect(char wanted, QJsonParseError::ParseError code, const char* what) {
        if (peek() != wanted)
            fail(code, what);
        ++pos;
    }

    JsonObjectText members() {
        JsonObjectText object;
        object.open = pos++;
        skipBlanks();
        if (peek() == '}') {
            object.close = pos++;
            return object;
        }
        for (;;) {
            JsonMember member;
            member.begin = pos;
            if (peek() != '"')
                fail(QJsonParseError::IllegalValue, "expected a key");
            member.key = string();
            member.keyEnd = pos;
            skipBlanks();
            expect(':', QJsonParseError::MissingNameSeparator, "missing name separator");
            skipBlanks();
            member.valueBegin = pos;
            if (peek() == '"')
                member.text = string();
            else
                skipValue();
            member.end = pos;
            object.members.push_back(std::move(member));
            skipBlanks();
            if (peek() == ',') {
                ++pos;
                skipBlanks();
                continue;
            }
            if (peek() != '}')
                fail(QJsonParseError::UnterminatedObject, "unterminated object");
            object.close = pos++;
            return object;
        }
    }

    // Any value, without recursion: however deeply a value nests, it must not exhaust the stack.
    void skipValue() {
        std::vector<char> open;
        for (;;) {
            skipBlanks();
            switch (peek()) {
            case '{':
                ++pos;
                skipBlanks();
                if (peek() == '}') {
                    ++pos;
                    break;
                }
                open.push_back('}');
                key();
                continue;
            case '[':
                ++pos;
                skipBlanks();
                if (peek() == ']') {
                    ++pos;
                    break;
                }
                open.push_back(']');
                continue;
            case '"':
                string();
                break;
            case 't':
                literal("true");
                break;
            case 'f':
                literal("false");
                break;
            case 'n':
                literal("null");
                break;
            default:
                number();
                break;
            }
            // A value has ended: close what it ends, then go on with the next element or member.
            for (;;) {
                if (open.empty())
                    return;
                skipBlanks();
                const char closer = open.back();
                if (peek() == closer) {
                    ++pos;
                    open.pop_back();
                    continue;
                }
                if (peek() != ',')
                    fail(closer == '}' ? QJsonParseError::UnterminatedObject
                                       : QJsonParseError::UnterminatedArray,
                         closer == '}' ? "unterminated object" : "unterminated array");
                ++pos;
                if (closer == '}')
                    key();
                break;
            }
        }
    }

    // A member's key and its separator inside a skipped object.
    void key() {
        skipBlanks();
        if (peek() != '"')
            fail(QJsonParseError::IllegalValue, "expected a key");
        string();
        skipBlanks();
        expect(':', QJsonParseError::MissingNameSeparator, "missing name separator");
    }

    void literal(const char* word) {
        const QByteArray wanted(word);
        if (bytes.mid(pos, wanted.size()) != wanted)
            fail(QJsonParseError::IllegalValue, "illegal value");
        pos += wanted.size();
    }

    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }

    void digits() {
        if (!isDigit())
            fail(QJsonParseError::IllegalNumber, "illegal number");
        while (isDigit())
            ++pos;
    }

    // The grammar only: how large or how precise the number is does not matter here.
    void number() {
        if (peek() == '-')
            ++pos;
        if (peek() == '0')
            ++pos;
        else if (isDigit())
            digits();
        else
            fail(QJsonParseError::IllegalValue, "illegal value");
        if (peek() == '.') {
            ++pos;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            digits();
        }
    }

    char16_t hexUnit() {
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(peek());
            if (digit < 0)
                fail(QJsonParseError::IllegalEscapeSequence, "illegal escape sequence");
            unit = char16_t(unit * 16 + digit);
            ++pos;
        }
        return unit;
    }

    // A string token from its opening quote: its text, or absent when the text is not valid UTF-8 or
    // holds a lone surrogate. Either way the token itself is valid.
    std::optional<QString> string() {
        ++pos;
        QString text;
        bool valid = true;
        qsizetype runStart = pos;
        // A U+FEFF in a run is text: only the file's first bytes may be a byte order mark.
        const auto flushRun = [&] {
            const std::optional<QString> decoded =
                strictUtf8Text(QByteArrayView(bytes).sliced(runStart, pos - runStart));
            if (decoded)
                text += *decoded;
            else
                valid = false;
        };
        for (;;) {
            if (pos >= size)
                fail(QJsonParseError::UnterminatedString, "unterminated string");
            const auto c = static_cast<unsigned char>(bytes[pos]);
            if (c == '"') {
                flushRun();
                ++pos;
                break;
            }
            if (c < 0x20)
                fail(QJsonParseError::IllegalValue, "control character in a string");
            if (c != '\\') {
                ++pos;
                continue;
            }
            flushRun();
            ++pos;
            const char escape = peek();
            ++pos;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                text += QChar(escape);
                break;
            case 'b':
                text += u'\b';
                break;
            case 'f':
                text += u'\f';
                break;
            case 'n':
                text += u'\n';
                break;
            case 'r':
                text += u'\r';
                break;
            case 't':
                text += u'\t';
                break;
            case 'u': {
                const char16_t unit = hexUnit();
                if (QChar::isHighSurrogate(unit) && peek() == '\\' && pos + 1 < size &&
                    bytes[pos + 1] == 'u') {
                    const qsizetype mark = pos;
                    pos += 2;
                    const char16_t low = hexUnit();
                    if (QChar::isLowSurrogate(low)) {
                        text += QChar(unit);
                        text += QChar(low);
                        break;
                    }
                    pos = mark;
                }
                if (QChar::isSurrogate(unit))
                    valid = false;
                text += QChar(unit);
                break;
            }
            default:
                --pos;
                fail(QJsonParseError::IllegalEscapeSequence, "illegal escape sequence");
            }
            runStart = pos;
        }
        if (!valid)
            return std::nullopt;
        return text;
    }

    const QByteArray& bytes;
    const qsizetype size;
    qsizetype pos = 0;
};

} // namespace

std::optional<JsonObjectText> readJsonObjectText(const QByteArray& json) {
    return Reader(json).topLevel();
}

QByteArray jsonStringLiteral(const QString& text) {
    QByteArray literal = "\"";
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype runEnd) {
        literal += text.sliced(runStart, runEnd - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x20 && unit != u'"' && unit != u'\\')
            continue;
        flushRun(i);
        runStart = i + 1;
        if (unit == u'"')
            literal += "\\\"";
        else if (unit == u'\\')
            literal += "\\\\";
        else
            literal += "\\u00" + QByteArray::number(unit, 16).rightJustified(2, '0');
    }
    flushRun(text.size());
    return literal + '"';
}
