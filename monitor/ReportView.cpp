/*
 * Shows a long report as read-only, selectable text and lays out lines just when they are needed.
 * splitReport finds the line starts and the greatest width, and setReport takes the result over,
 * drops cached layouts and resets caret and scroll ranges. Caret and anchor are offsets into the
 * whole text; lineOf and lineStart turn them into lines, and layoutOf turns a line into pixel
 * positions. Keys, mouse and assistive tools change them through placeCaret or setSelection, and
 * both end in selectionMoved, which repaints and notifies. The vertical scroll bar counts lines,
 * the horizontal one pixels.
 */
#include "ReportView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Control characters and line separators in outside texts would break a row or draw nothing; they show as
// one replacement character each, so offsets stay those of the text.
constexpr bool isShownReplaced(char32_t c) {
    // Tab lies in the first range, so it takes one character's width and no tab stops need to be
    // reckoned with.
    return c < 0x20 || c == 0x7f || c == 0x2028 || c == 0x2029;
}

// Works on its own copy, one code unit for one, so a column in the drawn line is the same column
// in the report.
QString shownText(QString text) {
    for (QChar& c : text) {
        if (isShownReplaced(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// Applies the same replacement as shownText, so that the measured width is that of the character
// drawn. Codes from 0x10000 up need two code units and are measured as a string.
qreal advanceOf(const QFontMetricsF& metrics, char32_t code) {
    if (isShownReplaced(code))
        code = QChar::ReplacementCharacter;
    if (code < 0x10000)
        return metrics.horizontalAdvance(QChar(char16_t(code)));
    return metrics.horizontalAdvance(QString::fromUcs4(&code, 1));
}

// Ties a platform key binding to a caret movement. `move` is the number of a ReportView::Move
// enumerator; `select` tells whether the anchor stays, so that the selection grows.
struct KeyMove {
    QKeySequence::StandardKey key;
    int move;
    bool select;
};

// Presents the view to assistive tools as a read-only text with at most one selection. It stores
// nothing itself; each answer is read from the view when asked.
class ReportViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReportViewAccessible(ReportView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed because the text interface is the second base class and sits at
        // another address than the object; through void* that shift would be lost.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return view()->toPlainText();
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override {
        // The sole selection has index 0; another index, or no selection, gives the empty range 0
        // to 0.
        const bool any = index == 0 && view()->hasSelection();
        *start = any ? int(view()->selectionStart()) : 0;
        *end = any ? int(view()->selectionEnd()) : 0;
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { view()->setSelection(start, end); }
    void removeSelection(int index) override {
        if (index == 0)
            view()->setSelection(view()->position(), view()->position());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            view()->setSelection(start, end);
    }
    int cursorPosition() const override { return int(view()->position()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int start, int end) const override {
        const QString& all = view()->toPlainText();
        // The end is clamped to no less than the start, so the length cannot be negative: a
        // request from 10 to 5 gives an empty string.
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(view()->toPlainText().size()); }
    QRect characterRect(int offset) const override {
        const QRect local = view()->characterRect(offset).toAlignedRect();
        return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        // offsetAt picks the nearest line even for points outside, so the outside has to be ruled
        // out here first.
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return int(view()->offsetAt(local));
    }
    void scrollToSubstring(int start, int end) override {
        // The end is scrolled to first and the start second, so the start is the part in view when
        // the range does not fit.
        view()->ensureVisible(end);
        view()->ensureVisible(start);
    }
    QString attributes(int offset, int* start, int* end) const override {
        // One font and colour throughout: no attributes that differ along the text.
        const bool inside = offset >= 0 && offset <= characterCount();
        *start = inside ? 0 : -1;
        *end = inside ? characterCount() : -1;
        return QString();
    }

private:
    // The cast holds because reportViewAccessible creates this object for ReportView widgets
    // alone.
    ReportView* view() const { return static_cast<ReportView*>(widget()); }
};

QAccessibleInterface* reportViewAccessible(const QString& className, QObject* object) {
    // Qt asks with class names from the object's inheritance chain; returning null for other names
    // leaves those objects to other factories.
    if (className == QLatin1String("ReportView") && object && object->isWidgetType())
        return new ReportViewAccessible(static_cast<ReportView*>(object));
    return nullptr;
}

void notifyAccessibility(QAccessibleEvent& event) {
    // With no assistive tool active the update is skipped, which matters while the caret is being
    // dragged.
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(&event);
}

} // namespace

// Uses nothing but its arguments, no widget state. The font is stored with the result because the
// widths hold for that font alone; setReport compares it before using them.
ReportLines splitReport(QString text, const QFont& font) {
    ReportLines result;
    result.font = font;
    // A guess of about 100 characters a line; if the lines are shorter, the list simply grows.
    result.starts.reserve(text.size() / 100 + 1);
    const QFontMetricsF metrics(font);
    std::array<qreal, 128> ascii{};
    for (char32_t c = 0; c < ascii.size(); ++c)
        ascii[c] = advanceOf(metrics, c);
    // In a fixed-pitch font a line of printable ASCII is as wide as its length says, which spares the
    // character-by-character sum on nearly every line of a report.
    const qreal pitch = ascii[u' '];
    // Covers 0x20 to 0x7e, the printable range. The widths must be exactly equal, since even a
    // small difference would add up over a long line.
    const bool fixedPitch = std::all_of(ascii.begin() + 0x20, ascii.begin() + 0x7f,
                                        [pitch](qreal advance) { return advance == pitch; });
    QHash<char32_t, qreal> others;
    // Adds up single advances without shaping or kerning. That is enough for the scroll range,
    // which is what the width serves; caret and selection positions come from QTextLayout.
    const auto measure = [&](QStringView line) {
        const char16_t* data = line.utf16();
        const qsizetype size = line.size();
        qsizetype printable = 0;
        // One unsigned comparison tests both ends of the range: "A" (0x41) gives 0x21, below 0x5f,
        // while a tab (0x09) wraps round to 0xffe9 and is not counted.
        for (qsizetype i = 0; i < size; ++i)
            printable += char16_t(data[i] - 0x20) < char16_t(0x7f - 0x20) ? 1 : 0;
        if (fixedPitch && printable == size)
            return qreal(size) * pitch;
        // In a fixed-pitch font the printable characters are paid for here in one go, and the loop
        // below adds just the others. Otherwise the sum starts at 0 and the loop adds each
        // character.
        qreal width = fixedPitch ? qreal(printable) * pitch : 0;
        for (qsizetype i = 0; i < size; ++i) {
            if (fixedPitch) {
                const char16_t* const end = data + size;
                // Jumps to the next character not yet counted; stopping at a printable one would
                // count it twice.
                const char16_t* next = std::find_if(
                    data + i, end, [](char16_t c) { return char16_t(c - 0x20) >= char16_t(0x7f - 0x20); });
                if (next == end)
                    break;
                i = next - data;
            }
            const char16_t c = data[i];
            // In a fixed-pitch font just control characters get here, and their table entries
            // already hold the width of the replacement character.
            if (c < ascii.size()) {
                width += ascii[c];
                continue;
            }
            char32_t code = c;
            // A surrogate pair is measured as one character, and ++i steps over its second half. A
            // surrogate without its partner is measured alone.
            if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1]))
                code = QChar::surrogateToUcs4(c, data[++i]);
            // Widths outside ASCII are remembered for the whole report, so a repeated arrow or
            // accented letter is measured once.
            auto known = others.constFind(code);
            if (known == others.cend())
                known = others.insert(code, advanceOf(metrics, code));
            width += *known;
        }
        return width;
    };
    const QStringView all(text);
    qreal widest = 0;
    qsizetype start = 0;
    // Runs once more after the last line break, so an empty text still counts as one line and
    // "ab\n" gets an empty second one. For "ab\ncd" the start 3 is appended.
    for (;;) {
        const qsizetype end = all.indexOf(u'\n', start);
        widest = std::max(widest, measure(all.sliced(start, (end < 0 ? all.size() : end) - start)));
        if (end < 0)
            break;
        start = end + 1;
        result.starts.append(start);
    }
    result.widest = widest;
    // Moved at the very end, because `all` is a view into this string and is read until the loop
    // finishes.
    result.text = std::move(text);
    return result;
}

ReportView::ReportView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A static local runs its initialiser once, so the factory is installed a single time however
    // many views are created.
    static const bool accessible = (QAccessible::installFactory(reportViewAccessible), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    // The empty report gets the current font too, so that lines.font matches from the start.
    lines.font = font();
    updateScrollBars();
}

ReportView::~ReportView() = default;

void ReportView::setPlainText(const QString& text) {
    setReport(splitReport(text, font()));
}

void ReportView::setReport(ReportLines report) {
    // Widths measured with another font would give a wrong scroll range, so the text is split
    // again.
    if (report.font != font())
        report = splitReport(std::move(report.text), font());
    const QString before = lines.text;
    lines = std::move(report);
    // Layouts are stored by line number, and these numbers now stand for other texts.
    layouts.clear();
    ++textRevision;
    // As a new document would: the caret goes to the start, the reader's place is the caller's to keep.
    const qsizetype oldAnchor = std::exchange(selectionAnchor, 0);
    const qsizetype oldCaret = std::exchange(caret, 0);
    caretColumnX.reset();
    updateScrollBars();
    viewport()->update();
    emit textChanged();
    QAccessibleTextUpdateEvent update(this, 0, before, lines.text);
    notifyAccessibility(update);
    selectionMoved(oldAnchor, oldCaret);
}

QString ReportView::line(qsizetype index) const {
    return lines.text.mid(lineStart(index), lineLength(index));
}

void ReportView::setDocumentMargin(qreal pixels) {
    margin = pixels;
    updateScrollBars();
    viewport()->update();
}

int ReportView::lineHeight() const {
    // lineHeight is used as a divisor, so it must not be 0 even for an unusual font.
    return std::max(1, QFontMetrics(font()).height());
}

QString ReportView::selectedText() const {
    // Read from the report and not from the drawn lines, so a control character shown as a
    // replacement is copied unchanged.
    return lines.text.mid(selectionStart(), selectionEnd() - selectionStart());
}

// Takes both ends in either order, with the caret at `position`, and clamps them to the text. It
// does not scroll, unlike placeCaret.
void ReportView::setSelection(qsizetype anchor, qsizetype position) {
    const qsizetype size = lines.text.size();
    const qsizetype oldAnchor = std::exchange(selectionAnchor, std::clamp<qsizetype>(anchor, 0, size));
    const qsizetype oldCaret = std::exchange(caret, std::clamp<qsizetype>(position, 0, size));
    caretColumnX.reset();
    selectionMoved(oldAnchor, oldCaret);
}

void ReportView::setMenuTexts(const QString& copy, const QString& selectAll) {
    copyText = copy;
    selectAllText = selectAll;
}

void ReportView::copy() const {
    // With nothing selected the clipboard keeps what it holds.
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void ReportView::selectAll() {
    setSelection(0, lines.text.size());
    putSelectionOnX11();
}

qsizetype ReportView::lineOf(qsizetype offset) const {
    const auto after = std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), offset);
    return std::max<qsizetype>(0, (after - lines.starts.cbegin()) - 1);
}

qsizetype ReportView::lineLength(qsizetype index) const {
    const qsizetype end = index + 1 < lines.starts.size() ? lines.starts[index + 1] - 1 : lines.text.size();
    return end - lines.starts[index];
}

// Returns the cached layout of a line or builds it. A later call may throw out lines far from the
// visible part, so a caller must not hold the reference across a call for another line.
QTextLayout& ReportView::layoutOf(qsizetype index) const {
    if (const auto found = layouts.constFind(index); found != layouts.cend())
        return **found;
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype keep = visibleLines() + 2;
    if (layouts.size() > 4 * keep) {
        for (auto it = layouts.begin(); it != layouts.end();)
            it = (it.key() < first - keep || it.key() > first + 2 * keep) ? layouts.erase(it) : std::next(it);
    }
    auto layout = std::make_shared<QTextLayout>(shownText(line(index)), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    // One line is created for the whole text; the lineAt(0) calls elsewhere depend on it.
    QTextLine row = layout->createLine();
    if (row.isValid()) {
        // About 8.4 million pixels: far wider than a report line, yet within the fixed-point
        // numbers that Qt's text layout calculates with.
        row.setLineWidth(std::numeric_limits<int>::max() / 256.0);
        row.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return *layouts.insert(index, std::move(layout)).value();
}

qreal ReportView::lineTop(qsizetype index) const {
    return margin + qreal(index - verticalScrollBar()->value()) * lineHeight();
}

int ReportView::visibleLines() const {
    // Counts full lines: a height of 100 with margin 4 and line height 16 gives 92 / 16, so 5. It
    // is at least 1, so that paging still moves in a very low view.
    return std::max(1, int((viewport()->height() - 2 * margin) / lineHeight()));
}

// Has to run after each change of text, font, margin or size, since the ranges depend on all four.
void ReportView::updateScrollBars() {
    const int fullLines = visibleLines();
    verticalScrollBar()->setPageStep(fullLines);
    // The greatest value puts the last line at the bottom: 40 lines with 5 visible give 0 to 35.
    verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, lineCount() - fullLines)));
    const int width = viewport()->width();
    // One pixel more for the caret after the longest line.
    const int content = int(std::ceil(lines.widest + 2 * margin)) + 1;
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setRange(0, std::max(0, content - width));
}

