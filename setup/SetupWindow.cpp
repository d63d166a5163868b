/*
 * Builds the setup's window once in the constructor and afterwards only mirrors the SetupView
 * handed to render(). User actions leave as signals, and the window itself decides nothing about
 * the installation. render() may run as often as needed: it remembers the logo, licence and quit
 * title last shown, so that costly or disturbing updates happen only on a change. Closing is
 * decided by the mayClose callback, if one is set.
 */
#include "SetupWindow.h"

#include "AssistiveButtons.h"
#include "Colours.h"
#include "SetupFlow.h"
#include "Spinner.h"
#include "WrappingLabel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Takes the font by value, so the caller's family and style are kept and only the copy changes.
QFont sized(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Checkable alone would let both segments be on; the exclusive button group in the constructor
// keeps it to one. The button starts without a parent and gets one when its layout is attached to
// a widget.
QPushButton* segment(const QString& title) {
    auto* button = new QPushButton;
    clickOnAssistiveActions(button);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setFixedWidth(44);
    return button;
}

// Plain text is set explicitly because QLabel otherwise guesses, and would render text that looks
// like markup as rich text.
QLabel* fixedLabel(const QString& text = QString()) {
    auto* made = new QLabel(text);
    made->setTextFormat(Qt::PlainText);
    return made;
}

} // namespace

