#include "WrappingLabel.h"

#include <QClipboard>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar zeroWidthSpace(0x200B);

// QTextLayout breaks lines only at U+2028; a label's text uses line feeds.
QString laidOutText(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    out.replace(QLatin1Char('\r'), QChar::LineSeparator);
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

// Roughly a short line: what a wrapping label asks for at most before its section decides.
int preferredWidth(const QFontMetrics& metrics) {
    return metrics.averageCharWidth() * 60;
}

// Never more than a few characters, so a section is as narrow as its other contents allow.
int smallestWidth(const QFontMetrics& metrics) {
    return metrics.averageCharWidth() * 6;
}

QTextOption wrappingOption(const QLabel& label) {
    QTextOption option(QFlag(int(label.alignment() & Qt::AlignHorizontal_Mask)));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(label.layoutDirection());
    return option;
}

// Lines of `width` pixels, one below the other; returns their height and, if asked, the widest line.
qreal layOutLines(QTextLayout& layout, qreal width, bool leadingIncluded, qreal* widest) {
    qreal height = 0;
    qreal natural = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(leadingIncluded);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        natural = qMax(natural, line.naturalTextWidth());
    }
    layout.endLayout();
    if (widest)
        *widest = natural;
    return height;
}

// Whether QLabel's document lays `text` out in one block of the text's own direction, left to right, as a
// lone QTextLayout does: no line or paragraph breaks, tabs or other control characters.
// The text laid out on one unbroken line, with its glyphs kept: what is read off that line afterwards, and
// a paint of this very line, would shape it again once the layout had let go of them.
std::unique_ptr<QTextLayout> oneLine(const QString& text, const QFont& font, const QTextOption& option,
                                     QTextLine* line) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    *line = layout->createLine();
    if (line->isValid()) {
        line->setLeadingIncluded(true);
        line->setLineWidth(QWIDGETSIZE_MAX);
    }
    layout->endLayout();
    return layout;
}

bool laysOutLikeOneBlock(const QString& text) {
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return false;
    }
    return !text.isRightToLeft();
}

// The part of `layout`, laid out for `before`, where `after` draws other glyphs, given that both lie exactly
// alike: from the first to the last character that differs, or the whole words around them where glyphs
// inside a word may move. Nothing when the part spans lines.
std::optional<QRectF> changedPart(const QTextLayout& layout, const QString& before, const QString& after,
                                  bool wholeWords) {
    if (before.size() != after.size() || before == after)
        return std::nullopt;
    const qsizetype size = before.size();
    qsizetype first = 0;
    while (before[first] == after[first])
        ++first;
    qsizetype last = size;
    while (before[last - 1] == after[last - 1])
        --last;
    if (wholeWords) {
        while (first > 0 && !before[first - 1].isSpace())
            --first;
        while (last < size && !before[last].isSpace())
            ++last;
    }
    const QTextLine line = layout.lineForTextPosition(int(first));
    if (!line.isValid() || layout.lineForTextPosition(int(last - 1)).lineNumber() != line.lineNumber())
        return std::nullopt;
    const qreal from = line.cursorToX(int(first));
    const qreal to = line.cursorToX(int(last));
    return QRectF(QPointF(qMin(from, to), line.y()), QPointF(qMax(from, to), line.y() + line.height()));
}

// Draws `layout` at `origin`. Where only a strip of a one-line layout is painted, only the glyphs that can
// reach into it are drawn: the paint engine spends as long on a glyph it clips away as on one it draws.
void drawLayout(QPainter& painter, const QTextLayout& layout, const QPointF& origin, const QRect& strip,
                const QWidget& label) {
    if (layout.lineCount() != 1 || strip.width() * 2 >= label.width()) {
        layout.draw(&painter, origin);
        return;
    }
    const QTextLine line = layout.lineAt(0);
    const qreal reach = label.fontMetrics().height();
    const int from = line.xToCursor(strip.left() - reach - origin.x());
    const int to = line.xToCursor(strip.right() + 1 + reach - origin.x());
    if (to <= from)
        return;
    for (const QGlyphRun& run : line.glyphRuns(from, to - from))
        painter.drawGlyphRun(origin, run);
}