QRectF ReportView::characterRect(qsizetype offset) const {
    offset = std::clamp<qsizetype>(offset, 0, lines.text.size());
    const qsizetype index = lineOf(offset);
    const int column = int(offset - lineStart(index));
    QTextLayout& layout = layoutOf(index);
    const QTextLine row = layout.lineAt(0);
    // Behind the last character of a line there is no next position, so an average character width
    // stands in. In right-to-left text the next position lies to the left, hence min and abs
    // below.
    const qreal left = row.cursorToX(column);
    const qreal right = column < lineLength(index) ? row.cursorToX(column + 1)
                                                   : left + QFontMetricsF(font()).averageCharWidth();
    const qreal origin = margin - horizontalScrollBar()->value();
    return QRectF(origin + std::min(left, right), lineTop(index), std::abs(right - left), lineHeight());
}

qsizetype ReportView::offsetAt(const QPoint& point) const {
    // floor rather than truncation, so a point just above the first line gives -1 and not 0.
    // During a drag this picks the line above the visible ones, and placeCaret then scrolls up to
    // it. The clamp keeps points beyond the text on its first or last line.
    const qsizetype index = std::clamp<qsizetype>(
        verticalScrollBar()->value() + qsizetype(std::floor((point.y() - margin) / lineHeight())), 0,
        lineCount() - 1);
    const qreal x = point.x() - (margin - horizontalScrollBar()->value());
    return lineStart(index) + layoutOf(index).lineAt(0).xToCursor(x);
}