SetupWindow::SetupWindow(QWidget* parent) : QWidget(parent) {
    // Closing only hides the window; destroying it stays with its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setPalette(darkPalette());
    setAutoFillBackground(true);
    resize(772, 600);
    setMinimumSize(650, 475);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(13);
    column->setContentsMargins(24, 21, 24, 18);
    menuBar = new QMenuBar;
    menuBar->setObjectName(QStringLiteral("menuBar"));
    column->setMenuBar(menuBar);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    logo = fixedLabel();
    logo->setObjectName(QStringLiteral("logo"));
    // The same 54 by 54 box that render() scales the image to.
    logo->setFixedSize(54, 54);
    logo->setAlignment(Qt::AlignCenter);
    header->addWidget(logo, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = fixedLabel(QStringLiteral("Tolva Audio Lumaro Bridge"));
    title->setObjectName(QStringLiteral("title"));
    title->setFont(sized(font(), 24, QFont::DemiBold));
    QPalette accent = title->palette();
    accent.setColor(QPalette::WindowText, accentColour());
    title->setPalette(accent);
    // The versions come from the bundles' property lists.
    versionLabel = new WrappingLabel;
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setFont(sized(font(), 12, QFont::Medium));
    QPalette secondary = versionLabel->palette();
    secondary.setColor(QPalette::WindowText, Colours::setupSecondaryText());
    versionLabel->setPalette(secondary);
    titles->addWidget(title);
    titles->addWidget(versionLabel);
    header->addLayout(titles);
    header->addStretch(1);
    languageBox = new QWidget;
    languageBox->setObjectName(QStringLiteral("languageBox"));
    languageBox->setStyleSheet(Colours::languageSegmentsStyle());
    auto* segments = new QHBoxLayout(languageBox);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    languageControl = new QButtonGroup(this);
    languageControl->setExclusive(true);
    // The ids tie three places together: LanguageTexts::languageSegment selects a button by them,
    // and the idClicked handler below turns them back into a language.
    for (const auto& [id, label] : {std::pair{0, QStringLiteral("DE")}, std::pair{1, QStringLiteral("EN")}}) {
        QPushButton* button = segment(label);
        button->setObjectName(label);
        languageControl->addButton(button, id);
        segments->addWidget(button);
    }
    header->addWidget(languageBox, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setForegroundRole(QPalette::Mid);
    column->addWidget(separator);

    licenseTitle = fixedLabel();
    licenseTitle->setObjectName(QStringLiteral("licenseTitle"));
    licenseTitle->setFont(sized(font(), 16, QFont::DemiBold));
    column->addWidget(licenseTitle);

    eula = new QPlainTextEdit;
    eula->setObjectName(QStringLiteral("eula"));
    eula->setReadOnly(true);
    // Read-only, yet selectable by mouse and keyboard, so that the Copy and Select All menu
    // entries have something to act on.
    eula->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    eula->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    eula->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    eula->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    eula->setFont(sized(font(), 13, QFont::Normal));
    eula->setMinimumHeight(140);
    eula->setFrameShape(QFrame::StyledPanel);
    // The text inset: 13 points all round plus one more at the sides.
    eula->document()->setDocumentMargin(13);
    eula->setContentsMargins(1, 0, 1, 0);
    // The only item in the column with a stretch, so extra window height goes to the licence text.
    column->addWidget(eula, 1);

    auto* consent = new QHBoxLayout;
    consent->setSpacing(12);
    acceptance = new QCheckBox;
    acceptance->setObjectName(QStringLiteral("acceptance"));
    clickOnAssistiveActions(acceptance);
    noticesButton = new QPushButton;
    noticesButton->setObjectName(QStringLiteral("noticesButton"));
    noticesButton->setAutoDefault(false);
    consent->addWidget(acceptance);
    consent->addStretch(1);
    consent->addWidget(noticesButton);
    column->addLayout(consent);

    status = new WrappingLabel;
    status->setObjectName(QStringLiteral("status"));
    status->setFont(sized(font(), 12, QFont::Normal));
    status->setPalette(secondary);
    // Room for two lines and 2 pixels: a line spacing of 15 gives at most 32. A longer status
    // therefore cannot push the buttons down.
    status->setMaximumHeight(QFontMetrics(status->font()).lineSpacing() * 2 + 2);
    column->addWidget(status);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    progress = new Spinner;
    progress->setObjectName(QStringLiteral("progress"));
    cancelButton = new QPushButton;
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    installButton = new QPushButton;
    installButton->setObjectName(QStringLiteral("installButton"));
    installButton->setAutoDefault(false);
    // Qt presses a default button on Return only inside a QDialog. This window is a plain QWidget,
    // so the shortcuts further down do that work.
    installButton->setDefault(true);
    buttons->addWidget(progress);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(installButton);
    column->addLayout(buttons);

    // idClicked comes from clicks and not from setChecked, so render() can select a segment
    // without reporting a language choice.
    connect(languageControl, &QButtonGroup::idClicked, this,
            [this](int id) { emit languageChosen(id == 0 ? SetupLanguage::de : SetupLanguage::en); });
    // Unlike idClicked, toggled also fires when code changes the box, which is why render() blocks
    // its signals.
    connect(acceptance, &QCheckBox::toggled, this, &SetupWindow::acceptanceToggled);
    connect(noticesButton, &QPushButton::clicked, this, &SetupWindow::noticesClicked);
    connect(installButton, &QPushButton::clicked, this, &SetupWindow::installClicked);
    connect(cancelButton, &QPushButton::clicked, this, &SetupWindow::cancelClicked);

    // Escape and Return act on the two buttons from anywhere in the window, as key equivalents do.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Going through click() sends the key down the same path as the mouse, ending in
    // cancelClicked.
    connect(escape, &QShortcut::activated, this, [this] {
        if (cancelButton->isEnabled())
            cancelButton->click();
    });
    // Qt tells the main Return key from Enter on the keypad, so each needs its own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* confirm = new QShortcut(QKeySequence(key), this);
        connect(confirm, &QShortcut::activated, this, [this] {
            if (installButton->isEnabled())
                installButton->click();
        });
    }
}

// Brings all widgets in line with the view. It must not emit any of the user action signals, or a
// redraw would come back to the flow as a new request.
void SetupWindow::render(const SetupView& view) {
    const LanguageTexts& texts = view.texts;
    setWindowTitle(texts.windowTitle);
    // Loading and smooth scaling are repeated only when the path changes; a file replaced under
    // the same path is not read again.
    if (view.logo != shownLogo) {
        shownLogo = view.logo;
        // A missing or unreadable image gives a null pixmap, and the label is then cleared.
        // Otherwise the proportions are kept: 200 by 100 becomes 54 by 27.
        const QPixmap image(view.logo.value_or(QString()));
        logo->setPixmap(image.isNull() ? QPixmap()
                                       : image.scaled(54, 54, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    versionLabel->setText(texts.versionLabel);
    // An id without a button yields null and leaves the selection as it was. Checking one segment
    // unchecks the other through the group.
    if (QAbstractButton* segment = languageControl->button(texts.languageSegment))
        segment->setChecked(true);
    languageBox->setAccessibleName(texts.languageAccessibility);
    licenseTitle->setText(texts.licenseTitle);
    acceptance->setText(texts.acceptanceTitle);
    noticesButton->setText(texts.noticesTitle);
    // Shown from its beginning, and only when it changed: rendering again keeps the reader's place.
    if (view.licenseText != shownLicense || eula->toPlainText() != view.licenseText) {
        shownLicense = view.licenseText;
        eula->setPlainText(view.licenseText);
        eula->moveCursor(QTextCursor::Start);
        eula->verticalScrollBar()->setValue(0);
    }
    eula->setAccessibleName(texts.licenseTitle);
    // The quit title stands in for the language: the menus are rebuilt when it changes and keep
    // their actions on other renders.
    if (texts.quitTitle != shownQuitTitle) {
        shownQuitTitle = texts.quitTitle;
        rebuildMenu(view);
    }

    const ControlsView& controls = view.controls;
    {
        // Blocks toggled for the length of this scope, so setting the box here is not reported as
        // the user's consent.
        const QSignalBlocker quiet(acceptance);
        acceptance->setChecked(view.accepted);
    }
    // Disabling the container disables both language buttons inside it.
    languageBox->setEnabled(controls.languageEnabled);
    acceptance->setEnabled(controls.acceptanceEnabled);
    noticesButton->setEnabled(controls.noticesEnabled);
    cancelButton->setEnabled(controls.cancelEnabled);
    // This also switches off Return and Enter, whose shortcuts check the button first.
    installButton->setEnabled(controls.installEnabled);
    installButton->setText(controls.installTitle);
    cancelButton->setText(controls.cancelTitle);
    status->setText(controls.status);
    progress->setSpinning(controls.spinning);
}

// Creates new menus and actions in the current language, so shortcuts, roles and connections have
// to be set again each time.
void SetupWindow::rebuildMenu(const SetupView& view) {
    const LanguageTexts& texts = view.texts;
    menuBar->clear();
    QMenu* application = menuBar->addMenu(QStringLiteral("Tolva Audio Lumaro Bridge Setup"));
    QAction* quit = application->addAction(texts.quitTitle);
    quit->setShortcut(QKeySequence::Quit);
    // Works from any window of the application, not just while this one is active.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // On macOS this role moves the entry into the application menu.
    quit->setMenuRole(QAction::QuitRole);
    // Reported as a signal instead of quitting directly, because the flow may refuse while a step
    // is running.
    connect(quit, &QAction::triggered, this, &SetupWindow::quitRequested);

    QMenu* edit = menuBar->addMenu(texts.editTitle);
    QAction* copy = edit->addAction(texts.copyTitle);
    copy->setShortcut(QKeySequence::Copy);
    QAction* selectAll = edit->addAction(texts.selectAllTitle);
    selectAll->setShortcut(QKeySequence::SelectAll);
    // The standard actions go to whatever has the keyboard focus, as the responder chain would.
    connect(copy, &QAction::triggered, this, [] {
        if (QWidget* focus = QApplication::focusWidget())
            QMetaObject::invokeMethod(focus, "copy");
    });
    connect(selectAll, &QAction::triggered, this, [] {
        if (QWidget* focus = QApplication::focusWidget())
            QMetaObject::invokeMethod(focus, "selectAll");
    });
}

// Without a mayClose callback the window closes freely. If the callback says no, ignoring the
// event keeps the window open, and showing the reason is left to the callback.
void SetupWindow::closeEvent(QCloseEvent* event) {
    if (mayClose && !mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}