// Sets the label's text and repaints only `part` of it, where the rest of the old text's glyphs stay as
// they are; QLabel itself would repaint all of it.
void setTextRepainting(QLabel& label, const QString& text, std::optional<QRectF> part) {
    const bool partial = part && label.updatesEnabled() && label.isVisible();
    if (partial)
        label.setAttribute(Qt::WA_UpdatesDisabled, true);
    label.setText(text);
    if (!partial)
        return;
    label.setAttribute(Qt::WA_UpdatesDisabled, false);
    // Glyphs may reach past their advances, by far less than a line's height.
    const int reach = label.fontMetrics().height();
    const QRect changed = part->toAlignedRect();
    label.update(QRect(changed.left() - reach, 0, changed.width() + 2 * reach, label.height()) &
                 label.rect());
}

} // namespace

WrappingLabel::WrappingLabel(QWidget* parent) : WrappingLabel(QString(), parent) {}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Keeps the height-for-width flag in the size policy, which QLabel resets from its word-wrap setting.
    setWordWrap(true);
    setText(text);
}

QMargins WrappingLabel::textMargins() const {
    const int inner = margin();
    return contentsMargins() + QMargins(inner, inner, inner, inner);
}

namespace {

// Measures the text laid out in `width` pixels. QTextLayout shapes its text again for every layout, so
// measurements are kept (Measured) rather than a layout.
qreal measure(const QLabel& label, int width, qreal* widest) {
    QTextLayout layout(laidOutText(label.text()), label.font());
    layout.setTextOption(wrappingOption(label));
    return layOutLines(layout, qMax(1, width), true, widest);
}

// Texts of one length that differ only in ASCII digits: the same characters from the same fonts with the
// same break opportunities, so only the digits' advances and kerning could make them wrap apart.
bool differOnlyInDigits(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(digit(a[i]) && digit(b[i])))
            return false;
    }
    return true;
}

} // namespace

int WrappingLabel::textHeight(int width, qreal* widest) const {
    const qreal height = measure(*this, width, widest);
    return qMax(int(std::ceil(height)), fontMetrics().lineSpacing());
}

qreal WrappingLabel::layOutAt(int width) const {
    const QTextOption option = wrappingOption(*this);
    if (!shaped || shapedText != text() || shapedFont != font() ||
        shaped->textOption().alignment() != option.alignment() ||
        shaped->textOption().textDirection() != option.textDirection()) {
        shapedText = text();
        shapedFont = font();
        shapedWidth = -1;
        // The one line measured for this text already holds its glyphs: while it fits, it is drawn as it
        // is, where a layout of its own would shape the text once more.
        const bool fromLeft = (option.alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft &&
                              option.textDirection() == Qt::LeftToRight;
        if (fromLeft && spare && spareText == text() && spareFont == font() && spare->lineCount() == 1 &&
            spare->lineAt(0).naturalTextWidth() <= qMax(1, width)) {
            shaped = std::move(spare);
            shapedWidth = width;
            shapedHeight = shaped->lineAt(0).height();
        } else {
            shaped = std::make_unique<QTextLayout>(laidOutText(shapedText), shapedFont);
            shaped->setTextOption(option);
            // Keeps the glyphs from the layout to the drawing, so a repaint of the same text lays out
            // nothing.
            shaped->setCacheEnabled(true);
        }
    }
    if (shapedWidth != width) {
        shapedHeight = layOutLines(*shaped, qMax(1, width), true, nullptr);
        shapedWidth = width;
    }
    return shapedHeight;
}

void WrappingLabel::changeEvent(QEvent* event) {
    // A new style or screen may measure the same font differently.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::ApplicationFontChange) {
        shaped.reset();
        spare.reset();
        measured = Measured{};
    }
    QLabel::changeEvent(event);
}