void ReportView::ensureVisible(qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, lines.text.size());
    const qsizetype index = lineOf(offset);
    QScrollBar* vertical = verticalScrollBar();
    if (index < vertical->value())
        vertical->setValue(int(index));
    else if (index >= vertical->value() + visibleLines())
        vertical->setValue(int(index - visibleLines() + 1));
    QScrollBar* horizontal = horizontalScrollBar();
    // Asked for after the vertical scrolling, so layoutOf judges what to keep by the new position.
    // The x is measured from the start of the line, without the margin.
    const qreal x = layoutOf(index).lineAt(0).cursorToX(int(offset - lineStart(index)));
    const int room = int(viewport()->width() - 2 * margin);
    if (x < horizontal->value())
        horizontal->setValue(int(x));
    else if (x > horizontal->value() + room)
        horizontal->setValue(int(std::ceil(x)) - room);
}

// Works out the target offset and leaves the moving to placeCaret. A layout knows one line alone,
// so steps across a line break are handled here: from column 0 to start - 1, the end of the line
// above, and from the end of a line to the start of the next.
void ReportView::moveCaret(Move move, bool keepAnchor) {
    const qsizetype index = lineOf(caret);
    const qsizetype start = lineStart(index);
    const int column = int(caret - start);
    const qsizetype length = lineLength(index);
    qsizetype target = caret;
    bool vertical = false;
    // Without shift, left and right first collapse a selection onto its near end.
    if (!keepAnchor && hasSelection() && (move == Move::previousChar || move == Move::nextChar)) {
        placeCaret(move == Move::previousChar ? selectionStart() : selectionEnd(), false);
        caretColumnX.reset();
        return;
    }
    switch (move) {
    case Move::previousChar:
    case Move::previousWord:
        if (column > 0)
            target = start + layoutOf(index).previousCursorPosition(
                                 column, move == Move::previousWord ? QTextLayout::SkipWords
                                                                    : QTextLayout::SkipCharacters);
        else if (index > 0)
            target = start - 1;
        break;
    case Move::nextChar:
    case Move::nextWord:
        if (column < length)
            target = start + layoutOf(index).nextCursorPosition(column, move == Move::nextWord
                                                                            ? QTextLayout::SkipWords
                                                                            : QTextLayout::SkipCharacters);
        else if (index + 1 < lineCount())
            target = lineStart(index + 1);
        break;
    case Move::previousLine:
    case Move::nextLine:
    case Move::previousPage:
    case Move::nextPage: {
        const bool page = move == Move::previousPage || move == Move::nextPage;
        const bool up = move == Move::previousLine || move == Move::previousPage;
        const qsizetype step = page ? visibleLines() : 1;
        const qsizetype to = std::clamp<qsizetype>(up ? index - step : index + step, 0, lineCount() - 1);
        // The x kept from earlier vertical moves wins over the present one, so passing through a
        // short line does not lose the column.
        const qreal x = caretColumnX.value_or(layoutOf(index).lineAt(0).cursorToX(column));
        // The view scrolls by a page together with the caret, so the caret keeps its height in the
        // view where the range allows it.
        if (page)
            verticalScrollBar()->setValue(int(verticalScrollBar()->value() + (up ? -step : step)));
        if (to == index && !page)
            return;
        target = lineStart(to) + layoutOf(to).lineAt(0).xToCursor(x);
        caretColumnX = x;
        vertical = true;
        break;
    }
    case Move::startOfLine:
        target = start;
        break;
    case Move::endOfLine:
        target = start + length;
        break;
    case Move::startOfDocument:
        target = 0;
        break;
    case Move::endOfDocument:
        target = lines.text.size();
        break;
    case Move::none:
        return;
    }
    // placeCaret clears the kept x, so it is saved before and put back after vertical moves.
    const std::optional<qreal> keptX = caretColumnX;
    placeCaret(target, keepAnchor);
    caretColumnX = vertical ? keptX : std::nullopt;
}

