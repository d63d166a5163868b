// The manager's window and dialogs as a user meets them: closing dialogs, the wheel, outside text, keyboard
// shortcuts from other windows, a screen reader and the window's first size.
#include "ElidedLabel.h"
#include "ManagerFixture.h"
#include "ReportView.h"
#include "StatusItem.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <type_traits>

namespace {

// The test tables carry these values, and those of Dialog below, as int columns. QFETCH reads them
// back as int and each test casts them to the enum, so neither enum has to be known to Qt's
// meta-type system.
enum class Closing { windowClose, reject, escape, applicationQuit };

// Counts the events of one type that reach the objects it watches.
class EventCounter : public QObject {
public:
    // The counter is not owned here: it belongs to the test and has to live as long as the filter
    // is installed. Destroying this object removes the filter, so a local counter declared after
    // its int is enough.
    EventCounter(QEvent::Type type, int* count) : type(type), count(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type)
            ++*count;
        // False lets the event go on to the watched object, so counting changes nothing about how
        // it lays out or paints.
        return false;
    }

private:
    QEvent::Type type;
    int* count;
};

// Both closing tests build their rows from this table, so an entry added here is tried on every
// dialog they cover. The name becomes part of the row name in the test output.
const struct {
    Closing closing;
    const char* name;
} closings[] = {
    {Closing::windowClose, "close button"},
    {Closing::reject, "reject"},
    {Closing::escape, "Escape"},
    {Closing::applicationQuit, "application quits"},
};

// Closes a dialog the way a user or the system can without pressing one of its buttons.
void closeWithoutAButton(QWidget* dialog, Closing closing) {
    switch (closing) {
    case Closing::windowClose: {
        // What the title bar's close button and the window manager deliver.
        QCloseEvent event;
        // The event goes to the QWindow, not to the widget, so it takes Qt's own way from the
        // native window to the dialog. That needs a dialog that has been shown, since
        // windowHandle() is null before; DialogScript hands over only visible ones.
        QCoreApplication::sendEvent(dialog->windowHandle(), &event);
        break;
    }
    case Closing::reject:
        // The argument has to be a QDialog here, as the result of the cast is used at once.
        // reject() is also what a dialog's own cancel handling ends in.
        qobject_cast<QDialog*>(dialog)->reject();
        break;
    case Closing::escape:
        // A real key press arrives at the focused child first and climbs to the dialog only when
        // the child ignores it. Sending Escape there also tests that a line edit or combo box does
        // not swallow it. Without a focused child the dialog gets the key itself.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        break;
    case Closing::applicationQuit:
        // exit() tells the event loops running in this thread to return, the dialog's nested one
        // included. It has no effect unless a loop runs, which is why tests with this closing run
        // the application's own loop through settleInTheApplicationLoop().
        QCoreApplication::exit(0);
        break;
    }
}

// Plays the user's part in the modal dialogs the manager opens: one step for each new dialog, in order.
class DialogScript : public QObject {
public:
    using Step = std::function<void(QWidget*)>;

    // A modal dialog blocks the code that opened it in a nested event loop. The timer keeps firing
    // inside that loop, so every 5 ms look() gets a chance to answer the dialog. The script
    // therefore has to exist before the action that opens the dialog is clicked.
    explicit DialogScript(QList<Step> steps) : steps(std::move(steps)) {
        connect(&timer, &QTimer::timeout, this, &DialogScript::look);
        timer.start(5);
    }

    QStringList seen; // window titles

private:
    void look() {
        QWidget* dialog = QApplication::activeModalWidget();
        // The same dialog stays the active modal one over many ticks. Comparing it with the one
        // handled last gives each dialog one step only, and a dialog not yet visible is left for a
        // later tick, when it can take focus and events.
        if (!dialog || dialog == handled || !dialog->isVisible())
            return;
        handled = dialog;
        // The title is read before the step runs, because the step may close the dialog.
        seen << dialog->windowTitle();
        // The step leaves the list before it is called. A dialog for which no step is left is
        // still recorded in the seen titles but stays open, so an unexpected extra dialog can be
        // told from the list.
        if (!steps.isEmpty())
            steps.takeFirst()(dialog);
    }

    QList<Step> steps;
    QTimer timer;
    // A QPointer turns null when the dialog is deleted. A plain pointer could equal the address of
    // a later dialog allocated in the same place, which would then be taken for handled and never
    // answered.
    QPointer<QWidget> handled;
};

// The title is captured by value because the step runs long after this function has returned. The
// text has to match in full and in the language shown, so the German names are needed while the
// manager speaks German. Without a match the dialog stays open and the warning names the missing
// button.
DialogScript::Step pressButton(const QString& title) {
    return [title](QWidget* dialog) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == title)
                return button->click();
        qWarning("no button %s", qPrintable(title));
    };
}

DialogScript::Step closeIt(Closing closing) {
    return [closing](QWidget* dialog) { closeWithoutAButton(dialog, closing); };
}

// Not every entry is the first dialog of its action: deleteData is the second question of an
// uninstall, and replaceFiles comes up once a folder is chosen that already holds the certificate.
enum class Dialog {
    addHQPlayer,
    address,
    trustCA,
    repair,
    uninstall,
    deleteData,
    folderChooser,
    replaceFiles
};

// A wheel step from the mouse over `widget`; only such an event travels on to the parents when ignored.
void turnWheelOver(QWidget* widget, int delta) {
    // The delta is an angle in eighths of a degree, so 120 is one notch of a common wheel;
    // positive turns away from the user and scrolls up. The position is given both in the widget's
    // and in global coordinates, and the pixel delta stays empty as for a plain mouse.
    const QPointF centre = QRectF(widget->rect()).center();
    QWheelEvent wheel(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As QTest delivers its mouse events: sendEvent() would mark the event as the program's own.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);
}

// Laid out now, as the next event loop pass would.
void settleLayout() {
    // One round may cause another: a label whose height depends on its width can ask for a new
    // layout once it has been given that width. The fixed number of rounds lets such chains run
    // out and still ends if a layout kept asking.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// A selectable label's text() holds extra break opportunities, so comparing it with what the
// server sent would fail for long words. outsideText() gives the text as it was set; for other
// labels text() is already that.
QString shownText(const QLabel* label) {
    if (const auto* selectable = qobject_cast<const SelectableLabel*>(label))
        return selectable->outsideText();
    return label->text();
}

QString accessibleName(QObject* object) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    // The marker makes a missing interface fail differently from an empty name.
    return interface ? interface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// A column of three labels whose middle one gets the row's `after` text over its `before` one: the column is
// arranged again exactly when the row says the text is not steady, and either way ends up as a column made
// with `after` from the start.
template<typename Label>
void arrangesLikeAFreshOne(void (Label::*show)(const QString&), int widthInCharacters) {
    // QFETCH reads the row of the test function that is running, so a test calling this has to
    // have a data function with the columns before, after and steady. A failed QVERIFY or QCOMPARE
    // returns from this function only, which is why each caller does nothing after it.
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, steady);
    struct Column {
        QWidget container;
        // Adding the labels to the layout makes them children of the container, which deletes them
        // with the column. Neither pointer may be deleted here.
        Label* label = new Label;
        QLabel* below = new QLabel(QStringLiteral("below"));
        Column(const QString& text, void (Label::*show)(const QString&), int widthInCharacters) {
            auto* layout = new LabelColumn(&container);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new QLabel(QStringLiteral("above")));
            layout->addWidget(label);
            layout->addWidget(below);
            layout->addStretch(1);
            (label->*show)(text);
            // The width is counted in average characters of the label's font, so the text wraps at
            // about the same places whatever font and scale the machine has.
            container.resize(widthInCharacters * label->fontMetrics().averageCharWidth(), 400);
            container.show();
            // The first arrangement is made at once instead of on the next layout request, so the
            // labels have their places before anything is compared.
            layout->activate();
        }
    };
    Column column(before, show, widthInCharacters);
    QVERIFY(QTest::qWaitForWindowExposed(&column.container));
    int requests = 0;
    // The counter is installed only after the window is exposed, so that layout requests from
    // building and showing the column are not counted. Requests are watched on the container,
    // since a layout asks the widget it belongs to for a new arrangement.
    EventCounter counter(QEvent::LayoutRequest, &requests);
    column.container.installEventFilter(&counter);
    (column.label->*show)(after);
    // A layout request is posted, not sent, so without this the count would be zero for every row
    // and the column would still have its old geometry.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(requests == 0, steady);
    // A selectable label shows its text with break opportunities inserted.
    if constexpr (std::is_same_v<Label, WrappingLabel>)
        QCOMPARE(column.label->text(), after);

    // The second column never saw the old text, so whatever it shows owes nothing to a kept size.
    // The label below is compared as well: it moves when the middle label's height is wrong even
    // if nothing else shows it.
    Column fresh(after, show, widthInCharacters);
    QVERIFY(QTest::qWaitForWindowExposed(&fresh.container));
    QCOMPARE(column.label->geometry(), fresh.label->geometry());
    QCOMPARE(column.below->geometry(), fresh.below->geometry());
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so every row gets its own
// setUpManager() and tearDownManager(), while setUpHome() runs once before them all. The fixture
// is a private base and supplies the server, the window and the recorded outcomes used below.
class TestManagerWindow : public QObject, ManagerFixture {
    Q_OBJECT

    QScrollArea* scrollArea() const { return qobject_cast<QScrollArea*>(window()->centralWidget()); }

    // The window's sections: the blocks of the scrolling content, header first.
    QList<QWidget*> sections() const {
        QList<QWidget*> found;
        QLayout* layout = scrollArea()->widget()->layout();
        // Spacers and nested layouts give a null widget and are skipped. The order is that of the
        // layout, and longWordsWrapInsideTheirSection relies on it when it compares widths by
        // index.
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* block = layout->itemAt(i)->widget())
                found.append(block);
        return found;
    }

    // The application's own event loop, as the program runs it, until the next operation's outcome has come,
    // and that outcome. A dialog step that ends the loop with exit() closes the dialogs still open, as the
    // program's end does; an exit() that ended only a nested loop (the system's folder chooser) is taken
    // back.
    Outcome settleInTheApplicationLoop() {
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [this] {
            // An outcome beyond the number already settled is the one waited for. The check is
            // repeated every 5 ms, so an outcome that comes while a dialog's nested loop still
            // runs is noticed on one of the next ticks.
            if (outcomes.size() > settled)
                QCoreApplication::exit(0);
        });
        look.start(5);
        // After 30 seconds the loop ends even without an outcome, so a hanging operation cannot
        // block the whole run. The exit code is not looked at; settle() decides what follows.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        limit.start(30000);
        QCoreApplication::exec();
        return settle();
    }

    void showWindow() {
        window()->show();
        // Sizes and positions are final only once the window is on the screen and its pending
        // layout requests are done. Tests that measure or click by position therefore start with
        // this method.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        settleLayout();
    }

    // The document with one change to its manager block, and one pass to show it.
    void serve(const std::function<void(QJsonObject&)>& change) {
        // The new reply replaces the one for this address and stays in force for later passes too.
        // The default language and revision are kept, so only the given change differs from what
        // the manager showed before.
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerView("de", 1, change), {}, 0, false});
        pass();
    }

