#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>

class QTextLayout;

// One report split into its lines and measured, ready for ReportView. Made by splitReport, on any thread.
struct ReportLines {
    QString text;
    // Where every line begins in `text`; an empty text is one empty line.
    QList<qsizetype> starts{0};
    // The advance of the widest line in the font it was measured with.
    qreal widest = 0;
    QFont font;
};

// Lines end at '\n' only, as formatConnections writes them.
ReportLines splitReport(QString text, const QFont& font);

// A read-only, never-wrapping plain-text view for reports of any length: it lays out and paints only the
// lines in sight, all of one height in the view's font. Selection and caret are character offsets into the
// text, with the anchor staying put while the position moves; the vertical scroll bar counts lines, the
// horizontal one pixels.
class ReportView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ReportView(QWidget* parent = nullptr);
    ~ReportView() override;

    void setPlainText(const QString& text);
    // Shows lines made by splitReport; measured again here only when made with another font.
    void setReport(ReportLines lines);
    const QString& toPlainText() const { return lines.text; }
    qsizetype lineCount() const { return lines.starts.size(); }
    QString line(qsizetype index) const;
    // Counts the texts shown; an unchanged report leaves it alone.
    quint64 revision() const { return textRevision; }

    // Space between the frame and the text on every side.
    qreal documentMargin() const { return margin; }
    void setDocumentMargin(qreal pixels);
    int lineHeight() const;

    qsizetype anchor() const { return selectionAnchor; }
    qsizetype position() const { return caret; }
    qsizetype selectionStart() const { return std::min(selectionAnchor, caret); }
    qsizetype selectionEnd() const { return std::max(selectionAnchor, caret); }
    bool hasSelection() const { return selectionAnchor != caret; }
    QString selectedText() const;
    // Both clamped to the text.
    void setSelection(qsizetype anchor, qsizetype position);

    // The texts of the context menu, in the window's language.
    void setMenuTexts(const QString& copy, const QString& selectAll);

    // Where a character is drawn, in viewport coordinates, and the character nearest to a point.
    QRectF characterRect(qsizetype offset) const;
    qsizetype offsetAt(const QPoint& viewportPoint) const;
    void ensureVisible(qsizetype offset);

public slots:
    void copy() const;
    void selectAll();

signals:
    void textChanged();
    void selectionChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Move {
        none,
        previousChar,
        nextChar,
        previousWord,
        nextWord,
        previousLine,
        nextLine,
        startOfLine,
        endOfLine,
        startOfDocument,
        endOfDocument,
        previousPage,
        nextPage
    };

    qsizetype lineOf(qsizetype offset) const;
    qsizetype lineStart(qsizetype index) const { return lines.starts[index]; }
    qsizetype lineLength(qsizetype index) const;
    QTextLayout& layoutOf(qsizetype index) const;
    qreal lineTop(qsizetype index) const;
    int visibleLines() const;
    void updateScrollBars();
    void moveCaret(Move move, bool keepAnchor);
    void placeCaret(qsizetype position, bool keepAnchor);
    void selectionMoved(qsizetype oldAnchor, qsizetype oldCaret);
    void putSelectionOnX11() const;

    ReportLines lines;
    quint64 textRevision = 0;
    qreal margin = 7;
    qsizetype selectionAnchor = 0;
    qsizetype caret = 0;
    // The x the caret keeps while it moves up and down.
    std::optional<qreal> caretColumnX;
    bool selectingWithMouse = false;
    // Set after a double click, so a third click soon after selects the line.
    qint64 doubleClickTime = -1;
    QString copyText = QStringLiteral("Copy");
    QString selectAllText = QStringLiteral("Select All");
    // Laid-out lines in sight, dropped with the text or the font.
    mutable QHash<qsizetype, std::shared_ptr<QTextLayout>> layouts;
};