// The way for key and mouse input: unlike setSelection it scrolls the caret into view, and with
// keepAnchor it stretches the selection from where it began.
void ReportView::placeCaret(qsizetype position, bool keepAnchor) {
    const qsizetype oldAnchor = selectionAnchor;
    const qsizetype oldCaret = caret;
    caret = std::clamp<qsizetype>(position, 0, lines.text.size());
    if (!keepAnchor)
        selectionAnchor = caret;
    caretColumnX.reset();
    ensureVisible(caret);
    selectionMoved(oldAnchor, oldCaret);
}

// Called after the members have changed, with their former values. selectionChanged is also sent
// for a caret that moves without a selection.
void ReportView::selectionMoved(qsizetype oldAnchor, qsizetype oldCaret) {
    if (oldAnchor == selectionAnchor && oldCaret == caret)
        return;
    viewport()->update();
    emit selectionChanged();
    QAccessibleTextCursorEvent moved(this, int(caret));
    notifyAccessibility(moved);
    // Compares the ranges without regard to direction: going from 3–8 to 8–3 moves the caret but
    // selects the same text, so no selection event follows.
    if (std::minmax(oldAnchor, oldCaret) != std::minmax(selectionAnchor, caret)) {
        QAccessibleTextSelectionEvent selected(this, int(selectionStart()), int(selectionEnd()));
        notifyAccessibility(selected);
    }
}