private slots:
    void initTestCase() { setUpHome("audio.tolva.lumaro-bridge.manager.window-test"); }
    void init() { setUpManager(); }
    void cleanup() {
        // A dialog still open here means a script did not answer it. It is checked before the
        // manager goes, as its window may be the dialog's parent.
        QVERIFY(!QApplication::activeModalWidget());
        tearDownManager();
    }

    // Eight dialogs with four ways of closing make 32 rows, named for example "repair, Escape".
    void closingADialogRunsNothing_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("closing");
        const struct {
            Dialog dialog;
            const char* name;
        } dialogs[] = {
            {Dialog::addHQPlayer, "HQPlayer by hand, typed"},
            {Dialog::address, "IPv4 address, pin vanished"},
            {Dialog::trustCA, "trust CA"},
            {Dialog::repair, "repair"},
            {Dialog::uninstall, "uninstall"},
            {Dialog::deleteData, "uninstall, delete confirmation"},
            {Dialog::folderChooser, "CA folder chooser"},
            {Dialog::replaceFiles, "CA replace question"},
        };
        for (const auto& dialog : dialogs)
            for (const auto& closing : closings)
                QTest::addRow("%s, %s", dialog.name, closing.name)
                    << int(dialog.dialog) << int(closing.closing);
    }
    void closingADialogRunsNothing() {
        QFETCH(int, dialog);
        QFETCH(int, closing);
        const Closing how = Closing(closing);
        QTemporaryDir exportFolder;
        // Only the replaceFiles case creates this file. In the other cases the folder stays empty,
        // and the check on its content further down proves that nothing was exported into it.
        const QString oldCertificate = exportFolder.filePath("TolvaAudio-Lumaro-Bridge-CA.cer");
        Action action = Action::manual;
        QStringList expected;
        QList<DialogScript::Step> steps;
        switch (Dialog(dialog)) {
        case Dialog::addHQPlayer:
            action = Action::manual;
            expected = {"HQPlayer manuell hinzufügen"};
            // The host is typed before the dialog is closed, so there is a valid answer that must
            // be dropped. If closing counted as OK, the request with this host would show among
            // the changing requests.
            steps = {[how](QWidget* shown) {
                shown->findChild<QLineEdit*>()->setText("10.0.0.9");
                closeWithoutAButton(shown, how);
            }};
            break;
        case Dialog::address:
            // Saving "Automatic" would clear this pin, which is no longer an active address.
            writeFile(home->layout().configurationFile(), R"({"advertisedAddress":"203.0.113.9"})");
            action = Action::address;
            expected = {"Bridge-Server IPv4"};
            steps = {closeIt(how)};
            break;
        case Dialog::trustCA:
            action = Action::trustCA;
            expected = {"Bridge-CA vertrauen"};
            steps = {closeIt(how)};
            break;
        case Dialog::repair:
            action = Action::repair;
            expected = {"Bridge reparieren"};
            steps = {closeIt(how)};
            break;
        case Dialog::uninstall:
            action = Action::uninstall;
            expected = {"Bridge deinstallieren"};
            steps = {closeIt(how)};
            break;
        case Dialog::deleteData:
            action = Action::uninstall;
            expected = {"Bridge deinstallieren", "Bridge-Daten löschen?"};
            // The first question is answered with its real button and only the second is closed.
            // This shows that the first answer alone neither runs the uninstall nor deletes
            // anything.
            steps = {pressButton("Daten nicht behalten"), closeIt(how)};
            break;
        case Dialog::folderChooser:
            action = Action::provideCA;
            // With no folder chosen in advance the chooser itself opens, and its title is the
            // instruction to the user.
            expected = {"Ordner für CA-Zertifikat und SHA-256-Prüfsumme auswählen."};
            steps = {closeIt(how)};
            break;
        case Dialog::replaceFiles:
            writeFile(oldCertificate, "old");
            // With the folder given here the chooser does not appear, so the question about
            // replacing is the only dialog expected. The file written just before is what makes
            // the manager ask.
            chosenFolder = exportFolder.path();
            action = Action::provideCA;
            expected = {"Vorhandene Dateien ersetzen?"};
            steps = {closeIt(how)};
            break;
        }
        // The values to compare with are taken after the switch, because the address case writes
        // the configuration file there. Taken earlier, that write would look like a change made by
        // the action.
        const QByteArray config = fileContent(home->layout().configurationFile());
        const int changeBefore = now().change;
        const qsizetype changing = changingRequests().size();
        launchctl->clearCalls();

        // The script is created before the click, so that it is already looking when the dialog
        // opens.
        DialogScript script(steps);
        click(action);
        // Quitting needs the application's own loop, because exit() works only on loops that are
        // running. The other three ways of closing are waited for with the fixture's settle().
        const Outcome outcome = how == Closing::applicationQuit ? settleInTheApplicationLoop() : settle();
        QCOMPARE(outcome.kind, Outcome::Kind::declined);

        QCOMPARE(script.seen, expected);
        // An operation could leave its mark in several places, so each is checked: the change
        // count, the busy and modal flags, the requests that change something, the launchctl
        // calls, the configuration file and the export folder.
        QCOMPARE(now().change, changeBefore);
        QVERIFY(!now().busy && !now().modal);
        QCOMPARE(changingRequests().size(), changing);
        QCOMPARE(launchctl->calls(), QStringList());
        QCOMPARE(fileContent(home->layout().configurationFile()), config);
        // For the replace question the old file has to be the only one left, with its old content
        // "old": a new checksum file beside it would already be half an export.
        QCOMPARE(QDir(exportFolder.path()).entryList(QDir::Files),
                 Dialog(dialog) == Dialog::replaceFiles ? QStringList{"TolvaAudio-Lumaro-Bridge-CA.cer"}
                                                        : QStringList());
        if (Dialog(dialog) == Dialog::replaceFiles)
            QCOMPARE(fileContent(oldCertificate), QByteArray("old"));
        // Declining is no failure, so the feedback line stays empty and nobody is asked to quit.
        QCOMPARE(feedbackText(), QString());
        QCOMPARE(quitRequests, 0);
    }

    // The message after a finished uninstall has only "OK": closing it ends the action as OK does.
    void closingTheUninstalledMessageQuits_data() {
        QTest::addColumn<int>("closing");
        for (const auto& closing : closings)
            QTest::newRow(closing.name) << int(closing.closing);
    }
    void closingTheUninstalledMessageQuits() {
        QFETCH(int, closing);
        const QString script = QDir(bundle.path()).filePath("Contents/Resources/uninstall.sh");
        // Exit code 0 lets the uninstall succeed at once without touching anything, which brings
        // up the final message as the second dialog.
        writeFile(script, "exit 0\n");
        DialogScript dialogs({pressButton("Daten behalten"), closeIt(Closing(closing))});
        click(Action::uninstall);
        const Outcome outcome =
            Closing(closing) == Closing::applicationQuit ? settleInTheApplicationLoop() : settle();
        QCOMPARE(outcome.kind, Outcome::Kind::done);
        // Exactly one quit request: closing the message must neither drop the quit nor, when the
        // application is ending anyway, ask for it twice.
        QCOMPARE(quitRequests, 1);
        QFile::remove(script);
        QCOMPARE(dialogs.seen, QStringList({"Bridge deinstallieren", "Bridge wurde deinstalliert."}));
        QVERIFY(!now().busy && !now().modal);
    }

    void wheelScrollsTheWindowAndSelectsNothing_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("delta");
        for (const char* control : {"HQPlayer pop-up", "DE", "EN"}) {
            QTest::addRow("%s, up", control) << QString(control) << 120;
            QTest::addRow("%s, down", control) << QString(control) << -120;
        }
    }
    void wheelScrollsTheWindowAndSelectsNothing() {
        QFETCH(QString, control);
        QFETCH(int, delta);
        ManagerWindow* window = this->window();
        // A height of 420 is far less than the content needs, so the vertical scroll bar gets a
        // range. The check on its maximum below makes sure of that, as a window without anything
        // to scroll would prove nothing.
        window->resize(780, 420);
        showWindow();
        QWidget* target = control == "DE"   ? static_cast<QWidget*>(languageDe())
                          : control == "EN" ? static_cast<QWidget*>(languageEn())
                                            : hqpList();
        QVERIFY(target->isEnabled());
        QScrollBar* bar = scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // From the middle the bar can move either way, so both the up and the down rows have room
        // to scroll.
        bar->setValue(bar->maximum() / 2);
        const int before = bar->value();
        const int index = hqpList()->currentIndex();
        // At index 2 there are entries above the current one, so a wheel step taken by the pop-up
        // could really change the selection.
        QCOMPARE(index, 2);

        turnWheelOver(target, delta);
        // Anything the wheel set off through queued signals gets its turn before the checks.
        QCoreApplication::processEvents();
        // Nothing was started: no operation ended and none runs.
        QCOMPARE(outcomes.size(), settled);
        QVERIFY(!now().busy);

        // A positive delta scrolls towards the top and lowers the bar's value, a negative one
        // raises it. The event has to get through the control under the pointer to the scroll area
        // for that.
        QVERIFY2(delta > 0 ? bar->value() < before : bar->value() > before,
                 qPrintable(QString("scrolled from %1 to %2").arg(before).arg(bar->value())));
        QCOMPARE(hqpList()->currentIndex(), index);
        QCOMPARE(requestsTo("/api/hqplayer/select").size(), 0);
        QCOMPARE(now().language, QString("de"));
        QVERIFY(languageDe()->isChecked() && !languageEn()->isChecked());
        QCOMPARE(requestsTo("/api/ui-language").size(), 0);
    }

    void keyboardStillSelectsAnHQPlayer() {
        showWindow();
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        hqpList()->setFocus();
        // The counterpart to the wheel test: the pop-up ignores the wheel but still takes keys. Up
        // moves from index 2 to index 1, the entry of the first player, so the one request must
        // carry the id hq-1.
        QTest::keyClick(hqpList(), Qt::Key_Up);
        settle();
        const auto sent = requestsTo("/api/hqplayer/select");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"id", "hq-1"}}));
    }

    // The host field's answer reaches the state, which trims it before sending.
    void typedHostIsSentTrimmed() {
        QString placeholder;
        DialogScript script({[&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            placeholder = field->placeholderText();
            field->setText("  10.0.0.9 \n");
            // pressButton() only makes the step; the second pair of parentheses runs it on the
            // dialog straight away, after the text has been typed.
            pressButton("OK")(dialog);
        }});
        click(Action::manual);
        // The dialog has to have been seen before the outcome is waited for, since the click may
        // return before it opens.
        QTRY_VERIFY_WITH_TIMEOUT(!script.seen.isEmpty(), 20000);
        settle();
        QCOMPARE(script.seen, QStringList{"HQPlayer manuell hinzufügen"});
        QCOMPARE(placeholder, QString("localhost"));
        const auto sent = requestsTo("/api/config/hqplayer");
        QCOMPARE(sent.size(), 1);
        // Blanks on both sides and the line break are gone, and the object is compared whole, so
        // an extra member in the request would fail too.
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"host", "10.0.0.9"}}));
    }

    // The picker opens on the pinned address while it is active, else on "Automatic".
    void addressPickerOpensOnThePin_data() {
        QTest::addColumn<QString>("pin");
        QTest::newRow("no pin") << "";
        QTest::newRow("vanished pin") << "203.0.113.9";
        QTest::newRow("active pin") << "first active";
    }
    void addressPickerOpensOnThePin() {
        QFETCH(QString, pin);
        const QStringList addresses = BridgeService::availableIPv4();
        if (pin == "first active") {
            if (addresses.isEmpty())
                QSKIP("this machine has no active IPv4 address besides loopback");
            // The row's "first active" is only a marker. The real address is known on the running
            // machine alone and replaces it before the configuration is written.
            pin = addresses.first();
        }
        writeFile(home->layout().configurationFile(),
                  pin.isEmpty() ? QByteArray("{}")
                                : QJsonDocument(QJsonObject{{"advertisedAddress", pin}}).toJson());
        int openedOn = -1;
        QString first;
        DialogScript script({[&](QWidget* dialog) {
            auto* picker = dialog->findChild<QComboBox*>();
            openedOn = picker->currentIndex();
            first = picker->itemText(0);
            pressButton("Abbrechen")(dialog);
        }});
        click(Action::address);
        QCOMPARE(settle().kind, Outcome::Kind::declined);
        QCOMPARE(script.seen, QStringList{"Bridge-Server IPv4"});
        QCOMPARE(first, QString("Automatisch"));
        // Entry 0 is "Automatisch", so the address at position i of the list is entry i + 1. The
        // first active address is expected at 1; an empty or vanished pin is not in the list and
        // gives 0.
        QCOMPARE(openedOn, addresses.contains(pin) ? int(addresses.indexOf(pin)) + 1 : 0);
        QCOMPARE(now().change, 0);
    }

    void wheelOverTheAddressPickerChangesNothing() {
        // With no address the picker has just the "Automatic" entry. A wheel step could not change
        // it then, and the test would pass without testing anything.
        if (BridgeService::availableIPv4().isEmpty())
            QSKIP("this machine has no active IPv4 address besides loopback");
        int before = -1;
        int after = -1;
        DialogScript script({[&](QWidget* dialog) {
            auto* picker = dialog->findChild<QComboBox*>();
            before = picker->currentIndex();
            turnWheelOver(picker, -120);
            after = picker->currentIndex();
            // The dialog is saved, not cancelled, so that a changed choice would end up in the
            // configuration. The last check reads it from there and expects no pin.
            pressButton("Speichern")(dialog);
        }});
        click(Action::address);
        settle();
        QCOMPARE(script.seen, QStringList{"Bridge-Server IPv4"});
        QCOMPARE(before, 0);
        QCOMPARE(after, 0);
        QVERIFY(!BridgeService(home->layout()).pinnedIPv4());
    }

    void outsideTextIsPlainText_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("markup");
        for (const char* source : {"HQPlayer name", "HQPlayer endpoint", "Roon zone", "error reply"})
            for (const char* markup :
                 {"<b>fett</b> Studio", "<font color=red size=6>Studio</font>", "<html><i>Zone</i></html>"})
                QTest::addRow("%s, %s", source, markup) << QString(source) << QString(markup);
    }
    void outsideTextIsPlainText() {
        QFETCH(QString, source);
        QFETCH(QString, markup);
        QLabel* label = nullptr;
        QString expected;
        if (source == "error reply") {
            server->setReply(
                "/api/hqplayers/discover",
                Reply{500, QJsonDocument(QJsonObject{{"error", markup}}).toJson(), {}, 0, false});
            click(Action::discover);
            settle();
            label = this->label("feedback");
            expected = "HTTP 500 · " + markup;
        } else if (source == "Roon zone") {
            serve([&](QJsonObject& document) {
                QJsonObject roon = document["roon"].toObject();
                roon["activeZone"] = markup;
                // toObject() returns a copy. The changed object has to be stored back, or the
                // document would go out unchanged; the other edits of nested members in these
                // tests follow the same order.
                document["roon"] = roon;
            });
            label = this->label("roonStatus");
            expected = "● Roon: Verbunden · Core · Zone: " + markup;
        } else {
            const bool name = source == "HQPlayer name";
            serve([&](QJsonObject& document) {
                QJsonObject runtime = document["runtime"].toObject();
                runtime[name ? "name" : "endpoint"] = markup;
                document["runtime"] = runtime;
            });
            label = this->label(name ? "hqpName" : "hqpEndpoint");
            expected = markup;
        }
        QCOMPARE(shownText(label), expected);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Qt's accessible label turns markup into its plain text, so this hears the tags only when plain.
        QCOMPARE(accessibleName(label), expected);
    }

    void everyLabelIsPlainText() {
        // The monitor is opened first, so that its labels exist and can be checked together with
        // the window's own.
        click(Action::monitor);
        QList<QLabel*> labels = window()->findChildren<QLabel*>();
        QVERIFY(monitorWindow());
        labels += monitorWindow()->findChildren<QLabel*>();
        // The loop below would pass on an empty list. The lower bound makes sure that real labels
        // were found.
        QVERIFY(labels.size() > 20);
        for (QLabel* label : labels)
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
    }

    void longWordsWrapInsideTheirSection_data() {
        QTest::addColumn<QString>("source");
        for (const char* source :
             {"error page", "error text", "HQPlayer endpoint", "Roon zone", "HQPlayer pop-up item"})
            QTest::newRow(source) << QString(source);
    }
    void longWordsWrapInsideTheirSection() {
        QFETCH(QString, source);
        showWindow();
        ManagerWindow* window = this->window();
        QScrollArea* scroll = scrollArea();
        const int windowWidth = window->width();
        // The widths are taken with the usual short texts and compared by index at the end, so a
        // section that grew with the long word is found even when the window kept its size.
        QList<int> widths;
        for (QWidget* section : sections())
            widths.append(section->width());

        // 2000 letters without a space offer no ordinary place to wrap. A label that cannot break
        // inside a word would ask for a width many times that of the window.
        const QString word = QString(2000, QLatin1Char('x'));
        // It stays null for the pop-up item, which is not shown in a label. The checks on wrapping
        // at the end are skipped for that row, while those on the widths apply to all.
        QLabel* label = nullptr;
        if (source == "error page" || source == "error text") {
            const QByteArray body =
                source == "error page"
                    ? "<html><body><h1>Internal_Server_Error</h1><p>" + word.toLatin1() + "</p></body></html>"
                    : QJsonDocument(QJsonObject{{"error", word}}).toJson();
            // Both bodies go out with the same status and Content-Type, so the rows differ only in
            // whether the body is a page or a JSON error.
            server->setReply("/api/hqplayers/discover",
                             Reply{500, body, {{"Content-Type", "text/html"}}, 0, false});
            click(Action::discover);
            settle();
            label = this->label("feedback");
        } else if (source == "Roon zone") {
            serve([&](QJsonObject& document) {
                QJsonObject roon = document["roon"].toObject();
                roon["activeZone"] = word;
                document["roon"] = roon;
            });
            label = this->label("roonStatus");
        } else if (source == "HQPlayer pop-up item") {
            serve([&](QJsonObject& document) {
                QJsonArray players = document["hqplayers"].toArray();
                QJsonObject first = players[0].toObject();
                first["name"] = word;
                players[0] = first;
                document["hqplayers"] = players;
            });
            QVERIFY(hqpList()->itemText(1).contains(word));
        } else {
            serve([&](QJsonObject& document) {
                QJsonObject runtime = document["runtime"].toObject();
                runtime["endpoint"] = word;
                document["runtime"] = runtime;
            });
            label = this->label("hqpEndpoint");
        }
        settleLayout();

        QCOMPARE(window->width(), windowWidth);
        // Content as wide as the viewport means that nothing is hidden at the side and no
        // horizontal scrolling is needed.
        QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
        const QList<QWidget*> blocks = sections();
        for (qsizetype i = 0; i < blocks.size(); ++i)
            QCOMPARE(blocks[i]->width(), widths[i]);
        // The button's corner is mapped into the viewport's coordinates, so that both rectangles
        // have the same origin. Content grown too wide would push the English segment out at the
        // right.
        const QRect language =
            QRect(languageEn()->mapTo(scroll->viewport(), QPoint(0, 0)), languageEn()->size());
        QVERIFY2(scroll->viewport()->rect().contains(language),
                 qPrintable(QString::number(language.right())));
        if (label) {
            // Only the first 200 of the 2000 letters are asked for, so a message that the manager
            // shortens still passes.
            QVERIFY(shownText(label).contains(word.left(200)));
            QVERIFY(label->width() <= scroll->viewport()->width());
            // More than three line heights cannot come from a single line with its margins, so the
            // word must have been broken.
            QVERIFY2(label->height() > 3 * label->fontMetrics().lineSpacing(), "the word is not wrapped");
        }
    }

    // Labels keep the heights they measured, but a new text, font or margin is measured afresh at every
    // width a layout asks for.
    void labelsMeasureWhatTheyShowNow_data() {
        QTest::addColumn<bool>("selectable");
        QTest::newRow("wrapping") << false;
        QTest::newRow("selectable") << true;
    }
    void labelsMeasureWhatTheyShowNow() {
        QFETCH(bool, selectable);
        std::unique_ptr<QLabel> label;
        if (selectable)
            label = std::make_unique<SelectableLabel>();
        else
            label = std::make_unique<WrappingLabel>();
        // A selectable label takes its text through setOutsideText(), which inserts the break
        // opportunities. Calling setText() on it would measure a different text.
        const auto show = [&](const QString& text) {
            if (auto* outside = qobject_cast<SelectableLabel*>(label.get()))
                outside->setOutsideText(text);
            else
                label->setText(text);
        };
        // The widths follow the font: 20 and 60 average characters. The paragraph of 30 words has
        // 149 characters, about eight lines at the narrow width and three at the wide one, so the
        // two heights clearly differ.
        const int narrow = 20 * label->fontMetrics().averageCharWidth();
        const int wide = 3 * narrow;
        show(QStringLiteral("short"));
        const int shortNarrow = label->heightForWidth(narrow);
        const int shortWide = label->heightForWidth(wide);
        const QString paragraph = QStringList(30, QStringLiteral("word")).join(u' ');
        show(paragraph);
        const int longNarrow = label->heightForWidth(narrow);
        const int longWide = label->heightForWidth(wide);
        QVERIFY(longNarrow > shortNarrow);
        QVERIFY(longNarrow > longWide);
        // The narrow height is asked for again after the wide one. A memory of only the last
        // answer, used without looking at the width, would fail here.
        QCOMPARE(label->heightForWidth(narrow), longNarrow);

        const QFont original = label->font();
        QFont larger = original;
        larger.setPointSizeF(larger.pointSizeF() * 2);
        label->setFont(larger);
        QVERIFY(label->heightForWidth(narrow) > longNarrow);
        // Going back to the first font has to bring back the first height, so a change of font
        // must drop the measured heights in both directions.
        label->setFont(original);
        QCOMPARE(label->heightForWidth(narrow), longNarrow);

        label->setContentsMargins(0, 10, 0, 10);
        // Ten pixels above and ten below add exactly 20. The side margins stay zero, so the lines
        // break as before and only the height can change.
        QCOMPARE(label->heightForWidth(wide), longWide + 20);
        label->setContentsMargins(0, 0, 0, 0);

        show(QStringLiteral("short"));
        QCOMPARE(label->heightForWidth(narrow), shortNarrow);
        QCOMPARE(label->heightForWidth(wide), shortWide);
    }

    // A selectable label keeps its sizes across a new text only where the new one lies exactly as the old;
    // every other change measures like a fresh label with that text.
    void selectableLabelsMeasureLikeAFreshOne_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("a second later") << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58"
                                        << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:59";
        // The two texts have the same length and their spaces in the same places. Only the widths
        // of the letters differ, so comparing lengths and spaces is not enough to keep the old
        // sizes.
        QTest::newRow("narrow letters to wide ones") << "iiiii iiiii iiiii"
                                                     << "WWWWW WWWWW WWWWW";
        // Both texts have 22 characters and the same letters in the same order; only the place of
        // the first space differs, and with it where the lines can break.
        QTest::newRow("a space moved") << "abcdefgh ijklmnop qrst"
                                       << "abcdefghijkl mnop qrst";
        QTest::newRow("umlauts") << "Größe über alles"
                                 << "Grosse uber alles";
        // Here a single space becomes a line break, so the length stays the same while the text
        // now always needs two lines.
        QTest::newRow("a line break") << "first line second line"
                                      << "first line\nsecond line";
        QTest::newRow("a long word") << QString(60, QLatin1Char('m')) << QString(60, QLatin1Char('n'));
        // The Cyrillic word has as many letters as the Latin one, but its glyphs have other widths
        // and may come from another font.
        QTest::newRow("another script") << "Kontakt 12:00"
                                        << "Контакт 12:00";
    }
    void selectableLabelsMeasureLikeAFreshOne() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        SelectableLabel label;
        const int unit = label.fontMetrics().averageCharWidth();
        // The widths range from 4 average characters, narrower than most words here, to 200, where
        // each row without a line break fits on one line.
        const QList<int> widths{4 * unit, 9 * unit, 14 * unit, 30 * unit, 200 * unit};
        label.setOutsideText(before);
        // The results are not needed. These calls make the label measure the old text at every
        // width compared later, so a size wrongly kept has the chance to show up.
        label.sizeHint();
        label.minimumSizeHint();
        for (int width : widths)
            label.heightForWidth(width);
        label.setOutsideText(after);
        SelectableLabel fresh;
        fresh.setOutsideText(after);
        QCOMPARE(label.sizeHint(), fresh.sizeHint());
        QCOMPARE(label.minimumSizeHint(), fresh.minimumSizeHint());
        for (int width : widths)
            QCOMPARE(label.heightForWidth(width), fresh.heightForWidth(width));
    }

    // A column keeps its arrangement only for a label whose new text lies like the old one; whatever it
    // keeps or redoes, the label ends up where a freshly arranged column puts it.
    void labelColumnsArrangeLikeAFreshOne_data() {
        // The column "steady" says whether the text lies as before. It is true just for the row
        // where one digit replaces another; a longer, a shorter and a wider text all have to ask
        // for a new arrangement.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("steady");
        QTest::newRow("a second later") << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58"
                                        << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:59" << true;
        QTest::newRow("a longer text") << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58"
                                       << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58, and a good "
                                          "deal more that wraps onto further lines"
                                       << false;
        QTest::newRow("narrow letters to wide ones") << "iiiii iiiii iiiii iiiii iiiii iiiii"
                                                     << "WWWWW WWWWW WWWWW WWWWW WWWWW WWWWW" << false;
        QTest::newRow("shorter") << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58"
                                 << "Letzter erfolgreicher Kontakt: –" << false;
    }
    // The contact line has 50 characters and the column is 24 wide, so the label has several
    // lines. A height that was kept wrongly would then move the label below it.
    void labelColumnsArrangeLikeAFreshOne() { arrangesLikeAFreshOne(&SelectableLabel::setOutsideText, 24); }

    // A wrapping status line whose count moves on keeps its column's arrangement; any other new text is
    // arranged afresh, and either way it ends up where a freshly arranged column puts it.
    void wrappingLabelsInAColumnArrangeLikeAFreshOne_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("steady");
        // From 12 to 13 and from 3 to 4 one digit takes the place of another, so each word keeps
        // its place. From 9 to 10 a digit is added and everything behind it moves, even if the
        // number of lines stays the same.
        QTest::newRow("a count moved on") << "● Normal · Offen: 12 · Neu / 60 s: 3 · Peak: 20"
                                          << "● Normal · Offen: 13 · Neu / 60 s: 4 · Peak: 20" << true;
        QTest::newRow("a longer count") << "● Normal · Offen: 9 · Neu / 60 s: 3 · Peak: 20"
                                        << "● Normal · Offen: 10 · Neu / 60 s: 3 · Peak: 20" << false;
        QTest::newRow("another word") << "● Normal · Offen: 12 · Neu / 60 s: 3 · Peak: 20"
                                      << "● Normal · Offen: 12 · Neu / 60 s: 3 · Gipfel: 20" << false;
    }
    void wrappingLabelsInAColumnArrangeLikeAFreshOne() {
        arrangesLikeAFreshOne(&WrappingLabel::showText, 18);
    }

    // A text that lies like the old one repaints only the words that changed, and the window then shows
    // what a window that painted the new text whole shows.
    void steadyLabelsRepaintOnlyWhatChanged_data() {
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("contact a second later")
            << true << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58"
            << "Letzter erfolgreicher Kontakt: 30.12.2026 12:00:59";
        QTest::newRow("counts moved on") << false << "● Normal · Offen: 12 · Neu / 60 s: 3 · Peak: 20"
                                         << "● Normal · Offen: 13 · Neu / 60 s: 4 · Peak: 20";
    }
    void steadyLabelsRepaintOnlyWhatChanged() {
        QFETCH(bool, selectable);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Unlike the column used for the arrangement tests, this one is 80 characters wide, so the
        // text stands on one line and a changed word is a small part of the width.
        struct Column {
            QWidget container;
            QLabel* label = nullptr;
            Column(bool selectable, const QString& text) {
                auto* layout = new LabelColumn(&container);
                layout->setContentsMargins(0, 0, 0, 0);
                if (selectable) {
                    auto* outside = new SelectableLabel;
                    makeSecondaryLike(outside);
                    label = outside;
                } else {
                    label = new WrappingLabel;
                }
                layout->addWidget(new QLabel(QStringLiteral("above")));
                layout->addWidget(label);
                layout->addStretch(1);
                show(text);
                container.resize(80 * label->fontMetrics().averageCharWidth(), 200);
                container.show();
            }
            static void makeSecondaryLike(QLabel* label) {
                QPalette palette = label->palette();
                QColor colour = palette.color(QPalette::WindowText);
                // The colour is partly transparent, like that of secondary text. If a partial
                // repaint drew new words over old ones without clearing them, the pixels would
                // differ from those of a fresh window.
                colour.setAlphaF(0.6);
                palette.setColor(QPalette::WindowText, colour);
                label->setPalette(palette);
            }
            void show(const QString& text) {
                if (auto* outside = qobject_cast<SelectableLabel*>(label))
                    outside->setOutsideText(text);
                else
                    static_cast<WrappingLabel*>(label)->showText(text);
            }
            QImage shown() const {
                // The picture is taken from the window on the screen. QWidget::grab() would paint
                // the label anew as a whole and so hide pixels left over from a partial repaint.
                return container.screen()->grabWindow(container.winId()).toImage().copy(label->geometry());
            }
        };
        Column column(selectable, before);
        QVERIFY(QTest::qWaitForWindowExposed(&column.container));
        // Every paint of the first arrangement done, so that the kept layout is the drawn one.
        QTRY_VERIFY(!column.shown().isNull());
        // Paint events still waiting are handled before the watch is installed; one from the first
        // showing would cover the whole label and spoil the measurement.
        QCoreApplication::processEvents();
        QRegion painted;
        struct PaintWatch : QObject {
            QRegion* region;
            explicit PaintWatch(QRegion* region) : region(region) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    *region += static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } watch(&painted);
        column.label->installEventFilter(&watch);
        column.show(after);
        QTRY_VERIFY(!painted.isEmpty());
        // The bounding box reaches from the first changed word to the last. In the row with the
        // counts that is from "12" to "3", about 18 characters in a column of 80, well below half;
        // a full repaint would cover the whole width.
        QVERIFY2(painted.boundingRect().width() < column.label->width() / 2,
                 qPrintable(QStringLiteral("repainted %1 of %2 pixels' width")
                                .arg(painted.boundingRect().width())
                                .arg(column.label->width())));
        QCOMPARE(column.label->text(), after);

        Column fresh(selectable, after);
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.container));
        QTRY_VERIFY(!fresh.shown().isNull());
        QCOMPARE(column.label->geometry(), fresh.label->geometry());
        // Both pictures are compared pixel by pixel, so a word not repainted, or cut off at its
        // edge, is found here even though text() is already right.
        QCOMPARE(column.shown(), fresh.shown());
    }

    // Shaped glyphs kept from the old font would give the old widths.
    void selectableLabelsMeasureTheirNewFont() {
        SelectableLabel label;
        const QString text = QStringLiteral("Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58");
        label.setOutsideText(text);
        const int unit = label.fontMetrics().averageCharWidth();
        // Measuring and painting once with the old font fills whatever the label keeps for the
        // next time. Without these calls the new font would meet an empty label and the test could
        // not fail.
        label.sizeHint();
        label.heightForWidth(20 * unit);
        label.grab();
        QFont larger = label.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        label.setFont(larger);
        SelectableLabel fresh;
        fresh.setFont(larger);
        fresh.setOutsideText(text);
        QCOMPARE(label.sizeHint(), fresh.sizeHint());
        // The unit still comes from the old font. That does not matter, as both labels are asked
        // for the same width in pixels.
        QCOMPARE(label.heightForWidth(40 * unit), fresh.heightForWidth(40 * unit));
        label.resize(label.sizeHint());
        fresh.resize(fresh.sizeHint());
        QCOMPARE(label.grab().toImage(), fresh.grab().toImage());
    }

    // While nothing is selected a selectable label draws its text itself; it must show exactly what
    // QLabel's text control draws for the same text, at every width and alignment.
    void selectableLabelsDrawLikeTheTextControl_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<int>("alignment");
        const QString contact = QStringLiteral("Letzter erfolgreicher Kontakt: 30.12.2026 12:00:58");
        // This is QLabel's default alignment. The last two rows move the text to the right and the
        // centre, top and bottom, where a label drawing its own lines has to compute other
        // offsets.
        const int standard = int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("contact") << contact << 80 << true << standard;
        QTest::newRow("contact wrapped") << contact << 20 << true << standard;
        QTest::newRow("dash and dot")
            << QStringLiteral("● Status unbestätigt · –") << 40 << false << standard;
        QTest::newRow("long word") << QString(90, QLatin1Char('m')) << 24 << true << standard;
        QTest::newRow("top right") << contact << 30 << false << int(Qt::AlignRight | Qt::AlignTop);
        QTest::newRow("centred") << contact << 30 << false << int(Qt::AlignHCenter | Qt::AlignBottom);
    }
    void selectableLabelsDrawLikeTheTextControl() {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(bool, secondary);
        QFETCH(int, alignment);
        SelectableLabel label;
        label.setAlignment(Qt::Alignment(alignment));
        if (secondary) {
            QPalette palette = label.palette();
            QColor colour = palette.color(QPalette::WindowText);
            colour.setAlphaF(0.6);
            palette.setColor(QPalette::WindowText, colour);
            label.setPalette(palette);
        }
        // A text before the one compared, so that the kept layout has to follow a change.
        label.setOutsideText(QStringLiteral("earlier text"));
        const int width = columns * label.fontMetrics().averageCharWidth();
        // The seven extra pixels give the text room to move. In a label exactly as high as its
        // text, top, centre and bottom alignment would all look the same.
        label.resize(width, label.heightForWidth(width) + 7);
        label.grab();
        label.setOutsideText(text);
        label.resize(width, label.heightForWidth(width) + 7);

        QLabel reference;
        reference.setTextFormat(Qt::PlainText);
        reference.setWordWrap(true);
        reference.setTextInteractionFlags(label.textInteractionFlags());
        reference.setAlignment(label.alignment());
        reference.setPalette(label.palette());
        // The reference gets text() with the inserted break opportunities, not the outside text,
        // so both labels can break long words at the same places. With the interaction flags
        // copied above, QLabel draws through its text control.
        reference.setText(label.text());
        reference.resize(label.size());
        QCOMPARE(label.grab().toImage(), reference.grab().toImage());
    }

    // The text control takes over for a selection, on the new text, and hands back once it is gone.
    void selectionWorksAfterANewText() {
        QWidget window;
        auto* label = new SelectableLabel(&window);
        label->setOutsideText(QStringLiteral("first text here"));
        label->resize(40 * label->fontMetrics().averageCharWidth(), label->sizeHint().height());
        window.resize(label->size() + QSize(10, 10));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage before = label->grab().toImage();
        label->setOutsideText(QStringLiteral("alpha beta gamma"));
        const QImage unselected = label->grab().toImage();
        QVERIFY(unselected != before);
        const QFontMetrics metrics = label->fontMetrics();
        // The point lies after "alpha be", in the middle of the word "beta", and half way down the
        // label. A slightly different glyph position still hits the same word.
        const QPoint onBeta(label->contentsRect().left() +
                                metrics.horizontalAdvance(QStringLiteral("alpha be")),
                            label->height() / 2);
        QTest::mouseDClick(label, Qt::LeftButton, {}, onBeta);
        QCOMPARE(label->selectedText(), QStringLiteral("beta"));
        QCOMPARE(label->selectedOutsideText(), QStringLiteral("beta"));
        // The selection has to be visible too, so the picture must differ from the unselected one.
        QVERIFY(label->grab().toImage() != unselected);
        label->setSelection(0, 0);
        // The focus is given up as well, because a focused label may draw a cursor or frame, and
        // the last picture has to equal the one before the selection exactly.
        label->clearFocus();
        QVERIFY(!label->hasSelectedText());
        QCOMPARE(label->grab().toImage(), unselected);
    }

    // A pass that shows the same texts repaints none of the labels.
    void anUnchangedPassRepaintsNoLabel() {
        showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // One pass and its paints are done before counting, so that anything left over from
        // showing the window is not taken for a repaint by the second pass.
        pass();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        int paints = 0;
        EventCounter counter(QEvent::Paint, &paints);
        const char* const names[] = {"bridgeEndpoint", "bridgeContact", "addressText", "hqpEndpoint",
                                     "hqpContact"};
        for (const char* name : names)
            widget<SelectableLabel>(name)->installEventFilter(&counter);
        const QString contact = widget<SelectableLabel>("bridgeContact")->text();
        pass();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Had the time of the last contact moved on, a repaint would be right. This check makes
        // sure that the texts really stayed the same before the count is judged.
        QCOMPARE(widget<SelectableLabel>("bridgeContact")->text(), contact);
        QCOMPARE(paints, 0);
    }

    void copyingAWrappedWordLeavesOutTheBreaks() {
        const QString word = QString(200, QLatin1Char('y'));
        serve([&](QJsonObject& document) {
            QJsonObject runtime = document["runtime"].toObject();
            runtime["endpoint"] = word;
            document["runtime"] = runtime;
        });
        showWindow();
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        auto* label = widget<SelectableLabel>("hqpEndpoint");
        // This makes sure that the label did insert break opportunities. Otherwise copying would
        // give the right word without anything to leave out.
        QVERIFY(label->text() != word);
        QCOMPARE(accessibleName(label), word);
        label->setFocus();
        // The length is taken from text(), which counts the inserted characters too. With the 200
        // letters of the word alone the end would stay unselected.
        label->setSelection(0, int(label->text().size()));
        // An emptied clipboard keeps text copied earlier from passing for the result.
        QApplication::clipboard()->clear();
        QTest::keySequence(label, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), word);
    }

    void quitShortcutReachesTheQuitPathFromTheMonitor_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("interruptible");
        QTest::addColumn<int>("quits");
        QTest::newRow("idle") << false << false << 1;
        QTest::newRow("busy with an operation that must finish: not before its end") << true << false << 0;
        QTest::newRow("busy with a waiting operation: cancelled, then quits") << true << true << 1;
    }
    void quitShortcutReachesTheQuitPathFromTheMonitor() {
        QFETCH(bool, busy);
        QFETCH(bool, interruptible);
        QFETCH(int, quits);
        click(Action::monitor);
        QWidget* monitor = monitorWindow();
        QVERIFY(monitor);
        // With the main window hidden and the monitor active, the key press has to find the quit
        // path from the monitor's side; the main window cannot take it.
        window()->hide();
        monitor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(monitor));
        // The held operation exists only in the busy rows. Whether it can be interrupted is fixed
        // when it is made: byQuit lets the quit cancel it, never makes the quit wait.
        std::optional<HeldOperation> held;
        if (busy)
            held.emplace(manager->state(), interruptible ? ManagerState::Interruption::byQuit
                                                         : ManagerState::Interruption::never);
        QTest::keyClick(monitor, Qt::Key_Q, Qt::ControlModifier);
        // The count is read while the operation is still held. That is why the row with an
        // operation that must finish expects 0 here, although it may quit once the operation has
        // ended.
        QCOMPARE(quitRequests, quits);
        held.reset();
        settle();
    }

    void editShortcutsReachTheMonitor() {
        click(Action::monitor);
        QWidget* monitor = monitorWindow();
        QVERIFY(monitor);
        window()->hide();
        monitor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(monitor));
        auto* details = monitor->findChild<ReportView*>();
        details->setPlainText("ID  Ziel\n7   127.0.0.1:4321");
        details->setFocus();
        QApplication::clipboard()->clear();
        // Both shortcuts are sent to the monitor window, not to the text view, and still have to
        // work on the focused view. The clipboard can hold the whole text only if selecting and
        // copying both arrived.
        QTest::keySequence(monitor, QKeySequence::SelectAll);
        QTest::keySequence(monitor, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), details->toPlainText());
    }

    void statusLabelsTellAScreenReaderTheirText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("bridgeStatus");
        QTest::newRow("German") << "de"
                                << "● Läuft / erreichbar";
        QTest::newRow("English") << "en"
                                 << "● Running / reachable";
    }
    void statusLabelsTellAScreenReaderTheirText() {
        QFETCH(QString, language);
        QFETCH(QString, bridgeStatus);
        if (language == "en") {
            server->setReply("/api/connection-inspector?manager=1",
                             Reply{200, managerView("en", 2), {}, 0, false});
            pass();
        }
        QCOMPARE(now().language, language);
        click(Action::discover);
        settle();
        // One label is compared with a fixed text. The loop below only compares the name with what
        // is shown and would also pass if both were empty or in the wrong language.
        QCOMPARE(accessibleName(label("bridgeStatus")), bridgeStatus);
        for (const char* name :
             {"bridgeStatus", "bridgeEndpoint", "bridgeContact", "addressText", "hqpName", "hqpStatus",
              "hqpEndpoint", "hqpContact", "roonStatus", "discovery", "inspectorSummary", "feedback"})
            QCOMPARE(accessibleName(label(name)), shownText(label(name)));
    }

    void assistiveActionsDoWhatAClickDoes_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        for (const char* control : {"checkbox", "EN"}) {
            QTest::addRow("%s, toggle", control)
                << QString(control) << QAccessibleActionInterface::toggleAction();
            QTest::addRow("%s, press", control)
                << QString(control) << QAccessibleActionInterface::pressAction();
        }
    }
    void assistiveActionsDoWhatAClickDoes() {
        QFETCH(QString, control);
        QFETCH(QString, action);
        QAbstractButton* button = control == "EN" ? languageEn() : this->control(Action::diagnostic);
        const bool before = button->isChecked();
        if (control == "EN") {
            // Both replies are in place before the action: the first confirms the choice, the
            // second lets the documents read afterwards report the same language and revision. An
            // unchanged document would still say German.
            server->setReply(
                "/api/ui-language",
                Reply{200, R"({"localePreference":{"locale":"en","revision":2}})", {}, 0, false});
            server->setReply("/api/connection-inspector?manager=1",
                             Reply{200, managerView("en", 2), {}, 0, false});
        }
        const int changeBefore = now().change;
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(interface && interface->actionInterface());
        interface->actionInterface()->doAction(action);
        // The action may return before its operation has started, so the test waits for the change
        // count to rise before it lets the operation settle.
        QTRY_VERIFY(now().change > changeBefore);
        settle();
        if (control == "EN") {
            QVERIFY(button->isChecked() && !languageDe()->isChecked());
            QCOMPARE(now().language, QString("en"));
            QCOMPARE(this->control(Action::start)->text(), QString("Start Bridge Server"));
            QCOMPARE(requestsTo("/api/ui-language").size(), 1);
        } else {
            const auto sent = requestsTo("/api/diagnostic-log/enabled");
            QCOMPARE(sent.size(), 1);
            // The request carries the opposite of the state before, so an action that toggled
            // twice, or sent the old state, is found.
            QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"enabled", !before}}));
        }
    }

    // The header's logo fills its 64 × 55 points sharply on every screen, with the pixels the large
    // picture scaled smoothly would give: from the pictures drawn at build time where they fit the screen.
    void logoFillsItsPlaceAtEveryPixelRatio_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("normal screen") << 1.0;
        QTest::newRow("Retina screen") << 2.0;
        QTest::newRow("no picture drawn for it") << 3.0;
    }
    void logoFillsItsPlaceAtEveryPixelRatio() {
        QFETCH(qreal, ratio);
        const QString large = QStringLiteral(TOLVA_ARTWORK_DIR "/tolva-audio-logo.png");
        // At ratio 1 this is 64 × 55 pixels, at 2 it is 128 × 110 and at 3 it is 192 × 165. The
        // size in points stays 64 × 55 each time, which the next checks ask of the pixmap.
        const QSize pixels = (QSizeF(64, 55) * ratio).toSize();
        const QPixmap logo = logoPixmap(large, QSize(64, 55), ratio);
        QCOMPARE(logo.deviceIndependentSize(), QSizeF(64, 55));
        QCOMPARE(logo.devicePixelRatio(), ratio);
        // The picture is converted before scaling so that colours are mixed weighted by their
        // opacity and transparent edges get no fringe. The logo is converted to the same format,
        // since images of different formats do not compare as equal.
        QImage expected = QImage(large)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        expected.setDevicePixelRatio(ratio);
        QCOMPARE(logo.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    }

    void missingLogoLeavesItsPlaceEmpty() {
        const QTemporaryDir empty;
        // A file that is not there gives a null pixmap, which callers can test for.
        QVERIFY(logoPixmap(empty.filePath("tolva-audio-logo.png"), QSize(64, 55), 1).isNull());
    }

    // The HQPlayer's name is the heading of its column: one line, whatever its length, so the status below
    // it stays where it is; the whole name is in the tooltip and the accessible description.
    void longHqPlayerNamesEndInAnEllipsis_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << "Studio" << false;
        QTest::newRow("2,000 characters, one word") << QString(2000, QLatin1Char('x')) << true;
        QTest::newRow("2,000 characters, words") << QString("Wohnzimmer ").repeated(180) << true;
        // Line breaks inside the name must not give the heading a second line, and the markup row
        // below checks that tags are shown and shortened like any other text.
        QTest::newRow("line breaks") << "Studio\nKüche\nBad " + QString(300, QLatin1Char('y')) << true;
        QTest::newRow("markup") << "<b>" + QString(400, QLatin1Char('z')) + "</b>" << true;
    }
    void longHqPlayerNamesEndInAnEllipsis() {
        QFETCH(QString, name);
        QFETCH(bool, elided);
        showWindow();
        ManagerWindow* window = this->window();
        const int windowWidth = window->width();
        // The position is taken with the usual name and compared after the long one, in window
        // coordinates. A heading that grew by a line would push the status down.
        const int statusTop = label("hqpStatus")->mapTo(window, QPoint(0, 0)).y();
        serve([&](QJsonObject& document) {
            QJsonObject runtime = document["runtime"].toObject();
            runtime["name"] = name;
            document["runtime"] = runtime;
        });
        settleLayout();

        auto* heading = qobject_cast<ElidedLabel*>(label("hqpName"));
        QVERIFY(heading);
        QCOMPARE(heading->text(), name);
        QCOMPARE(heading->textFormat(), Qt::PlainText);
        QCOMPARE(heading->height(), heading->fontMetrics().height());
        QCOMPARE(label("hqpStatus")->mapTo(window, QPoint(0, 0)).y(), statusTop);
        QCOMPARE(window->width(), windowWidth);
        QCOMPARE(heading->isElided(), elided);
        // The text really drawn has to fit the heading's inner width. An ellipsis at the end alone
        // would not show that it was cut at the right place.
        QVERIFY(heading->fontMetrics().horizontalAdvance(heading->shownText()) <=
                heading->contentsRect().width());
        QCOMPARE(heading->accessibleDescription(), name);
        if (elided) {
            QVERIFY(heading->shownText().endsWith(QChar(0x2026)));
            // The tooltip is escaped markup that shows the whole name as text.
            QTextDocument tip;
            tip.setHtml(heading->toolTip());
            // Setting the tooltip as HTML turns the escaped characters back into text. Break
            // opportunities added for wrapping are taken out, so the name has to come back letter
            // by letter, its line breaks and tags included.
            QCOMPARE(withoutBreakOpportunities(tip.toPlainText()), name);
        } else {
            QVERIFY(heading->toolTip().isEmpty());
        }
    }

    // A scaled screen can be smaller than the window's usual size: it opens inside the free area, so the
    // title bar and the actions can be reached.
    void windowOpensInsideTheScreen_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QMargins frame(0, 28, 0, 0);
        // With its 28 pixel title bar the window is 832 high. Centred in 1080 that leaves 124
        // above the frame, so the content starts at 124 + 28 = 152; across it is (1920 - 780) / 2
        // = 570.
        QTest::newRow("room to spare")
            << QSize(780, 804) << QRect(0, 0, 1920, 1080) << QRect(570, 152, 780, 804);
        // The free height is 693, less than 804 + 28, so the content shrinks to 693 - 28 = 665 and
        // starts at 27 + 28 = 55, below the panel and the title bar.
        QTest::newRow("200 % of 2560 × 1440 with a panel")
            << QSize(780, 804) << QRect(0, 27, 1280, 693) << QRect(250, 55, 780, 665);
        // On a screen with negative coordinates -1280 + 250 would be -1030. The expected -1029 is
        // what centring with QRect::center() gives: it halves -1281 to -640, rounding towards
        // zero, and half of 779 back from there is 389.
        QTest::newRow("second screen on the left")
            << QSize(780, 804) << QRect(-1280, 0, 1280, 720) << QRect(-1029, 28, 780, 692);
        // Both directions are too small here: the width is cut to 640 and the height to 480 - 28 =
        // 452, directly below the title bar.
        QTest::newRow("narrower than the window")
            << QSize(780, 804) << QRect(0, 0, 640, 480) << QRect(0, 28, 640, 452);
        Q_UNUSED(frame);
    }
    void windowOpensInsideTheScreen() {
        QFETCH(QSize, wanted);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QMargins frame(0, 28, 0, 0);
        const QRect place = openingGeometry(wanted, available, frame);
        QCOMPARE(place, expected);
        // The place itself leaves out the frame, so the frame is added before asking whether
        // everything lies in the free area. This holds for each row, whatever numbers it expects.
        QVERIFY(available.contains(place.marginsAdded(frame)));
    }

    void windowFitsTheScreenItOpensOn() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.contains(window()->geometry()));
        // A minimum larger than the free area would keep the window from being fitted to it, so
        // the minimum is checked beside the present size.
        QVERIFY(window()->minimumWidth() <= available.width());
        QVERIFY(window()->minimumHeight() <= available.height());
    }

    // While an operation runs its controls are disabled; the focus must not move on to another control (which
    // scrolls the window under the pointer and lets the next key press act there), and it comes back after.
    void focusStaysPutWhileAnOperationRuns_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("checkbox, clicked") << int(Action::ranking) << false;
        QTest::newRow("Search again, clicked") << int(Action::discover) << false;
        QTest::newRow("checkbox, space bar") << int(Action::diagnostic) << true;
    }
    void focusStaysPutWhileAnOperationRuns() {
        QFETCH(int, action);
        QFETCH(bool, keyboard);
        showWindow();
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QScrollArea* scroll = scrollArea();
        QAbstractButton* button = control(Action(action));
        QVERIFY(button->isEnabled());
        // The focus is set explicitly, because click() called from code does not move it as a
        // mouse press would.
        button->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), button);
        const int scrolled = scroll->verticalScrollBar()->value();

        QList<QWidget*> focusedWhileBusy;
        QList<int> scrollWhileBusy;
        // Focus and scroll position are noted at each change reported while busy, since a focus
        // that wandered off and came back would not show at the end. The lambda refers to local
        // lists, so the connection is cut before the test ends.
        const QMetaObject::Connection watch = connect(&manager->state(), &ManagerState::changed, this, [&] {
            if (now().busy) {
                focusedWhileBusy.append(QApplication::focusWidget());
                scrollWhileBusy.append(scroll->verticalScrollBar()->value());
            }
        });
        if (keyboard)
            QTest::keyClick(button, Qt::Key_Space);
        else
            button->click();
        // Without one note taken while busy, the loops below would have nothing to check and pass.
        QTRY_VERIFY_WITH_TIMEOUT(!focusedWhileBusy.isEmpty(), 30000);
        settle();
        QCoreApplication::processEvents();
        disconnect(watch);

        // While its button is disabled the focus may rest on the window itself or still on the
        // button. Any other widget, or none at all, fails, and the message names it.
        for (QWidget* focused : focusedWhileBusy)
            QVERIFY2(focused == window() || focused == button,
                     qPrintable(focused ? focused->objectName() + " " + focused->metaObject()->className()
                                        : QString("nothing")));
        for (int value : scrollWhileBusy)
            QCOMPARE(value, scrolled);
        QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
        // The focus may come back a little after the outcome, so this is tried again for up to ten
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), button, 10000);
    }

    // The language segments behave as a segmented control: Tab reaches both, the arrows move the focus
    // without choosing, Space and Enter choose.
    void languageSegmentsFollowTheKeyboard() {
        showWindow();
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // The server confirms each choice and reports it in its documents from then on.
        const auto serverSpeaks = [this](const char* language, int revision) {
            server->setReply("/api/ui-language",
                             Reply{200,
                                   QStringLiteral(R"({"localePreference":{"locale":"%1","revision":%2}})")
                                       .arg(QLatin1String(language))
                                       .arg(revision)
                                       .toUtf8(),
                                   {},
                                   0,
                                   false});
            server->setReply("/api/connection-inspector?manager=1",
                             Reply{200, managerView(QLatin1String(language), revision), {}, 0, false});
        };
        // The replies for English are in place before the first key, although only Space further
        // down is meant to use them. The language checks after each arrow and Tab show that none
        // of these chose a segment.
        serverSpeaks("en", 2);
        languageDe()->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), languageDe());

        QTest::keyClick(languageDe(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), languageEn());
        QCOMPARE(now().language, QString("de"));
        QVERIFY(languageDe()->isChecked());
        QTest::keyClick(languageEn(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), languageDe());
        QCOMPARE(now().language, QString("de"));

        QTest::keyClick(languageDe(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), languageEn());
        QCOMPARE(now().language, QString("de"));

        QTest::keyClick(languageEn(), Qt::Key_Space);
        // The language changes only after the request has been answered, so it is waited for and
        // not read at once.
        QTRY_COMPARE_WITH_TIMEOUT(now().language, QString("en"), 30000);
        settle();
        QVERIFY(languageEn()->isChecked());
        QVERIFY(!languageDe()->isChecked());

        // The server now confirms German under the next revision, 3 after 2, and the way back is
        // chosen with Return to cover the second key.
        serverSpeaks("de", 3);
        languageDe()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(languageDe(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(now().language, QString("de"), 30000);
        settle();
        // A click on the chosen segment keeps it chosen.
        languageDe()->click();
        QVERIFY(languageDe()->isChecked());
        QVERIFY(!languageEn()->isChecked());
    }

    void contentGetsTheSizeTheLayoutAsksFor() {
        showWindow();
        // 780 × 780 for the content, with an in-window menu bar on top of it.
        QCOMPARE(window()->centralWidget()->size(), QSize(780, 780));
        QMenuBar* bar = window()->menuBar();
        // A native menu bar, as on macOS, lies outside the window and adds nothing to its height.
        // Only a bar inside the window makes it higher than the content's 780.
        if (!bar->isNativeMenuBar())
            QCOMPARE(window()->height(), 780 + bar->height());
    }
};

// Offscreen Qt's screen is 800 × 600 unless told otherwise; the window's own 780 × 780 content and its menu
// bar need a larger one, like the smallest Mac screens.
int main(int argc, char** argv) {
    // The folder is declared before the application, so it is deleted after it and the
    // configuration file exists as long as the platform plugin may read it.
    QTemporaryDir screens;
    // Only the bare name is replaced. A value that already carries options, such as a
    // configuration file of its own, is left as it is.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile config(screens.filePath("screens.json"));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1440, "height": 900,
                             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
            qFatal("cannot write the screen configuration");
        // Closing writes the buffered text to the disk; the plugin opens the file by its name and
        // would otherwise find it empty.
        config.close();
        // The variable has to be set before QApplication is constructed, as the platform plugin is
        // chosen and started there.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    }
    QApplication application(argc, argv);
    // The test object comes after the application, since widgets cannot be created without one.
    TestManagerWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_manager_window.moc"
