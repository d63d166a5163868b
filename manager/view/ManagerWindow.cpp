/*
 * Builds the manager's main window in code and keeps it in step with the Presentation it is
 * handed. The constructor makes the status labels first, then nests them with buttons into rows,
 * sections and one scroll area, and last restores or works out the window's frame. Data comes in
 * through apply(), which writes labels, checkboxes, the pop-up and the enabled states; user input
 * goes out as signals, and nothing here changes the shown state on its own account. The `controls`
 * table, filled by button(), links the two directions by Action. Moves, resizes and an accepted
 * close write the frame to the settings, from which the next window's constructor reads it.
 */
#include "ManagerWindow.h"

#include "AssistiveButtons.h"
#include "BridgePorts.h"
#include "BuildSettings.h"
#include "Colours.h"
#include "ManagerSettings.h"
#include "PopUpButton.h"
#include "SegmentedControl.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Both sizes leave out a menu bar inside the window; makeRoomForMenuBar() adds its height to them.
// The smallest size is a wish, which fitToScreen() lowers on a screen that has less room.
const QSize contentSize(780, 780);
const QSize smallestContent(695, 400);

// Starts from the widget's own font, so family and style stay and only size and weight differ. The
// widget itself is not changed; the caller sets the result.
QFont fontOf(QWidget* widget, qreal points, QFont::Weight weight) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Dims the text to 60 % opacity instead of naming a grey, so it suits a light and a dark palette
// alike. The colour is worked out once, from the palette the label has at the call.
void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Labels with texts of our own; plain text all the same, so nothing they show is ever read as markup.
QLabel* fixedLabel(const QString& text = QString()) {
    auto* made = new QLabel(text);
    made->setTextFormat(Qt::PlainText);
    return made;
}