// Fills the separate selection clipboard where the platform has one. It is called when the user
// has finished selecting, not from setSelection, so a selection set by other code leaves that
// clipboard alone.
void ReportView::putSelectionOnX11() const {
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

namespace {

// The numbers are cast to Move without a check, so they must equal its enumerator values. A change
// of that order would silently give the keys other movements.
const KeyMove keyMoves[] = {
    {QKeySequence::MoveToPreviousChar, 1, false},    {QKeySequence::SelectPreviousChar, 1, true},
    {QKeySequence::MoveToNextChar, 2, false},        {QKeySequence::SelectNextChar, 2, true},
    {QKeySequence::MoveToPreviousWord, 3, false},    {QKeySequence::SelectPreviousWord, 3, true},
    {QKeySequence::MoveToNextWord, 4, false},        {QKeySequence::SelectNextWord, 4, true},
    {QKeySequence::MoveToPreviousLine, 5, false},    {QKeySequence::SelectPreviousLine, 5, true},
    {QKeySequence::MoveToNextLine, 6, false},        {QKeySequence::SelectNextLine, 6, true},
    {QKeySequence::MoveToStartOfLine, 7, false},     {QKeySequence::SelectStartOfLine, 7, true},
    {QKeySequence::MoveToEndOfLine, 8, false},       {QKeySequence::SelectEndOfLine, 8, true},
    {QKeySequence::MoveToStartOfDocument, 9, false}, {QKeySequence::SelectStartOfDocument, 9, true},
    {QKeySequence::MoveToEndOfDocument, 10, false},  {QKeySequence::SelectEndOfDocument, 10, true},
    {QKeySequence::MoveToPreviousPage, 11, false},   {QKeySequence::SelectPreviousPage, 11, true},
    {QKeySequence::MoveToNextPage, 12, false},       {QKeySequence::SelectNextPage, 12, true},
};

// The pointer leads into the constant table and stays valid; null means the key moves no caret.
const KeyMove* keyMoveFor(const QKeyEvent* event) {
    for (const KeyMove& move : keyMoves) {
        if (event->matches(move.key))
            return &move;
    }
    return nullptr;
}

bool isOwnShortcut(const QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll) || keyMoveFor(event);
}

} // namespace

