#pragma once

#include "StatusDocument.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

// Strict reading of records from JSON parsed by QJsonDocument: required fields must be present, non-null and
// of the right JSON type, optional fields may be absent or null, unknown keys are ignored. Every failure
// throws DecodingError naming the place, for example "manager.power.state" or "connections[3].rxBytes". The
// parsed tree is read through its QCbor view, which shares Qt's storage and finds keys faster than
// QJsonObject does.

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

// Qt stores every number whose value fits in qint64 as an integer, also when the text had a fraction or an
// exponent beyond the exact range of a double. Such doubtful numbers are rare; only when one is met is the
// document read a second time with those numbers marked (see decodeJsonObject).
enum class LargeIntegers { unchecked, checked };

// One JSON object of the document and its place. Each accessor looks its key up once.
class JsonRecord {
public:
    JsonRecord(QCborMap object, const JsonPath& path, LargeIntegers largeIntegers)
        : object(std::move(object)), path(path), largeIntegers(largeIntegers) {}

    QString text(QLatin1StringView key) const;
    std::optional<QString> optionalText(QLatin1StringView key) const;
    bool boolean(QLatin1StringView key) const;
    std::optional<bool> optionalBoolean(QLatin1StringView key) const;
    qint64 integer(QLatin1StringView key) const;

    // decode is called with the JsonRecord of the nested object and returns the record.
    template<typename Decode> auto record(QLatin1StringView key, Decode&& decode) const {
        const QCborValue value = required(key);
        const JsonPath at = path.child(key);
        return decode(nested(value, at));
    }

    template<typename Decode>
    auto optionalRecord(QLatin1StringView key, Decode&& decode) const
        -> std::optional<std::invoke_result_t<Decode&, const JsonRecord&>> {
        const QCborValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const JsonPath at = path.child(key);
        return decode(nested(value, at));
    }

    template<typename Decode>
    auto list(QLatin1StringView key, Decode&& decode) const
        -> QList<std::invoke_result_t<Decode&, const JsonRecord&>> {
        const QCborValue value = required(key);
        const JsonPath at = path.child(key);
        if (!value.isArray())
            failExpected(at, QLatin1StringView("array"), value);
        const QCborArray array = value.toArray();
        const qsizetype count = array.size();
        QList<std::invoke_result_t<Decode&, const JsonRecord&>> records;
        records.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const JsonPath elementPath = at.element(i);
            records.append(decode(nested(array.at(i), elementPath)));
        }
        return records;
    }

private:
    QCborValue required(QLatin1StringView key) const;
    JsonRecord nested(const QCborValue& value, const JsonPath& at) const;
    [[noreturn]] static void fail(const JsonPath& at, const QString& problem);
    [[noreturn]] static void failExpected(const JsonPath& at, QLatin1StringView wanted,
                                          const QCborValue& found);

    QCborMap object;
    // The path node lives on the caller's stack for as long as this record is read.
    const JsonPath& path;
    LargeIntegers largeIntegers;
};

// Thrown by JsonRecord::integer when a number might have lost digits; decodeJsonObject answers it.
struct DoubtfulLargeInteger {};

// The body's top-level JSON object, or DecodingError with Qt's parse error and its offset.
QCborMap parseJsonObject(const QByteArray& body);

// The body with every number that Qt would turn into an integer it does not equal replaced by one that Qt
// keeps as an out-of-range double: integer texts beyond qint64, and texts with a fraction or exponent beyond
// 2^53.
QByteArray withDoubtfulNumbersReplaced(const QByteArray& body);

// Decodes body with decode(const JsonRecord& root); the record comes back whole or DecodingError is thrown.
template<typename Decode> auto decodeJsonObject(const QByteArray& body, Decode&& decode) {
    const JsonPath root;
    {
        const QCborMap object = parseJsonObject(body);
        try {
            return decode(JsonRecord(object, root, LargeIntegers::unchecked));
        } catch (const DoubtfulLargeInteger&) {
        }
    }
    const QCborMap object = parseJsonObject(withDoubtfulNumbersReplaced(body));
    return decode(JsonRecord(object, root, LargeIntegers::checked));
}