bool WrappingLabel::liesLikeMeasured(const QString& next) const {
    if (measured.font != font() || !differOnlyInDigits(measured.text, next))
        return false;
    const auto offsetsOf = [this](const QString& text) {
        QTextLine line;
        std::unique_ptr<QTextLayout> layout =
            oneLine(laidOutText(text), font(), wrappingOption(*this), &line);
        Offsets offsets;
        if (!line.isValid())
            return offsets;
        offsets.ascent = line.ascent();
        offsets.descent = line.descent();
        offsets.leading = line.leading();
        // Where each glyph starts, run by run, and where the last one ends: with the characters alike
        // but for digits, equal positions mean equal advances for every character.
        for (const QGlyphRun& run : line.glyphRuns()) {
            offsets.positions.append(-1);
            offsets.positions.append(qreal(run.rawFont().pixelSize()));
            for (const QPointF& position : run.positions())
                offsets.positions.append(position.x());
        }
        offsets.positions.append(line.naturalTextWidth());
        spare = std::move(layout);
        spareText = text;
        spareFont = font();
        return offsets;
    };
    if (!measured.offsets)
        measured.offsets = offsetsOf(measured.text);
    Offsets offsets = offsetsOf(next);
    if (offsets != *measured.offsets)
        return false;
    measured.text = next;
    measured.offsets = std::move(offsets);
    return true;
}

void WrappingLabel::follow() const {
    if (measured.text == text() && measured.font == font())
        return;
    if (liesLikeMeasured(text()))
        return;
    measured = Measured{text(), font(), {}, std::nullopt, std::nullopt};
}

void WrappingLabel::showText(const QString& next) {
    if (next == text())
        return;
    auto* column = parentWidget() ? dynamic_cast<LabelColumn*>(parentWidget()->layout()) : nullptr;
    bool steady = false;
    if (column) {
        follow();
        steady = !measured.heights.isEmpty() && measured.widest && liesLikeMeasured(next);
    }
    // Digits that take the same room leave every other glyph where it is, so only they are repainted.
    std::optional<QRectF> part;
    const QRect area = rect().marginsRemoved(textMargins());
    if (steady && shaped && shapedText == text() && shapedFont == font() && shapedWidth == area.width()) {
        part = changedPart(*shaped, laidOutText(text()), laidOutText(next), false);
        if (part)
            part->translate(textOrigin(area, shapedHeight));
    }
    if (steady)
        column->steady = true;
    setTextRepainting(*this, next, part);
    if (steady)
        column->steady = false;
}

qreal WrappingLabel::widestLine() const {
    follow();
    if (!measured.widest) {
        qreal widest = 0;
        measure(*this, QWIDGETSIZE_MAX, &widest);
        measured.widest = widest;
    }
    return *measured.widest;
}

QSize WrappingLabel::sizeHint() const {
    const QMargins margins = textMargins();
    const int width = qMin(int(std::ceil(widestLine())), preferredWidth(fontMetrics()));
    return QSize(width + margins.left() + margins.right(),
                 heightForWidth(width + margins.left() + margins.right()));
}