bool ReportView::event(QEvent* event) {
    // Copy, select all and the caret keys belong to the view while it has the focus, as in a text edit;
    // application-wide shortcuts on the same keys do not take them away.
    if (event->type() == QEvent::ShortcutOverride && isOwnShortcut(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as a normal key press, which
        // keyPressEvent then handles.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void ReportView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (const KeyMove* move = keyMoveFor(event)) {
        moveCaret(static_cast<Move>(move->move), move->select);
        // Moves without selecting leave the selection clipboard as it is; selectAll fills it on
        // its own.
        if (move->select)
            putSelectionOnX11();
    } else {
        // Other keys go to the base class, and the early return leaves its decision on accepting
        // the event untouched.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Starts at the first visible line and stops below the area to repaint, so the cost depends on the
// view and not on the length of the report. The partly visible line at the bottom is drawn too.
void ReportView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const QPalette& colours = palette();
    const int height = lineHeight();
    const qreal origin = margin - horizontalScrollBar()->value();
    const qsizetype from = selectionStart();
    const qsizetype to = selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));
    painter.setPen(colours.color(QPalette::Text));
    for (qsizetype index = verticalScrollBar()->value(); index < lineCount(); ++index) {
        const qreal top = lineTop(index);
        if (top > area.bottom())
            break;
        if (top + height < area.top())
            continue;
        QTextLayout& layout = layoutOf(index);
        const qsizetype start = lineStart(index);
        const qsizetype end = start + lineLength(index);
        QList<QTextLayout::FormatRange> ranges;
        if (from < to && from <= end && to > start) {
            const qsizetype first = std::max(from, start) - start;
            const qsizetype last = std::min(to, end) - start;
            if (last > first)
                ranges.append({int(first), int(last - first), selected});
            // A selected line break shows as a narrow block after the line, so empty lines show too.
            if (to > end) {
                const qreal after = origin + layout.lineAt(0).naturalTextWidth();
                painter.fillRect(QRectF(after, top, QFontMetricsF(font()).averageCharWidth() / 2, height),
                                 colours.brush(QPalette::Highlight));
            }
        }
        // The selection colours are passed in for this drawing alone, so a cached layout stays
        // usable when the selection changes.
        layout.draw(&painter, QPointF(origin, top), ranges);
        // The end of a line and the start of the next are different offsets, with the line break
        // between them, so the caret is drawn in one line only.
        if (hasFocus() && caret >= start && caret <= end)
            layout.drawCursor(&painter, QPointF(origin, top), int(caret - start), 1);
    }
}