// A column of the status section; both get the same width whatever their texts ask for.
QWidget* column(const QList<QWidget*>& items) {
    auto* container = new QWidget;
    // Ignored drops the width the texts ask for, so the equal stretch both columns get in the
    // status row alone divides the space.
    container->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new LabelColumn(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->setAlignment(Qt::AlignTop);
    for (QWidget* item : items)
        layout->addWidget(item);
    return container;
}

// Fields such as bridgeStatus are declared as QLabel but hold a WrappingLabel, whose text goes in
// through showText(). The cast finds that out at run time; calling setText() through the base
// pointer would go round it.
void applyText(QLabel* label, const QString& text) {
    if (auto* wrapping = qobject_cast<WrappingLabel*>(label))
        wrapping->showText(text);
    else
        label->setText(text);
}

// A missing colour means "leave it", not "back to the default": a line coloured by one call keeps
// that colour through later calls that bring only text.
void applyStyled(QLabel* label, const StyledText& styled) {
    applyText(label, styled.text);
    if (styled.colour)
        applyColour(label, *styled.colour);
}

// A PNG by its own decoder: asking the image plug-ins first would load every one of them.
QImage readPng(const QString& path) {
    // With detection off, only the named format is tried, so a file that holds another format
    // gives a null image, just as a missing one does.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QPixmap logoPixmap(const QString& path, QSize size, qreal ratio) {
    // For "logo.png" at 64x55 points, a ratio of 2 asks for 128x110 pixels and so for
    // "logo-128x110.png" in the same folder. Fractions are rounded: a ratio of 1.5 gives 96x82.5,
    // hence "logo-96x83.png".
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    const QFileInfo file(path);
    QImage image = readPng(file.dir().filePath(QStringLiteral("%1-%2x%3.%4")
                                                   .arg(file.completeBaseName())
                                                   .arg(pixels.width())
                                                   .arg(pixels.height())
                                                   .arg(file.suffix())));
    // A picture that could not be read has the size 0x0, so this one test catches both a missing
    // file and one drawn at other measures.
    if (image.size() != pixels) {
        image = readPng(path);
        if (image.isNull())
            return {};
        // Premultiplied alpha keeps the colour of fully transparent pixels from bleeding into the
        // edges while scaling. Keeping the proportions can leave the result smaller than asked in
        // one direction: a 100x100 picture becomes 110x110 for 128x110.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    .scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Without the ratio the pixmap would be drawn one pixel per point, so 128 pixels on a screen
    // of ratio 2 would take up 128 points instead of 64.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Fits and centres the window with its frame, then returns the content's rectangle without it.
// With 780x780 wanted, a free area of 1280x720 at (0, 0) and a 24 pixel title bar, the room is
// 1280x696, the content is cut to 780x696, and the result lies at (250, 24).
QRect openingGeometry(QSize wanted, const QRect& available, const QMargins& frame) {
    // At least one pixel each way remains, even where the frame is as large as the free area and
    // would leave a size of zero or less.
    const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
    QRect outer(QPoint(0, 0), wanted.boundedTo(room).grownBy(frame));
    outer.moveCenter(available.center());
    // A centre that falls between pixels must not push the frame past the top or left edge.
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    return outer.marginsRemoved(frame);
}

// The labels, the list and the progress bar have to exist before the section lists below, which
// take their pointers by value. `bindings` is kept as a reference and so has to outlive its use by
// the window.
ManagerWindow::ManagerWindow(Bindings& bindings, const QString& version, const QString& logoPath,
                             ManagerSettings settings)
    : bindings(bindings), storedChoices(std::move(settings)) {
    setObjectName(QStringLiteral("Kelvane"));
    setMinimumSize(smallestContent);

    // These are made without a parent. The layouts they are added to further down hand them to
    // their containers, and through those the window owns and deletes them.
    bridgeStatus = new WrappingLabel;
    bridgeEndpoint = new SelectableLabel;
    bridgeContact = new SelectableLabel;
    addressText = new SelectableLabel;
    hqpName = new ElidedLabel(QStringLiteral("HQPlayer"));
    hqpStatus = new WrappingLabel;
    hqpEndpoint = new SelectableLabel;
    hqpContact = new SelectableLabel;
    roonStatus = wrappingLabel();
    discovery = wrappingLabel();
    inspectorSummary = wrappingLabel();
    feedback = wrappingLabel();
    const std::pair<QWidget*, const char*> named[] = {
        {bridgeStatus, "bridgeStatus"},
        {bridgeEndpoint, "bridgeEndpoint"},
        {bridgeContact, "bridgeContact"},
        {addressText, "addressText"},
        {hqpName, "hqpName"},
        {hqpStatus, "hqpStatus"},
        {hqpEndpoint, "hqpEndpoint"},
        {hqpContact, "hqpContact"},
        {roonStatus, "roonStatus"},
        {discovery, "discovery"},
        {inspectorSummary, "inspectorSummary"},
        {feedback, "feedback"},
    };
    for (const auto& [widget, name] : named)
        widget->setObjectName(QString::fromLatin1(name));
    // The two headline states of the status section stand out by size and weight; the details
    // beneath them are dimmed.
    for (QLabel* status : {bridgeStatus, hqpStatus})
        status->setFont(fontOf(status, 14, QFont::Medium));
    for (QLabel* detail : {bridgeEndpoint, hqpEndpoint, bridgeContact, hqpContact, addressText})
        makeSecondary(detail);

    progress = new QProgressBar;
    progress->setRange(0, 0); // an indeterminate bar is Qt's spinning indicator
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    progress->setMaximumHeight(12);
    progress->setVisible(false);
    progress->setAccessibleName(QStringLiteral("Progress"));
    progress->setObjectName(QStringLiteral("progress"));

    hqpList = new PopUpButton;
    hqpList->setMinimumWidth(355);
    hqpList->setAccessibleName(QStringLiteral("HQPlayer"));
    hqpList->setObjectName(QStringLiteral("hqpList"));
    // The row number is passed on as it stands. Row 0 holds the prompt, so the first title below
    // it arrives as 1.
    connect(hqpList, &QComboBox::activated, this, &ManagerWindow::hqPlayerChosen);

    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(16);
    statusLayout->addWidget(
        column({fixedLabel(QStringLiteral("Bridge Server")), bridgeStatus, bridgeEndpoint, bridgeContact}),
        1);
    statusLayout->addWidget(column({hqpName, hqpStatus, hqpEndpoint, hqpContact}), 1);

    auto* hqpPlain = fixedLabel(QStringLiteral("HQPlayer"));
    // Each entry is one line of the section, from top to bottom. roonStatus and discovery go in
    // directly instead of through row(), so that their wrapping text has the full width of the
    // section.
    const QList<QWidget*> administration{
        row({button(Action::autostart,
                    {"Bridge Server bei der Anmeldung starten", "Start Bridge Server at login"}, true)}),
        row({button(Action::diagnostic, {"Transaktions-Log aktivieren", "Enable transaction log"}, true),
             button(Action::ranking, {"Ranking-Engine-Log aktivieren", "Enable Ranking Engine log"}, true)}),
        row({button(Action::roon, {"Roon aktivieren", "Enable Roon"}, true),
             button(Action::roonLogging, {"Bridge-Player-Log aktivieren", "Enable Bridge Player log"},
                    true)}),
        roonStatus,
        row({label({"Bridge-Server IPv4", "Bridge Server IPv4"}), addressText,
             button(Action::address, {"Ändern …", "Change …"}, false),
             label(TextPair{"HTTPS-Port ", "HTTPS port "} + QString::number(bridgeHttpsPort))}),
        row({hqpPlain, hqpList}),
        discovery,
        row({button(Action::discover, {"Neu suchen", "Search again"}, false),
             button(Action::manual, {"HQPlayer manuell hinzufügen", "Add HQPlayer manually"}, false)}),
    };
    const QList<QWidget*> inspector{
        row({button(Action::inspector, {"Aktiv", "Enabled"}, true),
             button(Action::inspectorLogging, {"Transaktionslog", "Transaction log"}, true),
             button(Action::monitor, {"Monitor", "Monitor"}, false)}),
        inspectorSummary,
    };
    const QList<QWidget*> certificates{
        row({button(Action::provideCA, {"CA bereitstellen", "Provide CA"}, false),
             button(Action::showCA, {"CA anzeigen", "Show CA"}, false),
             button(Action::trustCA, {"CA im Schlüsselbund vertrauen …", "Trust CA in Keychain …"}, false)}),
        row({button(Action::eula, {"EULA", "EULA"}, false),
             button(Action::notices, {"Drittanbieter-Lizenzen", "Third-party licenses"}, false)}),
    };
    const QList<QWidget*> actions{
        row({button(Action::start, {"Bridge Server starten", "Start Bridge Server"}, false),
             button(Action::stop, {"Bridge Server beenden", "Stop Bridge Server"}, false),
             button(Action::player, {"Player öffnen", "Open Player"}, false),
             button(Action::repair, {"Bridge reparieren", "Repair Bridge"}, false)}),
        row({button(Action::raw, {"Aktuelle Rohdaten", "Current raw data"}, false),
             button(Action::diagnosticLog, {"Transaktions-Log", "Transaction log"}, false),
             button(Action::rankingLog, {"Ranking-Engine-Log", "Ranking Engine log"}, false),
             button(Action::roonLog, {"Bridge-Player-Log", "Bridge Player log"}, false)}),
        row({button(Action::version, {"Version", "Version"}, false),
             button(Action::supportReport, {"Support-Bericht sichern …", "Save support report …"}, false),
             button(Action::uninstall, {"Deinstallieren …", "Uninstall …"}, false),
             button(Action::close, {"Schließen", "Close"}, false)}),
        feedback,
        progress,
    };

    auto* content = new QWidget;
    auto* main = new QVBoxLayout(content);
    main->setSpacing(21);
    main->setContentsMargins(26, 21, 25, 22);
    main->addWidget(header(version, logoPath));
    main->addWidget(section({"Status", "Status"}, {statusRow}));
    main->addWidget(section({"Administration", "Administration"}, administration));
    main->addWidget(section({"Connection Inspector", "Connection Inspector"}, inspector));
    main->addWidget(
        section({"Zertifikate und Lizenzbestimmungen", "Certificates and license terms"}, certificates));
    main->addWidget(section({"Aktionen", "Actions"}, actions));
    // Takes up the height left over in a tall window, so the sections stay together at the top
    // instead of spreading apart.
    main->addStretch(1);

    auto* scroll = new QScrollArea;
    // The content needs its layout before it goes into the scroll area; Qt does not show a widget
    // whose layout is added afterwards.
    scroll->setWidget(content);
    // The content follows the width of the viewport, which lets its labels wrap to it. That
    // matters here because no horizontal scroll bar is offered.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    setCentralWidget(scroll);

    const QByteArray frame = storedChoices.windowFrame();
    // Stays false when nothing is stored or when Qt rejects the stored bytes. makeRoomForMenuBar()
    // reads it later to tell a frame of the user's from a computed one.
    frameRestored = !frame.isEmpty() && restoreGeometry(frame);
    // A restored frame counts only if it lies wholly in the free area of the primary screen. One
    // that starts at x = 1500 with a width of 780 sticks out of a 1920 pixel screen, so it is
    // centred there, keeping its size as far as that fits.
    if (!frameRestored)
        fitToScreen(contentSize);
    else if (const QScreen* screen = QGuiApplication::primaryScreen();
             screen && !screen->availableGeometry().contains(geometry()))
        fitToScreen(size());
}

// The label starts out empty. Its text arrives through the setter handed to the bindings, so a
// caller must not set one of its own, which the next run of the setter would replace.
QLabel* ManagerWindow::label(const TextPair& pair) {
    QLabel* made = fixedLabel();
    bindings.add(pair, made, [](QLabel* l, const QString& text) { l->setText(text); });
    return made;
}

// Expanding claims the width of the section, so the text breaks at the section's edge and not at
// the width of its own hint.
WrappingLabel* ManagerWindow::wrappingLabel() {
    auto* made = new WrappingLabel;
    made->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return made;
}

QWidget* ManagerWindow::section(const TextPair& title, const QList<QWidget*>& rows) {
    auto* block = new QWidget;
    // A count that moves on in a status line keeps the section's arrangement.
    auto* layout = new LabelColumn(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* heading = label(title);
    heading->setFont(fontOf(heading, 15, QFont::DemiBold));
    // The title is bound a second time for the accessible name; label() has bound only the visible
    // text, and both have to change with the language.
    bindings.add(title, heading, [](QLabel* l, const QString& text) { l->setAccessibleName(text); });
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(heading);
    layout->addWidget(separator);
    for (QWidget* item : rows)
        layout->addWidget(item);
    return block;
}

// Makes a checkbox or a push button, connects it to the matching signal and enters it under its
// action. From then on apply() and control() reach it through `controls`, without a field of its
// own.
QAbstractButton* ManagerWindow::button(Action action, const TextPair& title, bool toggle) {
    // The cast gives both branches a common type, which the conditional operator cannot find for
    // two unrelated pointer types.
    QAbstractButton* made = toggle ? static_cast<QAbstractButton*>(new QCheckBox) : new QPushButton;
    clickOnAssistiveActions(made);
    made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `clicked` comes from the user's clicks, not from setChecked(). With `toggled` instead, every
    // state that apply() writes into a box would be reported back as if the user had changed it.
    if (toggle)
        connect(made, &QAbstractButton::clicked, this,
                [this, action](bool on) { emit settingToggled(action, on); });
    else
        connect(made, &QAbstractButton::clicked, this, [this, action] { emit actionTriggered(action); });
    // The table holds one control per action: a second button for the same action would take the
    // first one's place, and the first would no longer be enabled, disabled or ticked.
    controls.insert(action, made);
    bindings.add(title, made, [](QAbstractButton* b, const QString& text) {
        b->setText(text);
        b->setAccessibleName(text);
    });
    return made;
}

QWidget* ManagerWindow::row(const QList<QWidget*>& items) {
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    for (QWidget* item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    // Collects the spare width at the end, so the items stay side by side on the left.
    layout->addStretch(1);
    return container;
}

QWidget* ManagerWindow::header(const QString& version, const QString& logoPath) {
    QLabel* logo = fixedLabel();
    // The fixed size has to be set before the picture is asked for, since logo->size() below
    // decides how many pixels it gets.
    logo->setFixedSize(64, 55);
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap image = logoPixmap(logoPath, logo->size(), devicePixelRatioF());
    // Without a picture the label stays empty but keeps its place and its accessible name, so the
    // header does not shift.
    if (!image.isNull())
        logo->setPixmap(image);
    logo->setAccessibleName(QStringLiteral("Tolva Audio"));

    QLabel* title = fixedLabel(QStringLiteral("Tolva Audio Lumaro Bridge"));
    title->setFont(fontOf(title, 21, QFont::DemiBold));
    QLabel* subtitle =
        label({QStringLiteral("Server Manager ") + version, QStringLiteral("Server Manager ") + version});
    makeSecondary(subtitle);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(title);
    titles->addWidget(subtitle);

    auto* segments = new SegmentedControl;
    // The order counts: DE is segment 0 and EN is segment 1, and both the handler below and
    // selectLanguageSegment() rely on these numbers.
    languageDe = segments->addSegment(QStringLiteral("DE"), 43);
    languageEn = segments->addSegment(QStringLiteral("EN"), 43);
    languageDe->setObjectName(QStringLiteral("languageDe"));
    languageEn->setObjectName(QStringLiteral("languageEn"));
    languageSegments = segments;
    connect(segments, &SegmentedControl::picked, this, [this](int segment) {
        emit languagePicked(segment == 1 ? QStringLiteral("en") : QStringLiteral("de"));
    });

    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(13);
    layout->addWidget(logo, 0, Qt::AlignVCenter);
    layout->addLayout(titles);
    layout->addStretch(1);
    layout->addWidget(segments, 0, Qt::AlignVCenter);
    return container;
}

// Any language other than "en" marks the DE segment, so an empty or unfamiliar value still leaves
// one selected.
void ManagerWindow::selectLanguageSegment(const QString& language) {
    languageSegments->select(language == QLatin1String("en") ? 1 : 0);
}

// Optional fields of the presentation mean "unchanged" when absent: the line keeps what an earlier
// call wrote.
void ManagerWindow::apply(const Presentation& shown, bool fresh) {
    if (fresh) {
        bridgeEndpoint->setOutsideText(shown.bridgeEndpoint);
        addressText->setOutsideText(shown.addressText);
        applyStyled(bridgeStatus, shown.bridgeStatus);
        bridgeContact->setOutsideText(shown.bridgeContact);
        // The lookup gives null for an action without a control, so an action may be missing from
        // the window without harm to the rest.
        if (QAbstractButton* box = controls.value(Action::autostart))
            box->setChecked(shown.autostartOn);
        if (shown.hqpName)
            hqpName->setFullText(*shown.hqpName);
        if (shown.hqpEndpoint)
            hqpEndpoint->setOutsideText(*shown.hqpEndpoint);
        hqpContact->setOutsideText(shown.hqpContact);
        applyStyled(hqpStatus, shown.hqpStatus);
        applyStyled(roonStatus, shown.roonStatus);
        // Autostart is a field of its own and is written above even when these settings are
        // absent; without them the six boxes keep their ticks.
        if (shown.settings) {
            const SettingStates& settings = *shown.settings;
            const std::pair<Action, bool> states[] = {
                {Action::diagnostic, settings.diagnostic},
                {Action::ranking, settings.ranking},
                {Action::roonLogging, settings.roonLogging},
                {Action::roon, settings.roon},
                {Action::inspector, settings.inspector},
                {Action::inspectorLogging, settings.inspectorLogging},
            };
            for (const auto& [action, on] : states) {
                if (QAbstractButton* box = controls.value(action))
                    box->setChecked(on);
            }
        }
        if (shown.inspectorSummary)
            applyStyled(inspectorSummary, *shown.inspectorSummary);
        applyChoices(shown);
        // Visibility is applied whenever there is a discovery state, text and colour only if
        // given. The line can thus be hidden and shown again with its former text.
        if (shown.discovery) {
            discovery->setVisible(shown.discovery->visible);
            if (shown.discovery->text)
                applyText(discovery, *shown.discovery->text);
            if (shown.discovery->colour)
                applyColour(discovery, *shown.discovery->colour);
        }
    }
    if (shown.feedback)
        applyStyled(feedback, *shown.feedback);
    progress->setVisible(shown.spinning);
    selectLanguageSegment(shown.language);
    applyControls(shown.controls);
}

// Compares what the pop-up holds now (the list it was built from, its row count and the prompt in
// row 0) with what is to be shown, and touches it only where the plan asks for it. A refresh
// without changes leaves the pop-up alone.
void ManagerWindow::applyChoices(const Presentation& shown) {
    const ChoiceListPlan plan =
        planChoiceList(choices, hqpList->count(), hqpList->count() > 0 ? hqpList->itemText(0) : QString(),
                       shown.choiceList, shown.language);
    // The program's own changes to the list never reach the user's selection handler: that one listens to
    // `activated`, which only user choices emit.
    if (plan.rebuild) {
        // Kept for the next call, whose plan is worked out against it; it has to change together
        // with the rows.
        choices = shown.choiceList;
        hqpList->clear();
        hqpList->addItem(plan.prompt);
        for (const QString& title : plan.itemTitles)
            hqpList->addItem(title);
        // The prompt is a heading and not a choice, so its row is disabled. The cast succeeds with
        // the model a QComboBox creates for itself; with another model the prompt would stay
        // selectable.
        if (auto* model = qobject_cast<QStandardItemModel*>(hqpList->model()))
            model->item(0)->setEnabled(false);
    }
    // Rows are counted with the prompt here, so 0 shows the prompt and 1 the first title. After a
    // rebuild Qt has already selected row 0, and nothing is left to do if that is wanted.
    if (hqpList->currentIndex() != plan.wantedIndex)
        hqpList->setCurrentIndex(plan.wantedIndex);
}

// Works in three steps whose order matters: collect the changes, move the focus off a control
// about to be disabled, then switch them all. If Start has the focus and one call disables it, the
// window holds the focus until a later call enables Start and hands it back.
void ManagerWindow::applyControls(const ControlStates& states) {
    QList<std::pair<QWidget*, bool>> changes;
    for (auto it = states.enabled.cbegin(); it != states.enabled.cend(); ++it) {
        if (QAbstractButton* control = controls.value(it.key()))
            changes.append({control, it.value()});
    }
    changes.append({hqpList, states.hqpList});
    changes.append({languageDe, states.languageButtons});
    changes.append({languageEn, states.languageButtons});

    // Qt hands the focus of a control that goes disabled to the next enabled one and scrolls that into
    // view, which moves the content under the pointer and lets the next key press act on another control.
    // The window itself holds the focus instead, until the control is enabled again.
    QWidget* focused = focusWidget();
    for (const auto& [control, enabled] : changes) {
        // Only a control going from enabled to disabled is parked; one that is disabled already
        // keeps the earlier record as it is.
        if (!enabled && control == focused && control->isEnabled()) {
            parkedFocus = control;
            setFocus(Qt::OtherFocusReason);
        }
    }
    for (const auto& [control, enabled] : changes)
        control->setEnabled(enabled);
    // The parked control is remembered across calls for as long as it stays disabled. The pointer
    // turns null by itself if the control is deleted.
    if (parkedFocus && parkedFocus->isEnabled()) {
        // Unless the user has put the focus somewhere else meanwhile.
        if (focusWidget() == this || !focusWidget())
            parkedFocus->setFocus(Qt::OtherFocusReason);
        // Cleared even when the user has moved on, so that a later call does not pull the focus
        // back.
        parkedFocus.clear();
    }
}

void ManagerWindow::makeRoomForMenuBar() {
    QMenuBar* bar = menuBar();
    // A native menu bar lies outside the window and takes nothing from the content.
    if (bar->isNativeMenuBar())
        return;
    const int extra = bar->sizeHint().height();
    // With a bar 22 pixels high the smallest size becomes 695x422 and the opening size 780x802.
    // This has to come before fitToScreen(), which may have to lower the minimum again.
    setMinimumSize(smallestContent + QSize(0, extra));
    // A frame taken from the settings keeps the size the user gave it; only the minimum is raised.
    if (frameRestored)
        return;
    fitToScreen(contentSize + QSize(0, extra));
}

void ManagerWindow::fitToScreen(QSize wanted) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        // With no screen to measure, only the size is set and the place is left to the window
        // system.
        resize(wanted);
        return;
    }
    // The frame is the window system's and unknown until the window is shown: its title bar is estimated.
    const QMargins frame(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
    const QRect place = openingGeometry(wanted, screen->availableGeometry(), frame);
    // The scroll area holds the content, so the window may be smaller than its usual smallest size.
    setMinimumSize(minimumSize().boundedTo(place.size()));
    resize(place.size());
    // move() places the corner of the frame while `place` describes the content, so the estimated
    // margins come off: content at (250, 24) under a 24 pixel title bar means a move to (250, 0).
    move(place.topLeft() - QPoint(frame.left(), frame.top()));
}

// The guard is asked first, and a refusal leaves window and settings as they are. Without a guard
// the window simply closes.
void ManagerWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    rememberFrame();
    event->accept();
}

void ManagerWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Before the window is shown, its moves and resizes come from the setup code and not from the
    // user; storing them would overwrite the remembered frame.
    if (isVisible())
        rememberFrame();
}

void ManagerWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Same condition as for moves: sizes set before the window is visible are not stored.
    if (isVisible())
        rememberFrame();
}

// Stores Qt's own opaque record of the geometry, which the constructor passes to
// restoreGeometry(); the two calls have to stay a pair.
void ManagerWindow::rememberFrame() {
    storedChoices.setWindowFrame(saveGeometry());
}
