#pragma once

#include "StatusDocument.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// Strict reading of records straight from JSON text, one pass per object: required fields must be present,
// non-null and of the right JSON type, optional fields may be absent or null, unknown keys are ignored (but
// must still be well-formed JSON). Every failure names the place, for example "manager.power.state" or
// "connections[3].rxBytes".
//
// The text must be JSON as RFC 8259 writes it: no raw control characters or unknown escapes in strings, no
// invalid UTF-8, no numbers like "1." or ".5". A byte order mark before the body is ignored, as the RFC
// allows; a U+FEFF inside a string is text. Of duplicate keys the last wins, and nesting is limited as in
// Qt. A number is only converted where a field reads it: an ignored member may hold 1e400. simdjson finds the
// structure and checks the UTF-8; strings, numbers and literals are read here. Within a record the first
// failing field in declaration order is reported, as when the fields are read one after the other, and any
// parse error anywhere in the body comes before every field error.

// Where a value sits in the document. A chain of nodes on the decoder's stack, turned into text only when an
// error is reported, so the good path never builds strings for it.
class JsonPath {
public:
    JsonPath() = default;
    JsonPath child(QLatin1StringView key) const { return JsonPath(this, key, -1); }
    JsonPath element(qsizetype index) const { return JsonPath(this, {}, index); }
    QString toString() const;

private:
    JsonPath(const JsonPath* parent, QLatin1StringView key, qsizetype index)
        : parent(parent), key(key), index(index) {}

    const JsonPath* parent = nullptr;
    QLatin1StringView key;
    qsizetype index = -1;
};

// One field of a record: its JSON key and the member it is read into.
template<typename Record, typename Member> struct JsonField {
    using MemberType = Member;
    QLatin1StringView key;
    Member Record::*member;
};

template<typename Record, typename Member>
constexpr JsonField<Record, Member> jsonField(QLatin1StringView key, Member Record::*member) {
    return {key, member};
}

// Specialised for every record with `static constexpr std::tuple fields`, in declaration order.
template<typename Record> struct JsonLayout;