QSize WrappingLabel::minimumSizeHint() const {
    const QMargins margins = textMargins();
    const int width = qMin(int(std::ceil(widestLine())), smallestWidth(fontMetrics()));
    return QSize(width + margins.left() + margins.right(),
                 fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

bool WrappingLabel::hasHeightForWidth() const {
    return true;
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins margins = textMargins();
    const int inner = width - margins.left() - margins.right();
    follow();
    const auto known = std::find_if(measured.heights.cbegin(), measured.heights.cend(),
                                    [inner](const QPair<int, int>& entry) { return entry.first == inner; });
    int height = 0;
    if (known != measured.heights.cend()) {
        height = known->second;
    } else {
        height = textHeight(inner);
        measured.heights.prepend({inner, height});
        if (measured.heights.size() > 8)
            measured.heights.removeLast();
    }
    return height + margins.top() + margins.bottom();
}

QPointF WrappingLabel::textOrigin(const QRect& area, qreal height) const {
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += qMax<qreal>(0, (area.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += qMax<qreal>(0, area.height() - height);
    return QPointF(area.left(), top);
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = rect().marginsRemoved(textMargins());
    const qreal height = layOutAt(area.width());
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    painter.setPen(palette().color(group, foregroundRole()));
    painter.setClipRect(area);
    drawLayout(painter, *shaped, textOrigin(area, height), event->rect(), *this);
}

SelectableLabel::SelectableLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void SelectableLabel::setOutsideText(const QString& text) {
    if (text == original)
        return;
    original = text;
    const QString shown = withBreakOpportunities(text);
    // A screen reader hears the text itself, without the inserted characters.
    setAccessibleName(shown == text ? QString() : text);
    if (shown == this->text())
        return;
    auto* column = parentWidget() ? dynamic_cast<LabelColumn*>(parentWidget()->layout()) : nullptr;
    const bool steady = column && liesLikeMeasured(shown);
    // A text that lies like the drawn one moves no glyph outside the words that changed.
    std::optional<QRectF> part;
    const QRect area = documentArea();
    if (steady && drawsItself() && laysOutLikeOneBlock(shown) && drawnFollows(documentOption()) &&
        drawnWidth == area.width()) {
        part = changedPart(*drawn, this->text(), shown, true);
        if (part)
            part->translate(drawnPlace(area).topLeft());
    }
    if (steady)
        column->steady = true;
    setTextRepainting(*this, shown, part);
    if (steady)
        column->steady = false;
    // When it next paints or measures, QLabel hands its document the new text, the wrapping, the frame and
    // the width one after another, and a document with a page size lays itself out anew after each of them.
    // Without one it waits for the width, the last step, and lays out once.
    if (QTextDocument* document = textDocument())
        document->setPageSize(QSizeF(0, 0));
}

QTextDocument* SelectableLabel::textDocument() {
    auto* document = findChild<QTextDocument*>();
    if (document && document != shapedDocument) {
        shapedDocument = document;
        // A text layout forgets its shaped glyphs after every layout and every drawing unless told to keep
        // them, so each paint of a new text would shape it twice. New text comes in new blocks.
        connect(document, &QTextDocument::contentsChange, this, [document] {
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                block.layout()->setCacheEnabled(true);
        });
    }
    return document;
}

QString SelectableLabel::selectedOutsideText() const {
    const QString selected = selectedText();
    return text() == original ? selected : withoutBreakOpportunities(selected);
}

SelectableLabel::Shape SelectableLabel::currentShape() const {
    return Shape{text(),      font(),     contentsMargins(), margin(),    indent(),
                 alignment(), wordWrap(), minimumSize(),     sizePolicy()};
}

void SelectableLabel::follow() const {
    Shape shape = currentShape();
    if (shape == measuredShape)
        return;
    const bool onlyText = [&] {
        Shape sameText = shape;
        sameText.text = measuredShape.text;
        return sameText == measuredShape;
    }();
    std::optional<Geometry> geometry = geometryOf(shape.text, shape.font);
    const bool alike = onlyText && geometry && measuredGeometry && *geometry == *measuredGeometry;
    measuredShape = std::move(shape);
    measuredGeometry = std::move(geometry);
    if (alike)
        return;
    hints.reset();
    heights.clear();
}

bool SelectableLabel::liesLikeMeasured(const QString& next) {
    if (!hints || !measuredGeometry || currentShape() != measuredShape)
        return false;
    // Measured as the document lays it out where that leaves the offsets alike, so that the painting can
    // take over the line instead of shaping the text once more.
    const Qt::Alignment horizontal = QStyle::visualAlignment(Qt::LeftToRight, alignment()) &
                                     (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    const bool fromLeft = horizontal == Qt::AlignLeft;
    std::unique_ptr<QTextLayout> laidOut;
    std::optional<Geometry> geometry = geometryOf(next, measuredShape.font, fromLeft ? &laidOut : nullptr,
                                                  fromLeft ? documentOption() : QTextOption());
    if (!geometry || *geometry != *measuredGeometry)
        return false;
    measuredShape.text = next;
    measuredGeometry = std::move(geometry);
    spareDrawn = std::move(laidOut);
    spareDrawnText = next;
    spareDrawnFont = measuredShape.font;
    return true;
}

void LabelColumn::invalidate() {
    if (!steady)
        QVBoxLayout::invalidate();
}

QSize SelectableLabel::sizeHint() const {
    follow();
    if (!hints)
        hints = Hints{QLabel::sizeHint(), QLabel::minimumSizeHint()};
    return hints->preferred;
}

QSize SelectableLabel::minimumSizeHint() const {
    follow();
    if (!hints)
        hints = Hints{QLabel::sizeHint(), QLabel::minimumSizeHint()};
    return hints->smallest;
}

int SelectableLabel::heightForWidth(int width) const {
    follow();
    for (const auto& [known, height] : std::as_const(heights)) {
        if (known == width)
            return height;
    }
    const int height = QLabel::heightForWidth(width);
    heights.prepend({width, height});
    if (heights.size() > 8)
        heights.removeLast();
    return height;
}

std::optional<SelectableLabel::Geometry> SelectableLabel::geometryOf(const QString& text, const QFont& font,
                                                                     std::unique_ptr<QTextLayout>* laidOut,
                                                                     const QTextOption& option) {
    // Latin letters, digits and punctuation only: left to right, one font, nothing reordered, so the widths
    // of the words and spaces between the places where the line may break say everything about how the
    // text wraps.
    for (const QChar c : text) {
        if (c.unicode() >= 0x0250 || c.category() == QChar::Other_Control || c == zeroWidthSpace)
            return std::nullopt;
    }
    Geometry geometry;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary())
        geometry.breaks.append(at);
    geometry.spaces.reserve(text.size());
    for (const QChar c : text)
        geometry.spaces.append(c.isSpace() ? ' ' : 'x');

    QTextLine line;
    std::unique_ptr<QTextLayout> layout = oneLine(text, font, option, &line);
    if (laidOut)
        *laidOut = std::move(layout);
    if (!line.isValid())
        return geometry;
    geometry.ascent = line.ascent();
    geometry.descent = line.descent();
    geometry.leading = line.leading();
    // Where the line may break and where a run of spaces begins or ends.
    qsizetype nextBreak = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool breaks = nextBreak < geometry.breaks.size() && geometry.breaks[nextBreak] == at;
        if (breaks)
            ++nextBreak;
        const bool edge = at == 0 || at == text.size() || geometry.spaces[at] != geometry.spaces[at - 1];
        if (breaks || edge)
            geometry.offsets.append(line.cursorToX(int(at)));
    }
    return geometry;
}

void SelectableLabel::changeEvent(QEvent* event) {
    // A new style or font measures differently whatever the text; QLabel forgets its own sizes then too.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::ApplicationFontChange) {
        measuredShape = Shape{};
        measuredGeometry.reset();
        hints.reset();
        heights.clear();
        drawnValid = false;
        spareDrawn.reset();
    }
    QLabel::changeEvent(event);
}

QRect SelectableLabel::documentArea() const {
    // Where QLabel puts its document: the contents less the margin and the indent.
    QRect area = contentsRect();
    const int inner = margin();
    area.adjust(inner, inner, -inner, -inner);
    const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    int shift = indent();
    if (shift < 0 && frameWidth())
        shift = fontMetrics().horizontalAdvance(u'x') / 2 - inner;
    if (shift > 0) {
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + shift);
        else if (align & Qt::AlignRight)
            area.setRight(area.right() - shift);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + shift);
        else if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - shift);
    }
    return area;
}

