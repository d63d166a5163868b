#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// The JSON output's contract as docs/kelvanectl-json.md writes it: a section per command ("## status
// --json") with a table of fields. The man page is made from it and the tests hold the output against it.
struct ContractField {
    QString path;      // "bridge.reachable", "hqplayers[].id"
    QString type;      // string, integer, boolean, object, array of string, array of object, one of
    QStringList words; // for "one of"
    bool nullable = false;
    QString meaning;
};

struct ContractSection {
    QString command; // as the heading writes it: "status --json"
    QList<ContractField> fields;
};

// The sections of the page; a row whose type is not one of the above makes the whole page invalid (an
// empty list), so that a mistyped row cannot go unchecked.
QList<ContractSection> readJsonContract(const QString& markdown);

// What in `value` breaks `section`: a field missing, of another type or null where it may not be, a word
// outside "one of", or a field the section does not document. Empty when the value keeps the contract.
QStringList contractViolations(const ContractSection& section, const QJsonValue& value);
