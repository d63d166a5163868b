/*
 * Checks the tray icon of the manager end to end: how its picture is drawn and recoloured, how its
 * menu opens, how it waits for a tray to appear, and how a window comes back from it. Most tests
 * build a fresh StatusItem with a lambda that answers whether a tray is present, so the outcome
 * does not depend on the desktop the tests run on. Pictures are judged by reducing them to one
 * dominant colour with inkOf and comparing that with the expected ink. The speaker picture is
 * written to disk once, before the first test, and the application palette is put back after each
 * one.
 */
#include "ManagerApplication.h"
#include "ManagerSettings.h"
#include "ManagerWindow.h"
#include "ServerManager.h"
#include "ServiceFixture.h"
#include "StatusItem.h"
#include "TrayHost.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The colour of the most opaque pixels of a picture, and whether every visible pixel has that colour (edge
// pixels of antialiased shapes carry it with less coverage, so their colour is compared within rounding).
struct Ink {
    QColor colour;
    bool uniform = false;
    int opaquePixels = 0;
};

// Works in two passes, because the reference colour must be known before other pixels can be
// compared with it. The first pass finds the colour at the highest alpha, the second holds each
// sufficiently covered pixel against that colour.
Ink inkOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    int bestAlpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The strict comparison keeps the first pixel, in row order, that reaches the highest
            // alpha. With alphas 90, 255, 255 the colour comes from the second pixel, and the
            // third does not replace it.
            if (pixel.alpha() > bestAlpha) {
                bestAlpha = pixel.alpha();
                ink.colour = pixel;
            }
            ink.opaquePixels += pixel.alpha() == 255 ? 1 : 0;
        }
    }
    // A fully transparent picture counts as not uniform, so an empty drawing cannot pass for a
    // correctly coloured one.
    ink.uniform = bestAlpha > 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Below this coverage premultiplied rounding makes the colour meaningless.
            if (pixel.alpha() < 64)
                continue;
            // Premultiplied storage rounds each channel to a whole step, and dividing by the alpha
            // again enlarges that error as coverage falls. Integer division gives a tolerance of 2
            // at alpha 255, 2 at 128 and 4 at 64, the lowest alpha that gets here.
            const int tolerance = 255 / pixel.alpha() + 1;
            if (std::abs(pixel.red() - ink.colour.red()) > tolerance ||
                std::abs(pixel.green() - ink.colour.green()) > tolerance ||
                std::abs(pixel.blue() - ink.colour.blue()) > tolerance)
                ink.uniform = false;
        }
    }
    // QColor's equality includes alpha. Forcing it to opaque lets callers compare with plain RGB
    // colours even when the strongest pixel was slightly translucent.
    ink.colour.setAlpha(255);
    return ink;
}

// Asks for the size mask() is drawn at, so a tray icon is measured at the scale of the source
// picture.
Ink inkOf(const QIcon& icon) {
    return inkOf(icon.pixmap(QSize(44, 44)).toImage());
}

// A mask like the speaker artwork: black shapes on transparent.
QImage mask() {
    // The ellipse covers 6 to 36 across and 8 to 36 down, which leaves a transparent margin on
    // each side. Antialiasing adds the partly covered edge pixels that the tolerance in inkOf is
    // there for.
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(6, 8, 30, 28));
    return image;
}

// Starts from the current application palette and replaces two roles in all colour groups, so
// active, inactive and disabled widgets agree on them.
QPalette paletteWith(const QColor& window, const QColor& text) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// A StatusNotifier watcher with a switchable host flag, served from its own thread so that the check's
// blocking call on the main thread gets an answer.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    // Not locked: the test changes it through a call that runs on the watcher's own thread, the
    // same thread that answers the property read.
    bool host = false;
    bool hostRegistered() const { return host; }
};

} // namespace

