#include "AlertDialog.h"

#include "WrappingLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QStyle::StandardPixmap iconOf(AlertDescription::Style style) {
    switch (style) {
    case AlertDescription::Style::warning:
        return QStyle::SP_MessageBoxWarning;
    case AlertDescription::Style::critical:
        return QStyle::SP_MessageBoxCritical;
    case AlertDescription::Style::informational:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

} // namespace

AlertDialog::AlertDialog(const AlertDescription& description, QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(description.message);
    if (parent)
        setPalette(parent->palette());

    auto* columns = new QHBoxLayout(this);
    columns->setSpacing(16);
    auto* icon = new QLabel;
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(style()->standardIcon(iconOf(description.style)).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    columns->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    columns->addLayout(texts, 1);
    // Messages and details carry script output and error texts: plain, and wrapped inside long words.
    auto* message = new WrappingLabel(description.message);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setObjectName(QStringLiteral("message"));
    texts->addWidget(message);
    if (!description.informativeText.isEmpty()) {
        auto* informative = new WrappingLabel(description.informativeText);
        informative->setObjectName(QStringLiteral("informativeText"));
        texts->addWidget(informative);
    }
    if (!description.accessoryText.isEmpty()) {
        accessoryBox = new QPlainTextEdit(description.accessoryText);
        accessoryBox->setReadOnly(true);
        accessoryBox->setFrameShape(QFrame::StyledPanel);
        accessoryBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        accessoryBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        accessoryBox->setFont(mono);
        accessoryBox->setFixedSize(430, 135);
        texts->addWidget(accessoryBox);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    texts->addLayout(row);
    for (int index = 0; index < description.buttons.size(); ++index) {
        const AlertButton& shown = description.buttons[index];
        auto* button = new QPushButton(shown.title);
        button->setAutoDefault(false);
        button->setDefault(shown.key == AlertButton::Key::returnKey);
        button->setProperty("destructive", shown.destructive);
        if (shown.destructive)
            button->setStyleSheet(QStringLiteral("color: #ff6b60;"));
        if (shown.key == AlertButton::Key::escapeKey)
            escapeIndex = index;
        connect(button, &QPushButton::clicked, this, [this, index] {
            answered = index;
            done(index);
        });
        row->addWidget(button);
        buttonList.append(button);
    }
}

void AlertDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // QDialog would reject on Escape even without a cancel button.
        if (escapeIndex >= 0)
            buttonList[escapeIndex]->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SheetPresenter::present(QWidget* window, const AlertDescription& description,
                             std::function<void(int)> answered) {
    auto* dialog = new AlertDialog(description, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)] {
        if (dialog->answer() >= 0)
            answered(dialog->answer());
    });
    dialog->open();
}
