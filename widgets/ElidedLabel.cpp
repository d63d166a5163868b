#include "ElidedLabel.h"

#include "WrappingLabel.h"

#include <QPainter>
#include <QStyle>

namespace {

// Line breaks and tabs would make a second line or a gap; the one line shows them as spaces.
QString oneLine(const QString& text) {
    QString line = text;
    for (QChar& character : line) {
        if (character == u'\n' || character == u'\r' || character == u'\t' ||
            character == QChar::LineSeparator || character == QChar::ParagraphSeparator)
            character = u' ';
    }
    return line;
}

} // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == this->text())
        return;
    setText(text);
    setAccessibleDescription(text);
    updateToolTip();
    update();
}

QString ElidedLabel::shownText() const {
    const QRect area = contentsRect();
    return fontMetrics().elidedText(oneLine(text()), Qt::ElideRight, area.width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    const int wanted = std::min(metrics.horizontalAdvance(oneLine(text())), 20 * metrics.averageCharWidth());
    return {wanted + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return {3 * metrics.averageCharWidth() + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment() | Qt::TextSingleLine), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip() {
    // A tooltip decides by itself whether its text is markup, so the text goes in escaped, as rich text that
    // wraps, with break opportunities inside words too long for a line.
    setToolTip(isElided() ? QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                                .arg(withBreakOpportunities(text()).toHtmlEscaped())
                          : QString());
}