namespace strictjson {

namespace ondemand = simdjson::ondemand;

// The body is not JSON. The decoder then asks Qt for its own error text, and gives the reason and the place
// where Qt's parser lets the body through.
struct SyntaxError {
    const char* reason;
    // Where in the text being read the fault lies, when known.
    const char* at = nullptr;
};

[[noreturn]] void syntaxError(const char* reason, const char* at = nullptr);

inline bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A value's text from its first byte up to the next token, without the whitespace before that token. closer
// is the bracket that ends the object or array holding the value. What follows a string, number or literal is
// checked here: simdjson passes over a value nobody reads by counting brackets, and would so let through a
// stray ':' or a second value.
inline std::string_view tokenOf(ondemand::value& value, char closer) {
    const std::string_view raw = value.raw_json_token();
    std::string_view token = raw;
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    if (token.empty())
        syntaxError("value missing");
    if (token.front() != '{' && token.front() != '[') {
        // The token ends where the next one starts; past the last one lies the zeroed padding.
        const char next = raw.data()[raw.size()];
        if (next != ',' && next != closer)
            syntaxError("value not followed by a comma or the closing bracket");
    }
    return token;
}

// A string token's contents (quotes removed); throws SyntaxError on a bad escape.
QString textOf(std::string_view token);

// Texts met again and again in one document (targets, owners, reasons) share one QString.
class TextCache {
public:
    QString text(std::string_view token);

private:
    struct Entry {
        std::string_view token;
        QString text;
    };
    std::array<Entry, 512> entries;
};

// An object key as written between the quotes; escaped when it holds a backslash.
struct JsonKey {
    std::string_view raw;
    bool escaped;
};

inline JsonKey keyOf(ondemand::field& field) {
    // simdjson has found where the string ends, so the closing quote is there to be found.
    const char* const begin = field.key().raw();
    const char* p = begin;
    bool escaped = false;
    while (*p != '"') {
        if (*p == '\\') {
            escaped = true;
            ++p;
        }
        ++p;
    }
    return {std::string_view(begin, std::size_t(p - begin)), escaped};
}

// The key with its escapes read; throws SyntaxError on a bad escape.
QString decodedKey(const JsonKey& key);

// Which of keys the key is, or keys.size(); expected is tried first.
template<std::size_t Count>
std::size_t indexOfKey(const JsonKey& key, const std::array<QLatin1StringView, Count>& keys,
                       std::size_t expected) {
    if (!key.escaped) {
        const auto matches = [&key](QLatin1StringView wanted) {
            return key.raw.size() == std::size_t(wanted.size()) &&
                   std::memcmp(key.raw.data(), wanted.data(), key.raw.size()) == 0;
        };
        if (expected < Count && matches(keys[expected]))
            return expected;
        for (std::size_t i = 0; i < Count; ++i)
            if (matches(keys[i]))
                return i;
        return Count;
    }
    const QString decoded = decodedKey(key);
    for (std::size_t i = 0; i < Count; ++i)
        if (decoded == keys[i])
            return i;
    return Count;
}

// Throws SyntaxError unless the token is a number in JSON's grammar; its value is not looked at.
void checkNumber(std::string_view token);

constexpr int nestingLimit = 1024;

// Checks that a value nobody reads (an unknown key, or one of the wrong type) is JSON.
// level is the nesting depth of the object or array that holds the value.
void skipValue(ondemand::value& value, std::string_view token, int level);

// JSON's names for what a token holds, as used in "expected integer, found text".
QLatin1StringView typeNameOf(std::string_view token);

// Field errors are collected while the object is read and decided when it is complete.
QString fieldError(const JsonPath& at, const QString& problem);
QString expectedError(const JsonPath& at, QLatin1StringView wanted, std::string_view token);

// The outcome of reading one field's value: nothing on success, else the error's full text.
using FieldOutcome = std::optional<QString>;

FieldOutcome readText(std::string_view token, const JsonPath& at, TextCache& texts, QString& out);
FieldOutcome readBoolean(std::string_view token, const JsonPath& at, bool& out);
FieldOutcome readIntegerSlowly(std::string_view token, const JsonPath& at, qint64& out);

inline FieldOutcome readInteger(std::string_view token, const JsonPath& at, qint64& out) {
    // Plain integers of up to 18 digits, nearly every number of a document, cannot overflow; the rest is
    // read from its decimal text.
    const char* p = token.data();
    const char* const end = p + token.size();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const std::size_t digits = std::size_t(end - p);
    if (digits == 0 || digits > 18 || (*p == '0' && digits > 1))
        return readIntegerSlowly(token, at, out);
    qint64 value = 0;
    for (; p != end; ++p) {
        const unsigned digit = unsigned(*p) - unsigned('0');
        if (digit > 9)
            return readIntegerSlowly(token, at, out);
        value = value * 10 + qint64(digit);
    }
    out = negative ? -value : value;
    return std::nullopt;
}

template<typename T> struct IsOptional : std::false_type {};
template<typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template<typename T> struct IsList : std::false_type {};
template<typename T> struct IsList<QList<T>> : std::true_type {};
template<typename T, typename = void> struct IsRecord : std::false_type {};
template<typename T> struct IsRecord<T, std::void_t<decltype(JsonLayout<T>::fields)>> : std::true_type {};

template<typename T>
constexpr bool isInteger64 =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) == 8 && std::is_signed_v<T>;

inline bool isNull(std::string_view token) {
    return token == "null";
}

template<typename Record>
std::optional<QString> readObject(ondemand::object& object, const JsonPath& path, int level, TextCache& texts,
                                  Record& out);

template<typename Record>
FieldOutcome readNested(ondemand::value& value, std::string_view token, const JsonPath& at, int level,
                        TextCache& texts, Record& out) {
    if (token.front() != '{') {
        skipValue(value, token, level);
        return expectedError(at, QLatin1StringView("object"), token);
    }
    if (level + 1 > nestingLimit)
        syntaxError("too deeply nested");
    ondemand::object object;
    if (value.get_object().get(object))
        syntaxError("bad object");
    return readObject(object, at, level + 1, texts, out);
}

