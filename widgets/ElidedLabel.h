#pragma once

#include <QLabel>

// A one-line label for outside text that may be of any length (a device's name): what does not fit ends in
// "…", and the whole text stays in the tooltip and the accessible description. It never asks for more
// width than a few characters, so a long text cannot widen its section or push the lines below it down.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The text as it is drawn at the label's width now.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};
