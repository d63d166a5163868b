#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <optional>

// Labels for text that comes from outside the program (the server, a script, a file, a network device, the
// user). Such text is always plain text, never markup, and a word too long for the line breaks inside itself
// instead of making its section wider.

// A wrapping label that lays its text out itself, breaking at word boundaries or, for a word longer than the
// line, anywhere. Its minimum width is a few characters, so the width it gets comes from its section; what
// it shows and tells a screen reader is exactly its text. It is not selectable.
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);

    // setText, except that in a LabelColumn a new text that lies exactly like the measured one (a count
    // that moved on by one) keeps the column's arrangement instead of having the window laid out again.
    void showText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where every glyph of a text begins on one unbroken line, and the line's metrics: two texts alike
    // in all of it, and differing only in digits, wrap alike at every width.
    struct Offsets {
        QList<qreal> positions;
        qreal ascent = 0;
        qreal descent = 0;
        qreal leading = 0;
        bool operator==(const Offsets&) const = default;
    };
    // Measurements of the last text and font: heights at the few widths layouts ask for, many times in a
    // row, the latest first, and the widest line unbroken.
    struct Measured {
        QString text;
        QFont font;
        QList<QPair<int, int>> heights;
        std::optional<qreal> widest;
        std::optional<Offsets> offsets;
    };

    // Height of the text laid out in `width` pixels, and its widest line.
    int textHeight(int width, qreal* widest = nullptr) const;
    QMargins textMargins() const;
    // The text laid out in `width` pixels, for painting, and where it is drawn in `area`.
    qreal layOutAt(int width) const;
    QPointF textOrigin(const QRect& area, qreal height) const;
    // Makes the measurements belong to the current text and font, kept where the text lies alike.
    void follow() const;
    bool liesLikeMeasured(const QString& next) const;
    qreal widestLine() const;

    mutable Measured measured;
    mutable std::unique_ptr<QTextLayout> shaped;
    mutable QString shapedText;
    mutable QFont shapedFont;
    mutable int shapedWidth = -1;
    mutable qreal shapedHeight = 0;
    // The latest text measured in one unbroken line, with its glyphs.
    mutable std::unique_ptr<QTextLayout> spare;
    mutable QString spareText;
    mutable QFont spareFont;
};

// A selectable label, which Qt lays out itself: its shown text gets a zero-width break opportunity between
// the characters of a word too long for a line, so Qt's word wrap can break it there. Copying through the
// keyboard and `selectedOutsideText` leave the inserted characters out.
class SelectableLabel : public QLabel {
    Q_OBJECT

public:
    explicit SelectableLabel(QWidget* parent = nullptr);

    void setOutsideText(const QString& text);
    const QString& outsideText() const { return original; }
    QString selectedOutsideText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // Where the line may break, where its words and spaces begin and end on one unbroken line, and its
    // height: two texts alike in all of it wrap alike at every width. Empty for a text this cannot vouch
    // for (line breaks, tabs, scripts with reordering or complex shaping).
    struct Geometry {
        QList<qreal> offsets;
        QList<qsizetype> breaks;
        QByteArray spaces;
        qreal ascent = 0;
        qreal descent = 0;
        qreal leading = 0;
        bool operator==(const Geometry&) const = default;
    };
    // `laidOut`, if given, receives the one line measured, laid out with `option`.
    static std::optional<Geometry> geometryOf(const QString& text, const QFont& font,
                                              std::unique_ptr<QTextLayout>* laidOut = nullptr,
                                              const QTextOption& option = QTextOption());

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // While nothing is selected and the label has no focus, it draws its kept layout itself, where QLabel
    // would lay its document out again and draw it through the text control. Same lines, same pixels.
    void paintEvent(QPaintEvent* event) override;

private:
    // QLabel lays a selectable text out afresh for every size it is asked, and a window's layout asks
    // every label many times, at a few widths, whenever any one text changes. A new text that lies exactly
    // as the measured one (a time that moved on by a second) keeps the measured sizes.
    struct Shape {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        QSize minimum;
        QSizePolicy policy;
        bool operator==(const Shape&) const = default;
    };
    struct Hints {
        QSize preferred;
        QSize smallest;
    };

    Shape currentShape() const;
    // Whether `next` lies exactly like the measured text, in which case the measurements pass to it.
    bool liesLikeMeasured(const QString& next);
    // QLabel's document, which it keeps as a child object, set up to keep its shaped glyphs.
    QTextDocument* textDocument();
    // Makes the measurements below belong to the current shape.
    void follow() const;

    QString original;
    QPointer<QTextDocument> shapedDocument;
    mutable Shape measuredShape;
    mutable std::optional<Geometry> measuredGeometry;
    mutable std::optional<Hints> hints;
    // Width and height pairs for measuredShape, the latest first.
    mutable QList<QPair<int, int>> heights;

    // Where QLabel's document goes, how it lays its text out, and where the kept layout is drawn.
    QRect documentArea() const;
    QTextOption documentOption() const;
    bool drawnFollows(const QTextOption& option) const;
    QRect drawnPlace(const QRect& area) const;
    bool drawsItself() const;

    // The shown text as QLabel's document lays it out, for painting without the text control.
    std::unique_ptr<QTextLayout> drawn;
    bool drawnValid = false;
    QString drawnText;
    QFont drawnFont;
    QTextOption drawnOption;
    int drawnWidth = -1;
    qreal drawnHeight = 0;
    // The line measured for the latest steady text, with its glyphs.
    std::unique_ptr<QTextLayout> spareDrawn;
    QString spareDrawnText;
    QFont spareDrawnFont;
};

// A column of labels. A label in it whose new text lies exactly like the old one keeps its size
// at every width, so the column keeps its arrangement, and the window's layouts above it are not worked out
// again for a time that moved on by a second.
class LabelColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void invalidate() override;

private:
    friend class SelectableLabel;
    friend class WrappingLabel;
    bool steady = false;
};

// Words (runs without white space) longer than this many characters get break opportunities.
inline constexpr int longestUnbrokenWord = 40;

// `text` with U+200B between the characters of every word longer than `longest` characters.
QString withBreakOpportunities(const QString& text, int longest = longestUnbrokenWord);
// Undoes withBreakOpportunities.
QString withoutBreakOpportunities(const QString& text);