class TestStatusItem : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    // Holds the speaker picture for the whole run and is removed with the test object. The name
    // missing.png is never written here, which makes it a path that cannot be loaded.
    QTemporaryDir folder;
    QString speakerPath;
    // Read while the test object is constructed, before any test can replace the palette.
    const QPalette original = QApplication::palette();
    // Shared by the items of all tests, which hold it for their lifetime. The items are locals of
    // the test functions, so they are gone before this member is.
    Bindings bindings;

    // The lambda answers present each time, so the item has its tray without waiting. German is
    // applied after the item exists, and the menu test compares against the German text.
    std::unique_ptr<StatusItem> itemWithTray(const QString& iconPath) {
        auto item = std::make_unique<StatusItem>(bindings, iconPath, [] { return TrayAnswer::present; });
        bindings.apply(QStringLiteral("de"));
        return item;
    }

private slots:
    void initTestCase() {
        home = std::make_unique<TemporaryHome>();
        QCoreApplication::setOrganizationName("audio.tolva.lumaro-bridge.manager.status-item-test");
        speakerPath = folder.filePath("tray-speaker.png");
        QVERIFY(mask().save(speakerPath));
    }

    // Qt Test runs this after each test function and each data row, also after a failed one, so a
    // palette set halfway through a test does not reach the next.
    void cleanup() { QApplication::setPalette(original); }

    // Opening the menu

    void leftClickOpensTheMenu_data() {
        // The reason is stored as an int and cast back in the test, so the column needs no
        // metatype for the enum.
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("opens");
        QTest::newRow("left click (trigger)") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("right click: the platform's own menu") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << false;
    }
    void leftClickOpensTheMenu() {
        QFETCH(int, reason);
        QFETCH(bool, opens);
        const auto item = itemWithTray(speakerPath);
        QVERIFY(item->tray());
        QCOMPARE(item->tray()->contextMenu(), item->menu());
        // Emitting the icon's public signal stands in for a click from the platform, which a test
        // cannot produce.
        emit item->tray()->activated(QSystemTrayIcon::ActivationReason(reason));
        if (opens) {
            QTRY_VERIFY_WITH_TIMEOUT(item->menu()->isVisible(), 10000);
            QCOMPARE(item->menu()->actions().at(2)->text(), QString("Server Manager öffnen"));
            // A second click while it is open leaves it where it is.
            const QPoint where = item->menu()->pos();
            emit item->tray()->activated(QSystemTrayIcon::Trigger);
            QVERIFY(item->menu()->isVisible());
            QCOMPARE(item->menu()->pos(), where);
            item->menu()->hide();
        } else {
            // Handles the events already pending, so an opening that was merely queued by the
            // click would show up before the check that the menu is hidden.
            QCoreApplication::processEvents();
            QVERIFY(!item->menu()->isVisible());
        }
    }

    void menuOpensAtThePointerOrTheIcon_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("pointer over the icon")
            << QRect(1200, 0, 22, 22) << QPoint(1210, 5) << QPoint(1210, 5);
        QTest::newRow("place unknown (StatusNotifier)") << QRect() << QPoint(640, 400) << QPoint(640, 400);
        // With the pointer away from the icon the expected place is the icon's centre. QRect
        // counts its last pixel as inside, so the centre is (1200 + 1221) / 2 = 1210 across and (0
        // + 21) / 2 = 10 down.
        QTest::newRow("pointer elsewhere") << QRect(1200, 0, 22, 22) << QPoint(10, 700) << QPoint(1210, 10);
    }
    void menuOpensAtThePointerOrTheIcon() {
        QFETCH(QRect, icon);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);
        // Takes the icon's rectangle and the pointer as arguments, so the cases need neither a
        // real tray nor a moved cursor.
        QCOMPARE(statusMenuPosition(icon, cursor), expected);
    }

    // The picture and its colours

    void pictureIsDrawnInOneColour_data() {
        QTest::addColumn<bool>("speaker");
        QTest::addColumn<QColor>("colour");
        const QColor colours[] = {QColor(0xf2, 0xf2, 0xf2), QColor(0x20, 0x20, 0x20),
                                  QColor(0x1e, 0x8e, 0x3e)};
        for (const QColor& colour : colours) {
            QTest::newRow(qPrintable("speaker " + colour.name())) << true << colour;
            QTest::newRow(qPrintable("fallback title " + colour.name())) << false << colour;
        }
    }
    void pictureIsDrawnInOneColour() {
        QFETCH(bool, speaker);
        QFETCH(QColor, colour);
        // A null image in place of the speaker selects the title LB, so both kinds of picture go
        // through the same checks.
        const Ink ink = inkOf(statusImage(speaker ? mask() : QImage(), QStringLiteral("LB"), colour));
        // Asks for some solid area as well as one colour: a picture made of faint edge pixels
        // alone could be uniform and still be hard to see.
        QVERIFY(ink.opaquePixels > 20);
        QVERIFY(ink.uniform);
        QCOMPARE(ink.colour, colour);
    }

    // The panel's colour is not the palette's: a light palette on a dark panel, or the reverse, must still
    // leave a picture that stands out from the panel.
    void pictureReadsOnLightAndDarkPanels_data() {
        QTest::addColumn<bool>("speaker");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("panel");
        const QColor inks[] = {QColor(0x1c, 0x1c, 0x1c), QColor(0xfc, 0xfc, 0xfc), QColor(0x1e, 0x8e, 0x3e)};
        const QColor panels[] = {QColor(Qt::black), QColor(0x1c, 0x1c, 0x1c), QColor(Qt::white),
                                 QColor(0xf0, 0xf0, 0xf0), QColor(0x1e, 0x8e, 0x3e)};
        // Gives 2 x 3 x 5 = 30 rows, including those where ink and panel are the same colour.
        // There the outline is the only thing that can stand out.
        for (const bool speaker : {true, false})
            for (const QColor& ink : inks)
                for (const QColor& panel : panels)
                    QTest::addRow("%s, %s on %s", speaker ? "speaker" : "fallback title",
                                  qPrintable(ink.name()), qPrintable(panel.name()))
                        << speaker << ink << panel;
    }
    void pictureReadsOnLightAndDarkPanels() {
        QFETCH(bool, speaker);
        QFETCH(QColor, colour);
        QFETCH(QColor, panel);
        const QImage picture = withContrastingOutline(
            statusImage(speaker ? mask() : QImage(), QStringLiteral("LB"), colour), colour);
        QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
        // The panel colour is laid down first and the picture composed over it, so translucent
        // outline pixels are judged as they would look on that panel.
        shown.fill(panel);
        QPainter painter(&shown);
        painter.drawImage(0, 0, picture);
        painter.end();
        // Pixels that differ clearly in lightness from the panel: the outline of the shape at least.
        int standingOut = 0;
        // Lightness is the mean of the largest and smallest channel. The green ink has (142 + 30)
        // / 2 = 86 and the #1c1c1c panel 28, a difference of 58 that does not count, so in that
        // row the outline has to supply the pixels. On white the same green differs by 169 and
        // counts by itself.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                standingOut += std::abs(shown.pixelColor(x, y).lightness() - panel.lightness()) > 100 ? 1 : 0;
        QVERIFY2(standingOut > 40, qPrintable(QString::number(standingOut)));
        // The picture's own colour still fills its shape.
        QCOMPARE(inkOf(picture).colour, colour);
    }

    void iconFollowsThePaletteAndTheBridge_data() {
        QTest::addColumn<bool>("speaker");
        QTest::newRow("speaker") << true;
        QTest::newRow("fallback title") << false;
    }
    // Walks one item through both palettes and both values of the summary's flag: false gives the
    // palette's text colour, true the green that belongs to the palette in force.
    void iconFollowsThePaletteAndTheBridge() {
        QFETCH(bool, speaker);
        const QPalette light = paletteWith(QColor(0xf0, 0xf0, 0xf0), QColor(0x1c, 0x1c, 0x1c));
        const QPalette dark = paletteWith(QColor(0x23, 0x26, 0x29), QColor(0xfc, 0xfc, 0xfc));
        QApplication::setPalette(light);
        const auto item = itemWithTray(speaker ? speakerPath : folder.filePath("missing.png"));
        QCOMPARE(item->usesFallbackTitle(), !speaker);

        item->setSummary(QStringLiteral("● Status unbestätigt"), false);
        // Compared without retrying, because setSummary must have redrawn the icon by the time it
        // returns.
        QCOMPARE(inkOf(item->tray()->icon()).colour, QColor(0x1c, 0x1c, 0x1c));
        QCOMPARE(item->tray()->toolTip(), QString("● Status unbestätigt"));

        QApplication::setPalette(dark);
        // A palette change reaches the item through the event loop, so the colour is polled here
        // instead of being expected at once.
        QTRY_COMPARE_WITH_TIMEOUT(inkOf(item->tray()->icon()).colour, QColor(0xfc, 0xfc, 0xfc), 10000);

        item->setSummary(QStringLiteral("Bridge Server läuft"), true);
        QCOMPARE(inkOf(item->tray()->icon()).colour, greenStatusColour(dark));
        QApplication::setPalette(light);
        QTRY_COMPARE_WITH_TIMEOUT(inkOf(item->tray()->icon()).colour, greenStatusColour(light), 10000);
        // If both greens were equal, the comparison above would pass even when the icon had not
        // been redrawn for the new palette.
        QVERIFY(greenStatusColour(light) != greenStatusColour(dark));

        item->setSummary(QStringLiteral("Bridge Server beendet"), false);
        QCOMPARE(inkOf(item->tray()->icon()).colour, QColor(0x1c, 0x1c, 0x1c));
    }

    // Waiting for a tray

    void watchReportsTheFirstTrayOnceAndStops() {
        int checks = 0;
        // Answers absent to the first two checks and present to the third, at intervals of 20 ms.
        TrayWatch watch([&checks] { return ++checks >= 3 ? TrayAnswer::present : TrayAnswer::absent; },
                        std::chrono::milliseconds(20));
        int reports = 0;
        connect(&watch, &TrayWatch::trayAvailable, this, [&reports] { ++reports; });
        watch.start();
        // start() makes the first check itself, before any timer has fired. The two later ones
        // bring the count to 3, and the report must then have ended the waiting.
        QCOMPARE(checks, 1);
        QVERIFY(watch.waiting());
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 10000);
        QCOMPARE(checks, 3);
        QVERIFY(!watch.waiting());
    }

    // A platform whose no is final is not asked again every interval for as long as the manager runs.
    void watchStopsWhenNoTrayCanCome() {
        int checks = 0;
        // The first answer keeps the watch going and the second ends it. Waiting must stop without
        // a report, which is why the count of reports stays 0.
        TrayWatch watch([&checks] { return ++checks >= 2 ? TrayAnswer::absentForGood : TrayAnswer::absent; },
                        std::chrono::milliseconds(20));
        int reports = 0;
        connect(&watch, &TrayWatch::trayAvailable, this, [&reports] { ++reports; });
        watch.start();
        QVERIFY(watch.waiting());
        QTRY_VERIFY_WITH_TIMEOUT(!watch.waiting(), 10000);
        QCOMPARE(checks, 2);
        QCOMPARE(reports, 0);
        // An item refused for good from the start neither has a tray nor waits for one, but its
        // menu still takes the summary.
        StatusItem item(bindings, speakerPath, [] { return TrayAnswer::absentForGood; });
        QVERIFY(!item.tray());
        QVERIFY(!item.waitingForTray());
        item.setSummary(QStringLiteral("Bridge Server läuft"), true);
        QCOMPARE(item.menuState()->text(), QString("Bridge Server läuft"));
    }

    void itemJoinsATrayThatAppearsLater() {
        // The lambda refers to these two locals for as long as the item may call it. They are
        // declared before the item, so they are destroyed after it.
        bool present = false;
        int checks = 0;
        StatusItem item(bindings, speakerPath, [&] {
            ++checks;
            return present ? TrayAnswer::present : TrayAnswer::absent;
        });
        QVERIFY(!item.tray());
        item.setSummary(QStringLiteral("Bridge Server läuft"), true);
        QCOMPARE(item.menuState()->text(), QString("Bridge Server läuft"));
        // A second check shows that the item keeps asking by itself after a no, and that another
        // no still creates no tray.
        QTRY_VERIFY_WITH_TIMEOUT(checks >= 2, 10000);
        QVERIFY(!item.tray());

        present = true;
        QTRY_VERIFY_WITH_TIMEOUT(item.tray(), 10000);
        QVERIFY(item.tray()->isVisible());
        QCOMPARE(item.tray()->contextMenu(), item.menu());
        // The summary was set while there was no tray, so the item has to keep it and apply both
        // its text and its colour when the icon is finally made.
        QCOMPARE(item.tray()->toolTip(), QString("Bridge Server läuft"));
        QCOMPARE(inkOf(item.tray()->icon()).colour, greenStatusColour(QApplication::palette()));
        QVERIFY(!item.waitingForTray());
    }

    void itemPresentAtStartShowsAtOnce() {
        int checks = 0;
        StatusItem item(bindings, speakerPath,
                        [&] { return ++checks > 0 ? TrayAnswer::present : TrayAnswer::absent; });
        QVERIFY(item.tray());
        QVERIFY(item.tray()->isVisible());
        QCOMPARE(checks, 1);
        QVERIFY(!item.waitingForTray());
    }

    // Goes through four states on a private bus: no watcher, a watcher without a host, a watcher
    // with a host, and the watcher gone. Only the third may be reported as present.
    void statusNotifierHostIsSeenOnTheBus() {
        QProcess daemon;
        // Without forking, the daemon stays the process that QProcess started, so killing it at
        // the end really stops the bus.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        QVERIFY2(daemon.waitForStarted(20000), "dbus-daemon is needed (scripts/bootstrap.sh installs it)");
        // Waits for a complete line, since a partly read address could not be connected to.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 20000);
        const QString address = QString::fromUtf8(daemon.readLine().trimmed());
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("status-item-test"));
        QVERIFY(bus.isConnected());
        QVERIFY(!statusNotifierHostPresent(bus));

        QThread service;
        FakeWatcher watcher;
        watcher.moveToThread(&service);
        service.start();
        // Runs the work on the watcher's thread and returns when it is done, so the lambdas may
        // capture locals by reference. Calling it from that thread itself would deadlock.
        const auto onService = [&](auto&& work) {
            QMetaObject::invokeMethod(&watcher, work, Qt::BlockingQueuedConnection);
        };
        bool registered = false;
        onService([&] {
            QDBusConnection own = QDBusConnection::connectToBus(address, QStringLiteral("watcher"));
            // The object is exported before the service name is claimed, so a caller that sees the
            // name on the bus also finds the object behind it.
            registered = own.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                            QDBusConnection::ExportAllProperties) &&
                         own.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        });
        QVERIFY(registered);
        // A watcher runs before the panel's host registers with it; Qt needs the host.
        QVERIFY(!statusNotifierHostPresent(bus));
        onService([&] { watcher.host = true; });
        // Retried: a loaded machine may keep the watcher's thread from answering within the check's time
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(statusNotifierHostPresent(bus), 10000);

        // Closing the connection makes the bus release the service name, which the check must then
        // notice.
        onService([] { QDBusConnection::disconnectFromBus(QStringLiteral("watcher")); });
        QTRY_VERIFY_WITH_TIMEOUT(!statusNotifierHostPresent(bus), 10000);

        // The thread has to finish before this function returns, because destroying a QThread that
        // is still running aborts the program.
        service.quit();
        service.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("status-item-test"));
        daemon.kill();
        daemon.waitForFinished();
    }

    void screenNumberFromTheDisplayName_data() {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<int>("screen");
        QTest::newRow("local display") << QByteArray(":0") << 0;
        QTest::newRow("screen given") << QByteArray(":1.1") << 1;
        QTest::newRow("host and screen") << QByteArray("host.example:0.2") << 2;
        // The dot stands before the colon and belongs to the host name, so no screen is given and
        // 0 is expected. In the row above, the dot after the colon introduces screen 2.
        QTest::newRow("dotted host, no screen") << QByteArray("host.example:10") << 0;
        QTest::newRow("unset") << QByteArray() << 0;
        QTest::newRow("not a number") << QByteArray(":0.x") << 0;
    }
    void screenNumberFromTheDisplayName() {
        QFETCH(QByteArray, display);
        QFETCH(int, screen);
        QCOMPARE(xScreenNumber(display), screen);
    }

    // Names

    void itemAndApplicationCarryTheProductName() {
        // The names belong to the whole process, so they are saved here and put back before later
        // tests run.
        const QString previousName = QCoreApplication::applicationName();
        const QString previousOrganization = QCoreApplication::organizationName();
        nameManagerApplication();
        QCOMPARE(QCoreApplication::applicationName(), QString("Tolva Audio Lumaro Bridge"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Tolva Audio Lumaro Bridge"));
        // The stored language and window frame stay where earlier versions put them.
        QVERIFY2(ManagerSettings().fileName().endsWith(QStringLiteral("/") +
                                                       BuildSettings::ManagerBundleIdentifier +
                                                       QStringLiteral("/Kelvane.conf")),
                 qPrintable(ManagerSettings().fileName()));
        QCoreApplication::setApplicationName(previousName);
        QCoreApplication::setOrganizationName(previousOrganization);

        const auto item = itemWithTray(speakerPath);
        QCOMPARE(item->menu()->accessibleName(), QString("Tolva Audio Lumaro Bridge"));
        // The window Qt docks into an XEmbed tray.
        QWidget trayWindow;
        // The test sets nothing but the object name, before the window is shown. The accessible
        // name and the title compared below have to be supplied from outside while the item is
        // alive.
        trayWindow.setObjectName(QStringLiteral("QSystemTrayIconSys"));
        trayWindow.show();
        QCOMPARE(trayWindow.accessibleName(), QString("Tolva Audio Lumaro Bridge"));
        QCOMPARE(trayWindow.windowTitle(), QString("Tolva Audio Lumaro Bridge"));
    }

    // Bringing the window back

    void reopenRestoresAMinimisedWindow_data() {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("minimised, second start") << false << false << false;
        QTest::newRow("minimised, status menu") << false << false << true;
        QTest::newRow("minimised and closed, status menu") << false << true << true;
        QTest::newRow("maximised then minimised, second start") << true << false << false;
    }
    void reopenRestoresAMinimisedWindow() {
        QFETCH(bool, maximised);
        QFETCH(bool, closed);
        QFETCH(bool, fromMenu);
        // Declared before the manager that uses its path, so the directory outlives it.
        QTemporaryDir bundle;
        ManagerEnvironment environment(home->layout());
        environment.arguments = QStringList{QStringLiteral("Kelvane")};
        environment.bundleDirectory = bundle.path();
        environment.apiBaseUrl = QStringLiteral("https://127.0.0.1:9");
        ServerManager manager(environment);
        manager.applicationDidFinishLaunching();
        ManagerWindow* window = manager.view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        if (maximised)
            window->setWindowState(Qt::WindowMaximized);
        // Adds the minimised flag to the current state. Setting it alone would drop the maximised
        // flag, and the last row could no longer tell whether reopening keeps it.
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 10000);
        // Leaves a window that is both hidden and minimised, so reopening has to undo both and not
        // just show it.
        if (closed)
            QVERIFY(window->close());

        // The menu entry and a second start are separate ways in, and both must lead to the same
        // restored window.
        if (fromMenu)
            manager.view()->statusItem()->item(Action::showManager)->trigger();
        else
            manager.applicationShouldHandleReopen();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        // The mask leaves just the maximised flag, so the row that began maximised must come back
        // maximised and the others must not.
        QCOMPARE(bool(window->windowState() & Qt::WindowMaximized), maximised);
        // Activation is granted by the window system and can arrive later, so it is waited for,
        // unlike the state checks above.
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
};

// Creates the QApplication before the test object, which the palette member relies on as it is
// read during construction.
QTEST_MAIN(TestStatusItem)
#include "test_status_item.moc"