template<typename Element>
FieldOutcome readList(ondemand::value& value, std::string_view token, const JsonPath& at, int level,
                      TextCache& texts, QList<Element>& out) {
    out.clear();
    if (token.front() != '[') {
        skipValue(value, token, level);
        return expectedError(at, QLatin1StringView("array"), token);
    }
    if (level + 1 > nestingLimit)
        syntaxError("too deeply nested");
    ondemand::array array;
    if (value.get_array().get(array))
        syntaxError("bad array");
    FieldOutcome failure;
    qsizetype index = 0;
    for (auto result : array) {
        ondemand::value element;
        if (std::move(result).get(element))
            syntaxError("bad array element");
        const std::string_view elementToken = tokenOf(element, ']');
        if (failure) {
            // The first bad element decides; the rest only has to be JSON.
            skipValue(element, elementToken, level + 1);
            continue;
        }
        const JsonPath elementPath = at.element(index);
        // Built in place: growing the list value-initialises the new element.
        out.resize(++index);
        failure = readNested(element, elementToken, elementPath, level + 1, texts, out.back());
    }
    return failure;
}

// Reads one present value into a member of the given type.
template<typename Member>
FieldOutcome readMember(ondemand::value& value, std::string_view token, const JsonPath& at, int level,
                        TextCache& texts, Member& out) {
    if constexpr (IsOptional<Member>::value) {
        if (isNull(token)) {
            out.reset();
            return std::nullopt;
        }
        return readMember(value, token, at, level, texts, out.emplace());
    } else {
        if (isNull(token))
            return fieldError(at, QStringLiteral("null"));
        FieldOutcome outcome;
        if constexpr (std::is_same_v<Member, QString>) {
            outcome = readText(token, at, texts, out);
        } else if constexpr (std::is_same_v<Member, bool>) {
            outcome = readBoolean(token, at, out);
        } else if constexpr (isInteger64<Member>) {
            qint64 number = 0;
            outcome = readInteger(token, at, number);
            out = Member(number);
        } else if constexpr (IsList<Member>::value) {
            return readList(value, token, at, level, texts, out);
        } else {
            static_assert(IsRecord<Member>::value, "no JSON reading for this member type");
            out = Member{};
            return readNested(value, token, at, level, texts, out);
        }
        // A value of the wrong type must still be JSON: a parse error anywhere comes first.
        if (outcome)
            skipValue(value, token, level);
        return outcome;
    }
}

// The state of each field while its object is read: bit i of seen is set while field i holds a value;
// failures is empty on the good path.
template<std::size_t Count> struct FieldStates {
    static_assert(Count <= 32);
    std::uint32_t seen = 0;
    QList<std::pair<int, QString>> failures;

    void succeeded(int index) {
        seen |= std::uint32_t(1) << index;
        if (!failures.isEmpty())
            failures.removeIf([index](const auto& failure) { return failure.first == index; });
    }
    void failed(int index, QString text) {
        seen &= ~(std::uint32_t(1) << index);
        for (auto& failure : failures)
            if (failure.first == index) {
                failure.second = std::move(text);
                return;
            }
        failures.append({index, std::move(text)});
    }
    const QString* failureOf(int index) const {
        for (const auto& failure : failures)
            if (failure.first == index)
                return &failure.second;
        return nullptr;
    }
};

template<typename Record, std::size_t... I>
void readField(std::size_t index, ondemand::value& value, std::string_view token, const JsonPath& path,
               int level, TextCache& texts, Record& out, FieldStates<sizeof...(I)>& states,
               std::index_sequence<I...>) {
    constexpr auto& fields = JsonLayout<Record>::fields;
    const auto read = [&](const auto& field) {
        const JsonPath at = path.child(field.key);
        FieldOutcome outcome = readMember(value, token, at, level, texts, out.*field.member);
        if (outcome)
            states.failed(int(index), std::move(*outcome));
        else
            states.succeeded(int(index));
    };
    (void)((index == I ? (read(std::get<I>(fields)), true) : false) || ...);
}

