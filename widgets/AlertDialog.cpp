/*
 * Turns an AlertDescription into a dialog and reports which button answered it. The constructor
 * makes one push button per description entry and knows each by its place in that list. A click, a
 * key press or a close ends in choose(), which stores the index before QDialog announces that it
 * has finished. SheetPresenter puts this behind a callback: it opens the dialog, returns, and
 * later hands back the accessory and then the answer.
 */
#include "AlertDialog.h"

#include "Colours.h"
#include "WrappingLabel.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The constructor asks for an icon only when the style is not plain. With no default case, a
// compiler can warn when a style is added but not handled here.
QStyle::StandardPixmap iconOf(AlertDescription::Style style) {
    switch (style) {
    case AlertDescription::Style::warning:
        return QStyle::SP_MessageBoxWarning;
    case AlertDescription::Style::critical:
        return QStyle::SP_MessageBoxCritical;
    case AlertDescription::Style::plain:
    case AlertDescription::Style::informational:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// The fixed size makes long details scroll instead of stretching the dialog, and wrapping at the
// box's width leaves only vertical scrolling. The box has no parent until the caller adds it to a
// layout.
QPlainTextEdit* detailsBox(const QString& text) {
    auto* box = new QPlainTextEdit(text);
    box->setReadOnly(true);
    box->setFrameShape(QFrame::StyledPanel);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    box->setFont(mono);
    box->setFixedSize(430, 135);
    return box;
}

} // namespace

// SheetPresenter passes answer() on unchanged, so the dialog and the presenter interface must use
// the same number for a close.
static_assert(AlertDialog::closed == closedAnswer);

AlertDialog::AlertDialog(const AlertDescription& description, QWidget* parent, QWidget* accessory)
    : QDialog(parent), returnIndex(description.returnButton), escapeIndex(description.escapeButton),
      escapeCloses(description.escapeCloses), callerWidget(accessory) {
    // An index without a button counts as no index: with two buttons, 2 and -1 are both dropped.
    // keyPressEvent() relies on this when it indexes buttonList unchecked.
    const auto inRange = [&description](std::optional<int>& index) {
        if (index && (*index < 0 || *index >= description.buttons.size()))
            index.reset();
    };
    inRange(returnIndex);
    inRange(escapeIndex);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(description.message);
    if (parent)
        setPalette(parent->palette());

    // Without an icon the texts take the whole width; with one they stand in a column beside it.
    const bool plain = description.style == AlertDescription::Style::plain;
    // Either branch leaves `texts` as the column that everything below is added to, whether it is
    // the dialog's own layout or nested beside the icon.
    QVBoxLayout* texts = nullptr;
    if (plain) {
        texts = new QVBoxLayout(this);
        texts->setContentsMargins(20, 18, 20, 16);
        texts->setSpacing(10);
    } else {
        auto* columns = new QHBoxLayout(this);
        columns->setSpacing(16);
        auto* icon = new QLabel;
        icon->setTextFormat(Qt::PlainText);
        icon->setPixmap(style()->standardIcon(iconOf(description.style)).pixmap(48, 48));
        icon->setAlignment(Qt::AlignTop);
        columns->addWidget(icon);
        texts = new QVBoxLayout;
        texts->setSpacing(8);
        columns->addLayout(texts, 1);
    }

    // Messages and details carry script output, server answers and error texts: plain, and wrapped inside
    // long words.
    auto* message = new WrappingLabel(description.message);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setObjectName(QStringLiteral("message"));
    texts->addWidget(message);
    if (!description.informativeText.isEmpty()) {
        auto* informative = new WrappingLabel(description.informativeText);
        informative->setObjectName(QStringLiteral("informativeText"));
        if (plain)
            informative->setMinimumWidth(360);
        texts->addWidget(informative);
    }
    if (!description.accessoryText.isEmpty()) {
        accessoryBox = detailsBox(description.accessoryText);
        texts->addWidget(accessoryBox);
    }
    if (accessory)
        texts->addWidget(accessory);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    texts->addLayout(row);
    for (int index = 0; index < description.buttons.size(); ++index) {
        const AlertButton& shown = description.buttons[index];
        auto* button = new QPushButton(shown.title);
        // Push buttons in a QDialog are auto-default, so the focused one would take over as
        // default; the mark has to stay on returnIndex.
        button->setAutoDefault(false);
        // An empty returnIndex equals no int, so then no button is marked as default.
        button->setDefault(returnIndex == index);
        button->setProperty("destructive", shown.destructive);
        if (shown.destructive)
            button->setStyleSheet(QStringLiteral("color: %1;").arg(Colours::destructive().name()));
        connect(button, &QPushButton::clicked, this, [this, index] { choose(index); });
        row->addWidget(button);
        buttonList.append(button);
    }
    // The dialog is not visible yet; Qt remembers the focus widget and applies it once the window
    // is active.
    if (accessory)
        accessory->setFocus();
}

// While it is a child of the dialog, the accessory would be deleted with it. The QPointer is null
// if the caller has already deleted the widget.
void AlertDialog::releaseAccessory() {
    if (callerWidget)
        callerWidget->setParent(nullptr);
}

// The answer is stored first because done() emits finished(), whose handler in present() reads
// answer(). Indexes 0 and 1 equal QDialog::Rejected and QDialog::Accepted, so accepted() and
// rejected() say nothing about what a button means; read answer() instead.
void AlertDialog::choose(int index) {
    answered = index;
    done(index);
}

// Answers without clicking the button: with escape button 1 the answer is 1, with none it is -1.
void AlertDialog::reject() {
    choose(escapeIndex.value_or(closed));
}

// Keys go through click(), so they take the same path as the mouse and a disabled button does not
// answer. Return and Escape are accepted even when they do nothing, which keeps QDialog's own
// handling of them out.
void AlertDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (returnIndex)
            buttonList[*returnIndex]->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        if (escapeIndex)
            buttonList[*escapeIndex]->click();
        else if (escapeCloses)
            reject();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void SheetPresenter::present(QWidget* window, const AlertDescription& description,
                             std::function<void(int)> answered) {
    auto* dialog = new AlertDialog(description, window, description.accessory);
    // Nobody else owns the dialog: it deletes itself once finished, so the pointer must not be
    // kept beyond the answer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(modality);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)] {
        // The accessory goes back to its caller before the dialog is deleted, and before the answer, after
        // which the caller reads it.
        dialog->releaseAccessory();
        answered(dialog->answer());
    });
    // Nobody is left to press a button once the program's event loop has ended: that is a close.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, dialog, &QDialog::reject);
    // Returns at once. The description may be gone by the time the answer comes, so the handler
    // above captures only the dialog and the callback.
    dialog->open();
}
