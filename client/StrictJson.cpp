#include "StrictJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVarLengthArray>

#include <charconv>
#include <cmath>

namespace {

// Up to 2^53 every integer has its own double, so a number written as a double is exact there.
constexpr qint64 exactDoubleLimit = qint64(1) << 53;

// Names in JSON's terms; a tree parsed from JSON holds no other kinds of value.
QLatin1StringView typeName(const QCborValue& value) {
    if (value.isNull())
        return QLatin1StringView("null");
    if (value.isBool())
        return QLatin1StringView("Boolean");
    if (value.isInteger() || value.isDouble())
        return QLatin1StringView("number");
    if (value.isString())
        return QLatin1StringView("text");
    if (value.isArray())
        return QLatin1StringView("array");
    if (value.isMap())
        return QLatin1StringView("object");
    return QLatin1StringView("nothing");
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNumberCharacter(char c) {
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether Qt's reading of this number token equals the number the text means, under the house rule for
// integer fields (see exactDoubleLimit).
bool isFaithfulNumber(const char* begin, const char* end) {
    bool writtenAsInteger = true;
    for (const char* p = begin; p != end; ++p)
        if (*p == '.' || *p == 'e' || *p == 'E')
            writtenAsInteger = false;
    if (writtenAsInteger) {
        long long value = 0;
        return std::from_chars(begin, end, value).ec == std::errc{};
    }
    double value = 0;
    if (std::from_chars(begin, end, value).ec != std::errc{})
        return true;
    return std::abs(value) <= double(exactDoubleLimit);
}

} // namespace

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

void JsonRecord::fail(const JsonPath& at, const QString& problem) {
    throw DecodingError(at.toString(), problem);
}

void JsonRecord::failExpected(const JsonPath& at, QLatin1StringView wanted, const QCborValue& found) {
    fail(at, QStringLiteral("expected %1, found %2").arg(wanted, typeName(found)));
}

QCborValue JsonRecord::required(QLatin1StringView key) const {
    QCborValue value = object.value(key);
    if (value.isUndefined())
        fail(path.child(key), QStringLiteral("missing"));
    if (value.isNull())
        fail(path.child(key), QStringLiteral("null"));
    return value;
}

JsonRecord JsonRecord::nested(const QCborValue& value, const JsonPath& at) const {
    if (!value.isMap())
        failExpected(at, QLatin1StringView("object"), value);
    return JsonRecord(value.toMap(), at, largeIntegers);
}

QString JsonRecord::text(QLatin1StringView key) const {
    const QCborValue value = required(key);
    if (!value.isString())
        failExpected(path.child(key), QLatin1StringView("text"), value);
    return value.toString();
}

std::optional<QString> JsonRecord::optionalText(QLatin1StringView key) const {
    const QCborValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        failExpected(path.child(key), QLatin1StringView("text"), value);
    return value.toString();
}

bool JsonRecord::boolean(QLatin1StringView key) const {
    const QCborValue value = required(key);
    if (!value.isBool())
        failExpected(path.child(key), QLatin1StringView("Boolean"), value);
    return value.toBool();
}

std::optional<bool> JsonRecord::optionalBoolean(QLatin1StringView key) const {
    const QCborValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        failExpected(path.child(key), QLatin1StringView("Boolean"), value);
    return value.toBool();
}

qint64 JsonRecord::integer(QLatin1StringView key) const {
    const QCborValue value = required(key);
    // Qt's parser keeps a number as a double only when it does not convert to qint64 exactly.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) != number)
            fail(path.child(key), QStringLiteral("not an integral number"));
        fail(path.child(key), QStringLiteral("out of range"));
    }
    if (!value.isInteger())
        failExpected(path.child(key), QLatin1StringView("integer"), value);
    const qint64 integer = value.toInteger();
    if ((integer > exactDoubleLimit || integer < -exactDoubleLimit) &&
        largeIntegers == LargeIntegers::unchecked)
        throw DoubtfulLargeInteger{};
    return integer;
}

QCborMap parseJsonObject(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QString(), QStringLiteral("not a JSON document: %1 at offset %2")
                                           .arg(error.errorString())
                                           .arg(error.offset));
    if (!document.isObject())
        throw DecodingError(QString(), QStringLiteral("expected an object at the top level, found array"));
    return QCborMap::fromJsonObject(document.object());
}

QByteArray withDoubtfulNumbersReplaced(const QByteArray& body) {
    QByteArray result;
    result.reserve(body.size());
    const char* const end = body.constData() + body.size();
    const char* copied = body.constData();
    const char* p = body.constData();
    while (p != end) {
        if (*p == '"') {
            for (++p; p != end && *p != '"'; ++p)
                if (*p == '\\' && p + 1 != end)
                    ++p;
            if (p != end)
                ++p;
            continue;
        }
        if (*p != '-' && !isDigit(*p)) {
            ++p;
            continue;
        }
        const char* const token = p;
        while (p != end && isNumberCharacter(*p))
            ++p;
        if (!isFaithfulNumber(token, p)) {
            result.append(copied, token - copied);
            result.append(*token == '-' ? "-1e300" : "1e300");
            copied = p;
        }
    }
    result.append(copied, end - copied);
    return result;
}