template<typename Record, std::size_t... I> constexpr std::uint32_t requiredMask(std::index_sequence<I...>) {
    using Fields = std::remove_cvref_t<decltype(JsonLayout<Record>::fields)>;
    return ((IsOptional<typename std::tuple_element_t<I, Fields>::MemberType>::value
                 ? 0u
                 : (std::uint32_t(1) << I)) |
            ... | 0u);
}

template<typename Record, std::size_t... I>
constexpr std::array<QLatin1StringView, sizeof...(I)> keysOf(std::index_sequence<I...>) {
    return {std::get<I>(JsonLayout<Record>::fields).key...};
}

// Reads the fields of one object into out, which starts default-constructed. Returns the error of the first
// failing field in declaration order, if any; a parse error throws SyntaxError.
template<typename Record>
std::optional<QString> readObject(ondemand::object& object, const JsonPath& path, int level, TextCache& texts,
                                  Record& out) {
    constexpr std::size_t count =
        std::tuple_size_v<std::remove_cvref_t<decltype(JsonLayout<Record>::fields)>>;
    constexpr auto indices = std::make_index_sequence<count>();
    static constexpr std::array<QLatin1StringView, count> keys = keysOf<Record>(indices);
    constexpr std::uint32_t required = requiredMask<Record>(indices);

    FieldStates<count> states;
    // Servers write the keys in one order; guessing the next one makes the lookup a single comparison.
    std::size_t expected = 0;
    for (auto result : object) {
        ondemand::field field;
        if (std::move(result).get(field))
            syntaxError("bad object member");
        const std::size_t index = indexOfKey(keyOf(field), keys, expected);
        ondemand::value& value = field.value();
        const std::string_view token = tokenOf(value, '}');
        if (index == count) {
            skipValue(value, token, level);
            continue;
        }
        expected = index + 1;
        readField(index, value, token, path, level, texts, out, states, indices);
    }

    if (states.failures.isEmpty() && (states.seen & required) == required)
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        if (const QString* failure = states.failureOf(int(i)))
            return *failure;
        if ((required >> i & 1) && !(states.seen >> i & 1))
            return fieldError(path.child(keys[i]), QStringLiteral("missing"));
    }
    return std::nullopt;
}

// One decoding: the padded copy of the body that simdjson reads, the document it yields and the texts met in
// it. Everything is let go when the decoding ends.
class Reader {
public:
    // Starts reading body, whose top level must be an object; throws DecodingError when it is not.
    ondemand::object open(const QByteArray& body);
    // Checks that nothing but whitespace follows the top-level object.
    void finish();
    // The offset in the body of a place in the text being read, or -1.
    qsizetype offsetOf(const char* at) const;

    TextCache texts;

private:
    bool load(const char* data, std::size_t size);

    ondemand::parser parser;
    ondemand::document document;
    QByteArray padded;
    // Bytes of the body before the text being read: its byte order mark.
    qsizetype skipped = 0;
};

// Throws DecodingError with Qt's parse error text for body, or with the reason and offset where Qt's parser
// takes what JSON does not allow.
[[noreturn]] void failNotJson(const QByteArray& body, const SyntaxError& error, qsizetype offset);

} // namespace strictjson

// Decodes body as a Record; the record comes back whole or DecodingError is thrown.
template<typename Record> Record decodeJsonObject(const QByteArray& body) {
    using namespace strictjson;
    Record record{};
    std::optional<QString> failure;
    const auto reader = std::make_unique<Reader>();
    try {
        ondemand::object root = reader->open(body);
        const JsonPath path;
        failure = readObject(root, path, 1, reader->texts, record);
        reader->finish();
    } catch (const SyntaxError& error) {
        failNotJson(body, error, reader->offsetOf(error.at));
    }
    if (failure)
        throw DecodingError(QString(), *failure);
    return record;
}
