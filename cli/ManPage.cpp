/*
 * Builds a man page as one string of roff, section after section, from the program's help texts
 * and the JSON contract. Fixed macros are written as they are, while the texts put between them go
 * through the escaping helper first, directly or by way of the helper that keeps indented lines
 * apart. Each piece ends with a line break, because roff sees a macro only at the start of a line.
 */
#include "ManPage.h"

#include "HelpTexts.h"
#include "TextPair.h"

#include <QStringList>

namespace {

// Text as roff reads it: a backslash is written as one, a line may not start with a control character,
// and "-" stays a hyphen-minus so that options can be copied.
QString roff(const QString& text) {
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        // Backslashes go first, since the next step adds new ones: "a-b" must end as "a\-b", and
        // in the other order it would come out as "a\e-b".
        line.replace(u'\\', QStringLiteral("\\e"));
        line.replace(u'-', QStringLiteral("\\-"));
        if (line.startsWith(u'.') || line.startsWith(u'\''))
            line.prepend(QStringLiteral("\\&"));
        lines << line;
    }
    return lines.join(u'\n');
}

// A text whose lines were broken for a terminal, as one paragraph for roff to fill; lines that start with
// blanks stay lines of their own.
QString paragraph(const QString& text) {
    QStringList out;
    for (const QString& line : text.split(u'\n')) {
        // Breaks on both sides keep roff from filling this line together with its neighbours. A
        // single leading blank is not enough to get here.
        if (line.startsWith(QLatin1String("  ")))
            out << QStringLiteral(".br\n") + roff(line.trimmed()) + QStringLiteral("\n.br");
        else
            out << roff(line);
    }
    return out.join(u'\n');
}

} // namespace

QString manPage(const QString& language, const QList<ContractSection>& contract, const QString& version) {
    const auto in = [&](const char* german, const char* english) {
        return TextPair{QString::fromUtf8(german), QString::fromUtf8(english)}.in(language);
    };
    QString page =
        QStringLiteral(".TH KELVANECTL 1 \"\" \"%1\" \"Tolva Audio Lumaro Bridge\"\n").arg(roff(version));
    page += in(".SH NAME\n", ".SH NAME\n") + roff(programIntroduction().in(language)) + u'\n';
    page += in(".SH ÜBERSICHT\n", ".SH SYNOPSIS\n") + QStringLiteral(".B kelvanectl\n") +
            roff(in("[--language de|en] BEFEHL [ARGUMENTE]", "[--language de|en] COMMAND [ARGUMENTS]")) +
            u'\n';
    page += in(".SH BEFEHLE\n", ".SH COMMANDS\n");
    for (const HelpTopic& topic : helpTopics()) {
        page += QStringLiteral(".TP\n.B ") + roff(topic.usage) + u'\n' +
                paragraph(topic.details.in(language)) + u'\n';
    }
    page += in(".SH OPTIONEN\n", ".SH OPTIONS\n");
    for (const QString& line : optionsText().in(language).split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmedLine = line.trimmed();
        // Exactly two leading blanks mark an option, which the first double blank after it parts
        // from its description: "  --json  Print JSON" gives the tag "--json" and the text "Print
        // JSON". Three or more mark a continuation.
        if (line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "))) {
            const qsizetype gap = trimmedLine.indexOf(QLatin1String("  "));
            page += QStringLiteral(".TP\n.B ") + roff(trimmedLine.left(gap)) + u'\n' +
                    roff(trimmedLine.mid(gap).trimmed()) + u'\n';
        } else if (line.startsWith(QLatin1String("   "))) {
            // No macro comes before a continuation line, so roff fills it into the description
            // above.
            page += roff(trimmedLine) + u'\n';
        } else {
            // .PP ends the indentation that .TP began.
            page += QStringLiteral(".PP\n") + roff(trimmedLine) + u'\n';
        }
    }
    page += in(".SH EXIT-STATUS\n", ".SH EXIT STATUS\n") + paragraph(exitStatusText().in(language)) + u'\n';
    page += in(".SH JSON-AUSGABE\n", ".SH JSON OUTPUT\n") + paragraph(jsonHelpText().in(language)) + u'\n';
    page +=
        roff(in("Zahlen sind exakte 64-Bit-Ganzzahlen, Zeiten ISO 8601 in UTC, fehlende Werte null. Ein "
                "Fehler ist ein Objekt mit kind und text. Die Bedeutungen der Felder stehen auf Englisch.",
                "Integers are exact 64-bit integers, times ISO 8601 in UTC, absent values null. An error is "
                "an object with kind and text.")) +
        u'\n';
    for (const ContractSection& section : contract) {
        page += QStringLiteral(".SS ") + roff(QStringLiteral("kelvanectl ") + section.command) + u'\n';
        for (const ContractField& field : section.fields) {
            // A nullable field with the words "on" and "off" reads "one of on, off or null".
            QString type = field.type == QLatin1String("one of")
                               ? QStringLiteral("one of ") + field.words.join(QStringLiteral(", "))
                               : field.type;
            if (field.nullable)
                type += QStringLiteral(" or null");
            page += QStringLiteral(".TP\n.B ") + roff(field.path) + QStringLiteral("\n(") + roff(type) +
                    QStringLiteral(") ") + roff(QString(field.meaning).remove(u'`')) + u'\n';
        }
    }
    page += in(".SH SIEHE AUCH\n", ".SH SEE ALSO\n") + QStringLiteral(".BR Kelvane (1)\n");
    return page;
}