QTextOption SelectableLabel::documentOption() const {
    // The document's own settings: its default option with the label's alignment and wrapping, and the
    // text's direction.
    QTextOption option{Qt::Alignment(alignment())};
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    return option;
}

bool SelectableLabel::drawnFollows(const QTextOption& option) const {
    return drawnValid && drawnText == text() && drawnFont == font() &&
           drawnOption.alignment() == option.alignment() && drawnOption.wrapMode() == option.wrapMode();
}

QRect SelectableLabel::drawnPlace(const QRect& area) const {
    qreal top = 0;
    if (alignment() & Qt::AlignVCenter)
        top = qMax((area.height() - drawnHeight) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom)
        top = qMax(area.height() - drawnHeight, qreal(0));
    return QRectF(area.x(), area.y() + top, area.width(), area.height()).toAlignedRect();
}

bool SelectableLabel::drawsItself() const {
    // A selection or the cursor of keyboard selection is the text control's to draw.
    return !hasFocus() && !hasSelectedText() && laysOutLikeOneBlock(text());
}

void SelectableLabel::paintEvent(QPaintEvent* event) {
    if (!drawsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);

    const QRect area = documentArea();
    const QTextOption option = documentOption();
    if (!drawnFollows(option)) {
        drawnValid = true;
        drawnText = text();
        drawnFont = font();
        drawnOption = option;
        drawnWidth = -1;
        // The line measured for a steady text already holds its glyphs: while it fits, it is drawn as it is.
        if (spareDrawn && spareDrawnText == drawnText && spareDrawnFont == drawnFont &&
            spareDrawn->textOption().alignment() == option.alignment() &&
            spareDrawn->textOption().wrapMode() == option.wrapMode() && spareDrawn->lineCount() == 1 &&
            spareDrawn->lineAt(0).naturalTextWidth() <= area.width()) {
            drawn = std::move(spareDrawn);
            drawnWidth = area.width();
            drawnHeight = drawn->lineAt(0).height();
        } else {
            drawn = std::make_unique<QTextLayout>(drawnText, drawnFont);
            drawn->setTextOption(option);
            drawn->setCacheEnabled(true);
        }
    }
    if (drawnWidth != area.width()) {
        // Lines that include their leading, as the document lays them out.
        drawnHeight = layOutLines(*drawn, area.width(), true, nullptr);
        drawnWidth = area.width();
    }

    const QRect placed = drawnPlace(area);
    const QPalette& colours = palette();
    painter.setPen(isEnabled() && foregroundRole() != QPalette::Text ? colours.color(foregroundRole())
                                                                     : colours.color(QPalette::Text));
    painter.translate(placed.topLeft());
    painter.setClipRect(QRectF(0, 0, placed.width(), placed.height()));
    drawLayout(painter, *drawn, QPointF(0, 0), event->rect().translated(-placed.topLeft()), *this);
}

void SelectableLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedOutsideText());
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

QString withBreakOpportunities(const QString& text, int longest) {
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        if (text[start].isSpace()) {
            out += text[start++];
            continue;
        }
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString word = text.mid(start, end - start);
        start = end;
        // Characters as the reader sees them: a break never separates a base from its marks or a pair.
        QList<qsizetype> bounds{0};
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary())
            bounds.append(at);
        if (bounds.size() - 1 <= longest) {
            out += word;
            continue;
        }
        for (qsizetype i = 1; i < bounds.size(); ++i) {
            if (i > 1)
                out += zeroWidthSpace;
            out += QStringView(word).mid(bounds[i - 1], bounds[i] - bounds[i - 1]);
        }
    }
    return out;
}

QString withoutBreakOpportunities(const QString& text) {
    QString out = text;
    out.remove(zeroWidthSpace);
    return out;
}