void ReportView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Caret and anchor are offsets and stay as they are; widths and layouts belong to the old
        // font and are made anew.
        lines = splitReport(std::move(lines.text), font());
        layouts.clear();
        updateScrollBars();
        viewport()->update();
    }
}

void ReportView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype offset = offsetAt(event->position().toPoint());
    // A value of -1 means that no double click came just before. With a double click at 1000 ms
    // and an interval of 400 ms, a press at 1350 ms selects the line, without its break.
    if (doubleClickTime >= 0 &&
        qint64(event->timestamp()) - doubleClickTime < QApplication::doubleClickInterval()) {
        // A third click selects the whole line.
        doubleClickTime = -1;
        const qsizetype index = lineOf(offset);
        setSelection(lineStart(index), lineStart(index) + lineLength(index));
        putSelectionOnX11();
        return;
    }
    doubleClickTime = -1;
    // With shift held, the anchor stays and the click extends the selection.
    placeCaret(offset, event->modifiers() & Qt::ShiftModifier);
    selectingWithMouse = true;
}

void ReportView::mouseMoveEvent(QMouseEvent* event) {
    // offsetAt also accepts points above or below the view, and placeCaret scrolls there, so
    // dragging past the edge moves the text along.
    if (selectingWithMouse && (event->buttons() & Qt::LeftButton))
        placeCaret(offsetAt(event->position().toPoint()), true);
}

void ReportView::mouseReleaseEvent(QMouseEvent* event) {
    // The flag is set by a plain press and not by a double or triple click, which have already put
    // their selection on the clipboard themselves.
    if (event->button() == Qt::LeftButton && selectingWithMouse) {
        selectingWithMouse = false;
        putSelectionOnX11();
    }
}

void ReportView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype offset = offsetAt(event->position().toPoint());
    const qsizetype index = lineOf(offset);
    const QString text = line(index);
    const qsizetype column = offset - lineStart(index);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(column);
    qsizetype first = column;
    // If the click is not at the start of a word, the boundary before it is taken: in "foo bar"
    // column 5 goes back to 4, and the end found below is 7, which selects "bar".
    if (!(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        first = std::max<qsizetype>(0, words.toPreviousBoundary());
    // The backward search has moved the finder, so it is set back before looking for the end.
    words.setPosition(column);
    qsizetype last = words.toNextBoundary();
    // At the end of the line there is no further boundary and the finder gives -1; the end of the
    // line is used instead.
    if (last < 0)
        last = text.size();
    setSelection(lineStart(index) + first, lineStart(index) + last);
    putSelectionOnX11();
    // Moving the mouse with the button still down must not turn the word selection into a drag.
    selectingWithMouse = false;
    doubleClickTime = qint64(event->timestamp());
}

void ReportView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(copyText, this, &ReportView::copy);
    copyAction->setEnabled(hasSelection());
    QAction* selectAllAction = menu.addAction(selectAllText, this, &ReportView::selectAll);
    selectAllAction->setEnabled(!lines.text.isEmpty());
    // exec returns once the menu is closed, so the menu may live on the stack. The selection is
    // still there to copy, because a right click does not move the caret.
    menu.exec(event->globalPos());
}

void ReportView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only with the focus, so gaining it needs a repaint, and so does losing it
    // below.
    viewport()->update();
}

void ReportView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
