/*
 * Replaces each character outside ASCII by a short ASCII spelling from a fixed table, in one pass
 * over the text.
 */
#include "LocaleText.h"

#include <QHash>

QString asciiText(const QString& text) {
    static const QHash<char32_t, QString> spelled{
        {U'●', QStringLiteral("*")},      {U'○', QStringLiteral("o")},  {U'–', QStringLiteral("-")},
        {U'—', QStringLiteral("-")},      {U'·', QStringLiteral("|")},  {U'…', QStringLiteral("...")},
        {U'„', QStringLiteral("\"")},     {U'“', QStringLiteral("\"")}, {U'”', QStringLiteral("\"")},
        {U'‘', QStringLiteral("'")},      {U'’', QStringLiteral("'")},  {U'ä', QStringLiteral("ae")},
        {U'ö', QStringLiteral("oe")},     {U'ü', QStringLiteral("ue")}, {U'Ä', QStringLiteral("Ae")},
        {U'Ö', QStringLiteral("Oe")},     {U'Ü', QStringLiteral("Ue")}, {U'ß', QStringLiteral("ss")},
        {U'\u00a0', QStringLiteral(" ")},
    };
    QString plain;
    plain.reserve(text.size());
    // Going by code points keeps a character beyond U+FFFF whole, so it gives one "?" rather than
    // one for each half of its surrogate pair; "für …" becomes "fuer ...".
    for (const char32_t code : text.toUcs4()) {
        if (code < 0x80)
            plain += QChar(char16_t(code));
        else
            plain += spelled.value(code, QStringLiteral("?"));
    }
    return plain;
}
