/*
 * Reads a description of JSON output from Markdown tables and checks a JSON value against it.
 * readJsonContract opens a section at each "## " heading and lets readRow turn the table rows
 * below it into fields. contractViolations starts a Checker at the root object of a value;
 * checkObject and checkValue then call each other down through nested objects and arrays. Nested
 * fields are found by path, with "." between names and "[]" for the items of an array. Findings
 * are collected, so the check goes on after the first.
 */
#include "JsonContract.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// A type outside this list makes readRow fail, and with it the whole document. “one of” is not
// here because it comes with its own words and is handled in readRow.
const QStringList baseTypes{QStringLiteral("string"),          QStringLiteral("integer"),
                            QStringLiteral("boolean"),         QStringLiteral("object"),
                            QStringLiteral("array of string"), QStringLiteral("array of object")};

QString unquoted(QString cell) {
    cell = cell.trimmed();
    // The size test keeps a lone backtick, which is both start and end, from being cut.
    if (cell.startsWith(u'`') && cell.endsWith(u'`') && cell.size() >= 2)
        cell = cell.mid(1, cell.size() - 2);
    return cell;
}

std::optional<ContractField> readRow(const QString& line) {
    // "| `path` | type | meaning |"; a "\|" in the meaning is a bar of its own.
    QString row = line.trimmed();
    // Escaped bars become a control character before the split, so they do not part cells, and
    // turn into “|” again in the meaning.
    row.replace(QStringLiteral("\\|"), QStringLiteral("\x01"));
    QStringList cells = row.split(u'|');
    // A complete row splits into five cells, because the bars at both ends add an empty one on
    // each side; hence the indexes 1 to 3.
    if (cells.size() < 5)
        return std::nullopt;
    ContractField field;
    field.path = unquoted(cells[1]);
    QString type = cells[2].trimmed();
    field.meaning = cells[3].trimmed().replace(QStringLiteral("\x01"), QStringLiteral("|"));
    // Taken off before the word list is read, or it would stick to the last word: “one of on, off
    // or null” gives a nullable field with the words on and off. The 8 here and the 7 below are
    // the lengths of “ or null” and “one of ”.
    if (type.endsWith(QLatin1String(" or null"))) {
        field.nullable = true;
        type.chop(8);
    }
    if (type.startsWith(QLatin1String("one of "))) {
        for (const QString& word : type.mid(7).split(u','))
            field.words << unquoted(word);
        type = QStringLiteral("one of");
    }
    if (!baseTypes.contains(type) && type != QLatin1String("one of"))
        return std::nullopt;
    field.type = type;
    return field;
}

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

bool isInteger(const QJsonValue& value) {
    if (!value.isDouble())
        return false;
    // Qt keeps an integer it read or was given as an integer; a fraction only as a double.
    return value.toVariant().typeId() == QMetaType::LongLong;
}

struct Checker {
    const ContractSection& section;
    QStringList violations;

    const ContractField* field(const QString& path) const {
        for (const ContractField& f : section.fields)
            if (f.path == path)
                return &f;
        return nullptr;
    }

    void checkObject(const QJsonObject& object, const QString& path) {
        // At the root the prefix is empty; for the path “items[]” it is “items[].”, so the key id
        // is looked up as “items[].id”.
        const QString prefix = path.isEmpty() ? QString() : path + u'.';
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!field(prefix + it.key()))
                violations << QStringLiteral("%1: not documented").arg(prefix + it.key());
        for (const ContractField& f : section.fields) {
            if (!f.path.startsWith(prefix))
                continue;
            const QString rest = f.path.mid(prefix.size());
            // Deeper fields also begin with the prefix, but they are checked when their own object
            // is reached. Hence the fields of an array's items are not demanded when the array is
            // empty.
            if (rest.contains(u'.') || rest.contains(QLatin1String("[]")))
                continue;
            // A nullable field must be present too, with null as its value.
            if (!object.contains(rest)) {
                violations << QStringLiteral("%1: missing").arg(f.path);
                continue;
            }
            checkValue(f, object.value(rest));
        }
    }

    void checkValue(const ContractField& f, const QJsonValue& value) {
        // Null ends the check, so the documented children of a nullable object are not asked for.
        if (value.isNull()) {
            if (!f.nullable)
                violations << QStringLiteral("%1: null").arg(f.path);
            return;
        }
        const auto wrong = [&] {
            violations
                << QStringLiteral("%1: %2 where %3 is documented").arg(f.path, typeName(value), f.type);
        };
        if (f.type == QLatin1String("string") && !value.isString())
            return wrong();
        if (f.type == QLatin1String("integer") && !isInteger(value))
            return wrong();
        if (f.type == QLatin1String("boolean") && !value.isBool())
            return wrong();
        if (f.type == QLatin1String("one of")) {
            if (!value.isString())
                return wrong();
            if (!f.words.contains(value.toString()))
                violations << QStringLiteral("%1: “%2” is not one of %3")
                                  .arg(f.path, value.toString(), f.words.join(QStringLiteral(", ")));
            return;
        }
        if (f.type == QLatin1String("object")) {
            if (!value.isObject())
                return wrong();
            checkObject(value.toObject(), f.path);
            return;
        }
        if (f.type.startsWith(QLatin1String("array of "))) {
            if (!value.isArray())
                return wrong();
            const QJsonArray items = value.toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                const QJsonValue item = items[i];
                if (f.type == QLatin1String("array of string") && !item.isString())
                    violations << QStringLiteral("%1[%2]: %3 where string is documented")
                                      .arg(f.path)
                                      .arg(i)
                                      .arg(typeName(item));
                else if (f.type == QLatin1String("array of object")) {
                    // A null item is a violation even when the field is nullable, which speaks for
                    // the array itself.
                    if (!item.isObject())
                        violations << QStringLiteral("%1[%2]: %3 where object is documented")
                                          .arg(f.path)
                                          .arg(i)
                                          .arg(typeName(item));
                    else
                        checkObject(item.toObject(), f.path + QStringLiteral("[]"));
                }
            }
        }
    }
};

} // namespace

QList<ContractSection> readJsonContract(const QString& markdown) {
    QList<ContractSection> sections;
    static const QRegularExpression heading(QStringLiteral("^## (.+)$"));
    for (const QString& line : markdown.split(u'\n')) {
        if (const QRegularExpressionMatch match = heading.match(line); match.hasMatch()) {
            sections.append(ContractSection{match.captured(1).trimmed(), {}});
            continue;
        }
        if (sections.isEmpty() || !line.startsWith(QLatin1String("| `")))
            continue;
        const std::optional<ContractField> field = readRow(line);
        // One unreadable row voids the whole contract, so a typing error in the document cannot
        // quietly drop a field.
        if (!field)
            return {};
        sections.last().fields.append(*field);
    }
    return sections;
}

QStringList contractViolations(const ContractSection& section, const QJsonValue& value) {
    Checker checker{section, {}};
    // Without a root object there are no paths to compare, so this is the single finding. An empty
    // list means that the value keeps the contract.
    if (!value.isObject())
        return {QStringLiteral("the output is not one JSON object")};
    checker.checkObject(value.toObject(), QString());
    return checker.violations;
}
