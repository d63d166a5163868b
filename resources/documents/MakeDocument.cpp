// Turns one of the product's plain texts into an A4 PDF at build time, so the PDFs always say what the
// texts say. The first line is the title, the second the subtitle; lines starting with "<number>. " are
// section headings; lines indented by spaces continue the item above them.
// Usage: make-document <text file> <pdf file>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

namespace {

int failed(const QString& text) {
    std::fprintf(stderr, "make-document: %s\n", qPrintable(text));
    return 1;
}

QTextCharFormat characters(qreal points, QFont::Weight weight) {
    QTextCharFormat format;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    font.setWeight(weight);
    format.setFont(font);
    return format;
}

QTextBlockFormat block(qreal spaceBefore, qreal indent = 0) {
    QTextBlockFormat format;
    format.setTopMargin(spaceBefore);
    format.setLeftMargin(indent);
    format.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
    return format;
}

void compose(QTextDocument& document, const QStringList& lines) {
    static const QRegularExpression heading(QStringLiteral("^\\d+\\.\\s"));
    QTextCursor cursor(&document);
    bool first = true;
    auto paragraph = [&](const QTextBlockFormat& format, const QTextCharFormat& text, const QString& line) {
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
        first = false;
        cursor.insertText(line, text);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (i == 0)
            paragraph(block(0), characters(16, QFont::Bold), line);
        else if (i == 1)
            paragraph(block(4), characters(11, QFont::Normal), line);
        else if (line.trimmed().isEmpty())
            continue;
        else if (heading.match(line).hasMatch())
            paragraph(block(12), characters(10, QFont::Bold), line);
        else if (line.startsWith(u' '))
            paragraph(block(3, 14), characters(9, QFont::Normal), line.trimmed());
        else
            paragraph(block(8), characters(9, QFont::Normal), line);
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return failed(QStringLiteral("usage: make-document <text file> <pdf file>"));

    QFile input(arguments[1]);
    if (!input.open(QIODevice::ReadOnly))
        return failed(arguments[1] + QStringLiteral(": ") + input.errorString());
    QString text = QString::fromUtf8(input.readAll());
    text.remove(u'\r');
    const QStringList lines = text.split(u'\n');
    if (lines.isEmpty() || lines.first().trimmed().isEmpty())
        return failed(arguments[1] + QStringLiteral(": the first line must be the title"));

    QSaveFile output(arguments[2]);
    if (!output.open(QIODevice::WriteOnly))
        return failed(arguments[2] + QStringLiteral(": ") + output.errorString());
    {
        QPdfWriter writer(&output);
        writer.setTitle(lines.first().trimmed());
        writer.setCreator(QStringLiteral("Tolva Audio Lumaro Bridge"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
        QTextDocument document;
        compose(document, lines);
        document.print(&writer);
    }
    if (!output.commit())
        return failed(arguments[2] + QStringLiteral(": ") + output.errorString());
    return 0;
}
