/*
 * Runs the connection monitor's window against a local HTTPS server and checks what it shows, how
 * it polls and how it closes. The first slot creates a certificate authority and a server
 * certificate, and monitors get the authority's file together with an address to poll. A typical
 * test puts a canned JSON answer on the server, opens a monitor and lets the event loop run until
 * the labels, the graph or the report reflect it. The server and its request log are shared by the
 * tests, so replies are set before a monitor opens, requests are counted from a starting value,
 * and polling is normally allowed to stop before a test ends.
 */
#include "CertForge.h"
#include "Colours.h"
#include "ConnectionGraph.h"
#include "ConnectionMonitor.h"
#include "FontChecks.h"
#include "ServiceFixture.h"
#include "TestHttpsServer.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;
using Reply = TestHttpsServer::Reply;

namespace {

// Serves both as the key for canned replies and as the exact request target to count, so the query
// string has to match what the monitor sends, character for character.
const QByteArray monitorPath = "/api/connection-inspector?monitor=1";

// A monitor view of the inspector with `connections` rows; `bytes` changes every row's counters.
QByteArray monitorDocument(int connections, qint64 bytes = 100, bool enabled = true,
                           const QString& status = QStringLiteral("NORMAL"), qint64 newOpen60s = 2) {
    // Row values follow from the index, which keeps rows distinct: with bytes = 100, the third row
    // has id 3, local port 50002, 102 bytes received and 202 sent.
    QJsonArray rows;
    for (int i = 0; i < connections; ++i)
        rows.append(QJsonObject{{"id", i + 1},
                                {"target", "192.168.1.20:4321"},
                                {"owner", "hqplayer-control-with-a-long-owner-name"},
                                {"reason", "status-poll-with-a-long-reason-text"},
                                {"remote", "192.168.1.20:4321"},
                                {"local", QStringLiteral("192.168.1.10:%1").arg(50000 + i)},
                                {"ageSeconds", 3725},
                                {"rxBytes", bytes + i},
                                {"txBytes", 2 * bytes + i}});
    // Nothing here depends on the clock, and even the capture time is fixed. Equal arguments
    // therefore give equal documents, which the tests for an unchanged report need.
    const QJsonObject document{
        {"enabled", enabled},
        {"logEnabled", false},
        {"status", status},
        {"open", connections},
        {"newOpen60s", newOpen60s},
        {"peakOpen", connections + 3},
        {"totalOpened", 812},
        {"capturedUtc", "2026-12-30T10:00:00Z"},
        {"selectedHqPlayerHost", "192.168.1.20"},
        {"limit",
         QJsonObject{{"scope", "runner"}, {"enabled", true}, {"attempts60s", 4}, {"effectiveLimit", 8}}},
        {"groups", QJsonArray{QJsonObject{{"target", "192.168.1.20:4321"},
                                          {"open", connections},
                                          {"oldestSeconds", 30},
                                          {"rxBytes", bytes},
                                          {"txBytes", bytes}}}},
        {"connections", rows},
        {"hqPlayerTargets", QJsonArray{}}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// An unset property reads as 0, because an invalid QVariant converts to that.
int colourRole(const QWidget* widget) {
    return widget->property("colourRole").toInt();
}

// WCAG's contrast ratio of a colour drawn over a background, the colour's own alpha blended in.
double contrast(QColor colour, const QColor& background) {
    // Blends each channel as colour * alpha + background * (1 - alpha): black at half alpha over
    // white becomes mid grey, and that grey is what gets measured.
    const double alpha = colour.alphaF();
    colour = QColor::fromRgbF(float(colour.redF() * alpha + background.redF() * (1 - alpha)),
                              float(colour.greenF() * alpha + background.greenF() * (1 - alpha)),
                              float(colour.blueF() * alpha + background.blueF() * (1 - alpha)));
    // Relative luminance is a weighted sum of linear light, so each sRGB channel first has its
    // gamma undone, with a straight segment for very dark values.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // Taking the lighter value over the darker one makes the order of the two colours irrelevant.
    // The result runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    const double a = luminance(colour);
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

// Qt Test calls initTestCase once before the other private slots and runs a test once per row of
// the slot with the same name and the suffix _data. The members carry the certificate file and the
// server from that first slot to the tests. They are destroyed in reverse order, so the server
// goes before the directory.
class TestConnectionMonitor : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Points into dir, so the file exists only as long as this object does.
    QString caPath;
    // Created in initTestCase, because it needs the certificate and key issued there.
    std::unique_ptr<TestHttpsServer> server;

    // Counts over the server's whole log, including requests from earlier tests. The number means
    // something only when compared with an earlier call.
    int monitorRequests() const {
        int count = 0;
        for (const auto& request : server->requests())
            count += request.target == monitorPath;
        return count;
    }

    // Waits until the answers of `polls` more requests have been applied: polling is sequential, so that has
    // happened once the request after them has arrived.
    void waitForPolls(int polls) {
        // The extra one is the request that proves the previous answers were handled. With 10
        // requests logged and polls = 2, this waits for 13: numbers 11 and 12 have then been
        // answered and applied, whatever became of number 10.
        const int target = monitorRequests() + polls + 1;
        QTRY_VERIFY_WITH_TIMEOUT(monitorRequests() >= target, 20000);
    }

    // Opens a monitor that polls at a 50 ms pace, so waiting for several polls stays short. An
    // empty baseUrl selects the test server; a test passes another one to poll an address that
    // does not answer.
    std::unique_ptr<ConnectionMonitor> monitorFor(const QString& language, const QString& baseUrl = {}) {
        auto monitor = std::make_unique<ConnectionMonitor>(
            BridgeAPI(caPath, baseUrl.isEmpty() ? server->baseUrl() : baseUrl), language, nullptr, 50ms);
        monitor->showWindow();
        return monitor;
    }

    // Closing does not end polling at once, since a request may still be under way. Waiting here
    // keeps that request from being counted in the next test and lets the monitor be destroyed at
    // rest.
    static void closeAndSettle(ConnectionMonitor& monitor) {
        monitor.window()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isPolling(), 20000);
    }

private slots:
    // A failure in this slot makes Qt Test skip the test functions, so they can rely on the server
    // and the certificate file being there.
    void initTestCase() {
        const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Bridge CA"));
        CertForge::CertificateRequest request;
        request.commonName = QStringLiteral("Bridge Server");
        // A client that connects by address is checked against the certificate's IP entries, not
        // its common name, so the loopback address has to be listed.
        request.ipAddresses = {QStringLiteral("127.0.0.1")};
        const CertForge::Issued leaf = CertForge::issue(ca, request);
        caPath = dir.filePath("bridge-ca.cer");
        QFile file(caPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ca.certificateDer);
        // Closing flushes the certificate to disk before a monitor is given the path.
        file.close();
        server = std::make_unique<TestHttpsServer>(QSslCertificate(leaf.certificateDer, QSsl::Der),
                                                   QSslKey(leaf.privateKeyPem, QSsl::Ec, QSsl::Pem));
        QVERIFY(server->listen());
    }

    void windowShape() {
        // With no connections the report has no connection rows, which is enough for a test of
        // sizes, fonts and layout.
        server->setReply(monitorPath, Reply{200, monitorDocument(0), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        QWidget* window = monitor->window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Tolva Audio Connection Monitor"));
        QCOMPARE(window->size(), QSize(920, 550));
        QCOMPARE(window->minimumSize(), QSize(610, 360));
        QVERIFY(monitor->isWindowVisible());
        ReportView* details = monitor->detailsView();
        QCOMPARE(details->font().pointSizeF(), 12.0);
        QVERIFY(isSystemFixedFont(details->font()));
        QVERIFY(glyphsHaveOneWidth(details->font()));
        QCOMPARE(details->documentMargin(), 7.0);
        QCOMPARE(details->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(details->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(monitor->summaryLabel()->font().pointSizeF(), 13.0);
        QCOMPARE(monitor->summaryLabel()->font().weight(), QFont::Medium);
        // Positions are compared only after the window is exposed, when the layout has placed its
        // widgets.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ConnectionGraph* graph = monitor->graphView();
        QVERIFY(graph->isVisible());
        QCOMPARE(graph->width(), details->width());
        // From top to bottom the order is summary, graph, report. The graph may touch the
        // summary's bottom edge but must end above the report.
        QVERIFY(graph->geometry().top() >= monitor->summaryLabel()->geometry().bottom());
        QVERIFY(graph->geometry().bottom() < details->geometry().top());

        // Screen readers meet a window under its title, and the graph as a chart with its words.
        QAccessibleInterface* spokenWindow = QAccessible::queryAccessibleInterface(window);
        QVERIFY(spokenWindow);
        QCOMPARE(spokenWindow->role(), QAccessible::Window);
        QCOMPARE(spokenWindow->text(QAccessible::Name), QStringLiteral("Tolva Audio Connection Monitor"));
        QAccessibleInterface* spokenGraph = QAccessible::queryAccessibleInterface(graph);
        QVERIFY(spokenGraph);
        QCOMPARE(spokenGraph->role(), QAccessible::Chart);
        QCOMPARE(spokenGraph->text(QAccessible::Name), graph->text());
        // indexOfChild gives -1 for an interface that is not a child, so this proves a screen
        // reader can get from the window to the graph.
        QVERIFY(spokenWindow->indexOfChild(spokenGraph) >= 0);
        closeAndSettle(*monitor);
        QVERIFY(!monitor->isWindowVisible());
    }

    // The graph shows what the manager fed into the history before the window opened, then every poll.
    void graphShowsHistoryAndPolls_data() {
        // The peak stays 7 in the second text although the poll reports 3, because the point
        // recorded a minute earlier is still within the ten minutes.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("English") << "en"
                                 << "Open connections: 7, peak 7 in the last 10 minutes"
                                 << "Open connections: 3, peak 7 in the last 10 minutes";
        QTest::newRow("German") << "de"
                                << "Offene Verbindungen: 7, Spitze 7 in den letzten 10 Minuten"
                                << "Offene Verbindungen: 3, Spitze 7 in den letzten 10 Minuten";
    }
    void graphShowsHistoryAndPolls() {
        QFETCH(QString, language);
        QFETCH(QString, before);
        QFETCH(QString, after);
        auto history = std::make_shared<ConnectionHistory>();
        // Points go in oldest first, and the checks on shownPoints below expect that order: 2
        // open, then 7, then the polled values.
        history->record(2, 0, ConnectionHistory::Clock::now() - 120s);
        history->record(7, 1, ConnectionHistory::Clock::now() - 60s);
        // Starting with a failing server leaves the preloaded history as the graph's only source,
        // so the first text cannot come from a poll.
        server->setReply(monitorPath, Reply{503, R"({"error":"busy"})", {}, 0, false});
        // Built directly instead of through monitorFor, because this test has to hand in its own
        // history.
        ConnectionMonitor monitor(BridgeAPI(caPath, server->baseUrl()), language, nullptr, 50ms, history);
        monitor.showWindow();
        ConnectionGraph* graph = monitor.graphView();
        QCOMPARE(graph->text(), before);
        QCOMPARE(graph->shownPoints().size(), 2);
        // A failed poll adds nothing.
        waitForPolls(2);
        QCOMPARE(graph->text(), before);

        // Gives 4 new connections instead of the default 2, so the last point can be told apart
        // from the preloaded ones in both of its values.
        server->setReply(monitorPath, Reply{200, monitorDocument(3, 100, true, "NORMAL", 4), {}, 0, false});
        QTRY_COMPARE_WITH_TIMEOUT(graph->text(), after, 20000);
        QCOMPARE(graph->accessibleName(), after);
        // Compares addresses: the monitor has to use the very history it was given, not a copy, or
        // points recorded by its other owner would not reach the graph.
        QCOMPARE(&monitor.history(), history.get());
        const QList<ConnectionHistory::Point> shown = graph->shownPoints();
        // Polling continues while the test waits, so more than one new point may have arrived.
        // Only the first two and the last are known.
        QVERIFY(shown.size() >= 3);
        QCOMPARE(shown[0].open, 2);
        QCOMPARE(shown[1].open, 7);
        QCOMPARE(shown.last().open, 3);
        QCOMPARE(shown.last().newOpen60s, 4);
        closeAndSettle(monitor);
    }

    // The lines and their labels are drawn in the shared colour table's graph colours, which read on the
    // light and on the dark palette.
    void graphColoursRead_data() {
        // The light palette is set explicitly, so the result does not depend on the desktop the
        // test runs on.
        QTest::addColumn<QPalette>("palette");
        QPalette light;
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        QTest::newRow("light") << light;
        QTest::newRow("dark") << darkPalette();
    }
    void graphColoursRead() {
        QFETCH(QPalette, palette);
        const QColor background = palette.color(QPalette::Window);
        // 4.5 is WCAG's AA minimum for normal text. It applies to both line colours, which the
        // labels share, and to the secondary colour; the grid has to reach only 1.3.
        QVERIFY(contrast(Colours::graphOpenLine(palette), background) >= 4.5);
        QVERIFY(contrast(Colours::graphNewLine(palette), background) >= 4.5);
        QVERIFY(contrast(colourFor(ColourRole::secondary, palette), background) >= 4.5);
        QVERIFY(contrast(Colours::graphGrid(palette), background) >= 1.3);
        // Apart in hue, whatever their brightness.
        const int hues =
            std::abs(Colours::graphOpenLine(palette).hslHue() - Colours::graphNewLine(palette).hslHue());
        // Hue is an angle, so the shorter way round counts: hues of 350 and 10 differ by 340 in
        // numbers but by only 20 degrees.
        QVERIFY(std::min(hues, 360 - hues) >= 40);

        // Painted on that palette, both lines' colours are on the screen.
        auto history = std::make_shared<ConnectionHistory>();
        // Records 41 points two seconds apart, from 80 seconds ago until now and oldest first.
        // Open counts stay within 5 to 7 and new ones within 2 to 3, so the two lines move but
        // never cover each other.
        for (int i = 40; i >= 0; --i)
            history->record(5 + i % 3, 2 + i % 2,
                            ConnectionHistory::Clock::now() - std::chrono::seconds(2 * i));
        ConnectionGraph graph(history, QStringLiteral("en"));
        graph.setPalette(palette);
        // The graph is never shown and has no layout to size it, so it gets a size before grab
        // renders it.
        graph.resize(600, graph.sizeHint().height());
        const QImage image = graph.grab().toImage();
        // Smoothing blends a hairline into its background, which keeps its hue.
        const auto shows = [&image](const QColor& colour) {
            int seen = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Grey pixels from the background, grid or text have little saturation and
                    // drop out here. The rest count if their hue is within 8 degrees of the
                    // line's.
                    seen += pixel.hslSaturationF() > 0.3f && std::abs(pixel.hslHue() - colour.hslHue()) <= 8;
                }
            // Asking for 100 matching pixels means a few stray ones at the edge of a glyph cannot
            // pass for a drawn line.
            return seen >= 100;
        };
        QVERIFY(shows(Colours::graphOpenLine(palette)));
        QVERIFY(shows(Colours::graphNewLine(palette)));
    }

    // The report is read-only text in rows that never wrap; the mouse, the keys, the clipboard and a screen
    // reader reach all of it.
    void reportIsTextToReadSelectAndCopy() {
        server->setReply(monitorPath, Reply{200, monitorDocument(3), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        QVERIFY(QTest::qWaitForWindowExposed(monitor->window()));
        ReportView* details = monitor->detailsView();
        QTRY_VERIFY_WITH_TIMEOUT(!details->toPlainText().isEmpty(), 20000);
        const QString text = details->toPlainText();
        const QStringList rows = text.split(u'\n');
        // Three rows stand before the three connections: a first line of text, an empty row and
        // the column headings.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(details->lineCount(), rows.size());
        // Holds the offset at which each row starts, counting one newline per row. Rows of 10 and
        // 0 characters would give 0, 11 and 12. The final entry lies one past the end of the text.
        QList<qsizetype> starts{0};
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(details->line(i), rows[i]);
            starts.append(starts.last() + rows[i].size() + 1);
        }
        // The first connection row is wider than the view, so the scroll range checked next shows
        // that long rows run on instead of wrapping.
        QVERIFY(QFontMetricsF(details->font()).horizontalAdvance(rows[3]) > details->viewport()->width());
        QVERIFY(details->horizontalScrollBar()->maximum() > 0);
        // 7 is the document margin. As rows never wrap, row n starts exactly n line heights below
        // it.
        QCOMPARE(details->characterRect(0).topLeft(), QPointF(7, 7));
        QCOMPARE(details->characterRect(starts[3]).top(), 7.0 + 3 * details->lineHeight());

        // The revision also reveals an edit that leaves the same text behind, which comparing the
        // text alone would miss.
        const quint64 revision = details->revision();
        details->setFocus();
        // Puts something on the clipboard, so that Paste would have text to insert if the view
        // accepted it.
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keyClicks(details, QStringLiteral("typed"));
        for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Tab})
            QTest::keyClick(details, key);
        QTest::keySequence(details, QKeySequence::Paste);
        QTest::keySequence(details, QKeySequence::Cut);
        QCOMPARE(details->toPlainText(), text);
        QCOMPARE(details->revision(), revision);

        QTest::keySequence(details, QKeySequence::MoveToStartOfDocument);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(details, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(details->selectedText(), text.left(3));
        // Through the empty second row and on in the same column.
        QTest::keyClick(details, Qt::Key_Down, Qt::ShiftModifier);
        // An empty row has a single position, yet the column of 3 is remembered: the next step
        // down lands at starts[2] + 3.
        QCOMPARE(details->position(), starts[1]);
        QTest::keyClick(details, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(details->anchor(), 0);
        QCOMPARE(details->position(), starts[2] + 3);
        QTest::keySequence(details, QKeySequence::SelectEndOfLine);
        // The selection still starts at 0 and now reaches the end of the third row, just before
        // the newline at starts[3] - 1.
        QCOMPARE(details->selectedText(), text.left(starts[3] - 1));
        // Without Shift, the key collapses the selection to its end instead of moving one further,
        // so the position stays at starts[3] - 1.
        QTest::keyClick(details, Qt::Key_Right);
        QVERIFY(!details->hasSelection());
        QCOMPARE(details->position(), starts[3] - 1);
        QTest::keySequence(details, QKeySequence::SelectAll);
        QCOMPARE(details->selectionStart(), 0);
        QCOMPARE(details->selectionEnd(), text.size());
        QTest::keySequence(details, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), text);

        // Aims one pixel inside the character's left edge and at mid height, so the click resolves
        // to the position before the character, not the one after it.
        const auto pointAt = [details](qsizetype offset) {
            const QRectF box = details->characterRect(offset);
            return QPoint(int(box.left()) + 1, int(box.center().y()));
        };
        QTest::mouseClick(details->viewport(), Qt::LeftButton, {}, pointAt(starts[3] + 2));
        QCOMPARE(details->position(), starts[3] + 2);
        QVERIFY(!details->hasSelection());
        QTest::mouseClick(details->viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(starts[4] + 5));
        // The anchor stays at starts[3] + 2 and the position moves to starts[4] + 5, so the length
        // is starts[4] + 5 - (starts[3] + 2), or starts[4] + 3 - starts[3].
        QCOMPARE(details->selectedText(), text.mid(starts[3] + 2, starts[4] + 3 - starts[3]));
        // Selects the first column heading. The accessible selection read further down is this
        // one, so no step that changes the selection may come in between.
        QTest::mouseDClick(details->viewport(), Qt::LeftButton, {}, pointAt(starts[2]));
        QCOMPARE(details->selectedText(), QStringLiteral("ID"));

        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(details);
        QVERIFY(spoken);
        QCOMPARE(spoken->role(), QAccessible::EditableText);
        QVERIFY(spoken->state().readOnly);
        QVERIFY(spoken->state().multiLine);
        QCOMPARE(spoken->text(QAccessible::Value), text);
        QAccessibleTextInterface* reading = spoken->textInterface();
        QVERIFY(reading);
        QCOMPARE(reading->characterCount(), text.size());
        QCOMPARE(reading->text(0, int(text.size())), text);
        QCOMPARE(reading->selectionCount(), 1);
        int start = -1;
        int end = -1;
        reading->selection(0, &start, &end);
        QCOMPARE(start, int(starts[2]));
        QCOMPARE(end, int(starts[2]) + 2);
        // The range is half open: offsets 4 to 9 give five characters and leave the cursor at 9.
        reading->setSelection(0, 4, 9);
        QCOMPARE(details->selectedText(), text.mid(4, 5));
        QCOMPARE(reading->cursorPosition(), 9);
        // A reader brings a row start scrolled out of sight back.
        details->horizontalScrollBar()->setValue(details->horizontalScrollBar()->maximum());
        reading->scrollToSubstring(int(starts[3]), int(starts[3]) + 1);
        QCOMPARE(details->horizontalScrollBar()->value(), 0);
        // The accessibility interface works in screen coordinates both ways, so the rectangle's
        // point can be passed straight back and must give the same offset.
        const QRect box = reading->characterRect(int(starts[3]));
        QCOMPARE(reading->offsetAtPoint(box.topLeft() + QPoint(1, box.height() / 2)), int(starts[3]));
        closeAndSettle(*monitor);
    }

    void failedPollShowsRedSummaryAndKeepsPolling_data() {
        // The unreachable row has only a prefix, because the error text after it depends on the
        // network layer. The HTTP row gives the complete summary. The dash stands for no
        // measurement so far.
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("measured");
        QTest::newRow("unreachable, English") << true << "en"
                                              << "Status unavailable · "
                                              << "Measured at: –";
        QTest::newRow("HTTP error, German") << false << "de"
                                            << "Status nicht verfügbar · HTTP 503 · busy"
                                            << "Messzeitpunkt: –";
    }
    void failedPollShowsRedSummaryAndKeepsPolling() {
        QFETCH(bool, unreachable);
        QFETCH(QString, language);
        QFETCH(QString, prefix);
        QFETCH(QString, measured);
        server->setReply(monitorPath, Reply{503, R"({"error":"busy"})", {}, 0, false});
        auto monitor = monitorFor(language, unreachable ? unreachableBaseUrl() : QString());
        QTRY_VERIFY_WITH_TIMEOUT(monitor->summaryLabel()->text().startsWith(prefix), 20000);
        // Requires some error text after the prefix when the server is unreachable. In the HTTP
        // case the prefix is already the whole text, so the second half of the condition lets it
        // pass.
        QVERIFY(monitor->summaryLabel()->text().size() > prefix.size() || !unreachable);
        QCOMPARE(colourRole(monitor->summaryLabel()), int(ColourRole::red));
        QCOMPARE(monitor->measuredLabel()->text(), measured);
        QCOMPARE(monitor->detailsView()->toPlainText(), QString());
        // Polls to the unreachable address never show up in the server's log, so waiting for them
        // would run into the timeout.
        if (!unreachable)
            waitForPolls(2);
        closeAndSettle(*monitor);
    }

    // On a dark desktop the texts take the shared table's dark colours, as the manager's window does.
    void coloursFollowTheDesktopPalette() {
        // The palette belongs to the whole application and would carry over into later tests, so
        // it is saved here and put back below.
        const QPalette before = QApplication::palette();
        QApplication::setPalette(darkPalette());
        server->setReply(monitorPath, Reply{503, R"({"error":"busy"})", {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(colourRole(monitor->summaryLabel()), int(ColourRole::red), 20000);
        // The colours are copied while the dark palette is active and compared only after it is
        // restored, since a failing QCOMPARE leaves the function at once.
        const QColor red = monitor->summaryLabel()->palette().color(QPalette::WindowText);
        const QColor secondary = monitor->measuredLabel()->palette().color(QPalette::WindowText);
        closeAndSettle(*monitor);
        QApplication::setPalette(before);
        QCOMPARE(red, colourFor(ColourRole::red, darkPalette()));
        QCOMPARE(secondary, colourFor(ColourRole::secondary, darkPalette()));
    }

    void failureKeepsMeasurementAndReportAndSuccessRestoresColour() {
        server->setReply(monitorPath, Reply{200, monitorDocument(3), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        QTRY_VERIFY_WITH_TIMEOUT(!monitor->detailsView()->toPlainText().isEmpty(), 20000);
        const QString measured = monitor->measuredLabel()->text();
        const QString report = monitor->detailsView()->toPlainText();
        QVERIFY(measured.startsWith(QStringLiteral("Measured at: ")));
        // Shows that a real time has replaced the dash, so the later comparison cannot succeed on
        // the placeholder.
        QVERIFY(measured != QStringLiteral("Measured at: –"));

        // Changes the answer under a running monitor. One of the next polls picks it up, and only
        // the summary may change: the time and the report still belong to the last good answer.
        server->setReply(monitorPath, Reply{500, R"({"error":"inspector failed"})", {}, 0, false});
        QTRY_COMPARE_WITH_TIMEOUT(monitor->summaryLabel()->text(),
                                  QStringLiteral("Status unavailable · HTTP 500 · inspector failed"), 20000);
        QCOMPARE(colourRole(monitor->summaryLabel()), int(ColourRole::red));
        QCOMPARE(monitor->measuredLabel()->text(), measured);
        QCOMPARE(monitor->detailsView()->toPlainText(), report);

        server->setReply(monitorPath, Reply{200, monitorDocument(3), {}, 0, false});
        QTRY_VERIFY_WITH_TIMEOUT(
            monitor->summaryLabel()->text().startsWith(QStringLiteral("Normal · Open: 3")), 20000);
        QCOMPARE(colourRole(monitor->summaryLabel()), int(ColourRole::normal));
        closeAndSettle(*monitor);
    }

    void summaryColour_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("role");
        // The status matters only while the inspector is enabled: DEFERRED is orange then and
        // normal otherwise. The match is case-sensitive, so a lower-case normal also turns orange.
        QTest::newRow("deferred, inspecting") << true << "DEFERRED" << int(ColourRole::orange);
        QTest::newRow("deferred, not inspecting") << false << "DEFERRED" << int(ColourRole::normal);
        QTest::newRow("normal") << true << "NORMAL" << int(ColourRole::normal);
        QTest::newRow("lower-case normal is not NORMAL") << true << "normal" << int(ColourRole::orange);
    }
    void summaryColour() {
        QFETCH(bool, enabled);
        QFETCH(QString, status);
        QFETCH(int, role);
        server->setReply(monitorPath, Reply{200, monitorDocument(1, 100, enabled, status), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        // The summary is empty until the first poll has been applied, so its colour role means
        // nothing before this point.
        QTRY_VERIFY_WITH_TIMEOUT(!monitor->summaryLabel()->text().isEmpty(), 20000);
        QCOMPARE(colourRole(monitor->summaryLabel()), role);
        closeAndSettle(*monitor);
    }

    // Error replies reach the summary as they are: never read as markup, never wider than the window.
    void errorTextIsPlainAndWraps_data() {
        QTest::addColumn<QString>("error");
        QTest::newRow("bold") << "<b>fett</b> failed";
        QTest::newRow("font") << "<font color=red size=6>failed</font>";
        QTest::newRow("html") << "<html><i>failed</i></html>";
        // The longest error text a reply can carry.
        QTest::newRow("long word") << QString(300, QLatin1Char('x'));
    }
    void errorTextIsPlainAndWraps() {
        QFETCH(QString, error);
        // Building the body through QJsonDocument escapes the error text properly, so it arrives
        // in the summary unchanged.
        server->setReply(monitorPath,
                         Reply{500, QJsonDocument(QJsonObject{{"error", error}}).toJson(), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        QWidget* window = monitor->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QLabel* summary = monitor->summaryLabel();
        const QString expected = QStringLiteral("Status unavailable · HTTP 500 · ") + error;
        QTRY_COMPARE_WITH_TIMEOUT(summary->text(), expected, 20000);
        // A QLabel guesses by default whether its text is rich text, and these samples would be
        // rendered as markup.
        QCOMPARE(summary->textFormat(), Qt::PlainText);
        QCOMPARE(monitor->measuredLabel()->textFormat(), Qt::PlainText);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(summary);
        QCOMPARE(spoken->text(QAccessible::Name), expected);
        // Setting a label's text only posts a layout request. Delivering those now makes the sizes
        // below the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(window->size(), QSize(920, 550));
        // The label may fill the window's width of 920 less 40 at the sides, or 880. A long word
        // has to wrap inside that instead of widening the window.
        QCOMPARE(summary->width(), 920 - 40);
        if (error.size() > 100)
            QVERIFY(summary->height() > 3 * summary->fontMetrics().lineSpacing());
        closeAndSettle(*monitor);
    }

    void unchangedReportTouchesNothing() {
        server->setReply(monitorPath, Reply{200, monitorDocument(400), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        ReportView* details = monitor->detailsView();
        QTRY_VERIFY_WITH_TIMEOUT(details->lineCount() > 300, 20000);
        // A scroll bar clamps a value to its range, so positions 100 and 20 would not hold before
        // the ranges have grown past them.
        QTRY_VERIFY_WITH_TIMEOUT(details->verticalScrollBar()->maximum() > 100, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(details->horizontalScrollBar()->maximum() > 20, 20000);

        details->setSelection(5000, 5123);
        details->verticalScrollBar()->setValue(100);
        details->horizontalScrollBar()->setValue(20);
        // Revision and spies are taken after the test's own selection and scrolling, so whatever
        // they record comes from the polls.
        const quint64 revision = details->revision();
        QSignalSpy changes(details, &ReportView::textChanged);
        QSignalSpy selections(details, &ReportView::selectionChanged);

        waitForPolls(3);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(selections.count(), 0);
        QCOMPARE(details->revision(), revision);
        // Checks anchor and position separately, which also fixes the direction of the selection,
        // not just its extent.
        QCOMPARE(details->anchor(), 5000);
        QCOMPARE(details->position(), 5123);
        QCOMPARE(details->verticalScrollBar()->value(), 100);
        QCOMPARE(details->horizontalScrollBar()->value(), 20);
        closeAndSettle(*monitor);
    }

    // An expected value of -1 stands for the end of the new text, whose length is not known in
    // advance. The second row asks for 20000 to 70000 and keeps its start; the third asks for
    // 40000 to 40010 and collapses at the new end.
    void changedReportKeepsScrollAndClampsSelection_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedEnd");
        // Rows of 150 and more characters: 300 rows are far beyond 20,000 characters, 200 rows not.
        QTest::newRow("selection inside the new text") << 400 << 5000 << 123 << 5000 << 5123;
        QTest::newRow("selection runs past the new end") << 200 << 20000 << 50000 << 20000 << -1;
        QTest::newRow("selection starts past the new end") << 150 << 40000 << 10 << -1 << -1;
    }
    void changedReportKeepsScrollAndClampsSelection() {
        QFETCH(int, rows);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedEnd);
        server->setReply(monitorPath, Reply{200, monitorDocument(400, 100), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        ReportView* details = monitor->detailsView();
        QTRY_VERIFY_WITH_TIMEOUT(details->lineCount() > 300, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(details->verticalScrollBar()->maximum() > 100, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(details->horizontalScrollBar()->maximum() > 20, 20000);
        // The selection has to fit the old text, or it would be cut when it is set and not by the
        // update being tested.
        QVERIFY(details->toPlainText().size() > start + length);

        details->setSelection(start, start + length);
        details->verticalScrollBar()->setValue(40);
        details->horizontalScrollBar()->setValue(20);

        const QString before = details->toPlainText();
        // The counters go from 100 to 900, so the text differs even in the case that keeps all 400
        // rows.
        server->setReply(monitorPath, Reply{200, monitorDocument(rows, 900), {}, 0, false});
        QTRY_VERIFY_WITH_TIMEOUT(details->toPlainText() != before, 20000);
        const int newLength = int(details->toPlainText().size());
        // A case that expects clamping proves something only if the new text really ends before
        // the old selection does.
        QVERIFY(expectedEnd >= 0 || newLength < start + length);
        if (expectedStart < 0)
            expectedStart = newLength;
        if (expectedEnd < 0)
            expectedEnd = newLength;
        QCOMPARE(details->selectionStart(), expectedStart);
        QCOMPARE(details->selectionEnd(), expectedEnd);
        QCOMPARE(details->verticalScrollBar()->value(), 40);
        QCOMPARE(details->horizontalScrollBar()->value(), 20);
        closeAndSettle(*monitor);
    }

    // A report prepared while someone else replaced the shown text cannot vouch for that text.
    void reportPreparedAgainstReplacedTextIsCheckedAfresh() {
        server->setReply(monitorPath, Reply{200, monitorDocument(3, 100), {}, 0, false});
        // With an hour between polls, only the first one takes part. The later updates come from
        // the test's own calls, and no poll can slip in between them.
        ConnectionMonitor monitor(BridgeAPI(caPath, server->baseUrl()), QStringLiteral("en"), nullptr, 1h);
        monitor.showWindow();
        ReportView* details = monitor.detailsView();
        QTRY_VERIFY_WITH_TIMEOUT(!details->toPlainText().isEmpty(), 20000);
        const QString first = details->toPlainText();
        const InspectorSnapshot same = decodeInspectorSnapshot(monitorDocument(3, 100));
        const InspectorSnapshot changed = decodeInspectorSnapshot(monitorDocument(3, 200));

        // Compares the snapshot with the basis taken at this moment. An equal report comes back
        // without lines, meaning there is nothing to write.
        ConnectionMonitor::ReportUpdate kept = ConnectionMonitor::prepareReport(monitor.reportBasis(), same);
        QVERIFY(!kept.lines);
        details->setPlainText(QStringLiteral("replaced"));
        // The prepared update has no lines, so the foreign text stays for now. The next call
        // brings no prepared update, compares against what is shown and restores the report.
        monitor.showSnapshot(same, std::move(kept));
        QCOMPARE(details->toPlainText(), QStringLiteral("replaced"));
        monitor.showSnapshot(same);
        QCOMPARE(details->toPlainText(), first);

        ConnectionMonitor::ReportUpdate fresh =
            ConnectionMonitor::prepareReport(monitor.reportBasis(), changed);
        QVERIFY(fresh.lines);
        const QString second = fresh.lines->text;
        // Another hand now writes exactly the text that the prepared update carries. The revision
        // must then stay the same through both calls, as text that already matches is not written
        // again.
        details->setPlainText(second);
        const quint64 revision = details->revision();
        monitor.showSnapshot(changed, std::move(fresh));
        QCOMPARE(details->revision(), revision);
        monitor.showSnapshot(changed);
        QCOMPARE(details->revision(), revision);
        QCOMPARE(details->toPlainText(), second);
        closeAndSettle(monitor);
    }

    void languageIsFixedAtCreation() {
        // Both monitors poll the same server side by side, so differences in wording can come only
        // from the language each was created with.
        server->setReply(monitorPath, Reply{200, monitorDocument(1), {}, 0, false});
        auto german = monitorFor(QStringLiteral("de"));
        auto english = monitorFor(QStringLiteral("en"));
        QTRY_VERIFY_WITH_TIMEOUT(!german->summaryLabel()->text().isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!english->summaryLabel()->text().isEmpty(), 20000);
        waitForPolls(2);
        QCOMPARE(german->language(), QStringLiteral("de"));
        QVERIFY(german->measuredLabel()->text().startsWith(QStringLiteral("Messzeitpunkt: ")));
        // The figures come from the document: 1 open connection and the default of 2 new ones.
        QVERIFY(
            german->summaryLabel()->text().startsWith(QStringLiteral("Normal · Offen: 1 · Neu / 60 s: 2")));
        QVERIFY(german->detailsView()->toPlainText().contains(QStringLiteral("Aufrufer")));
        QVERIFY(english->measuredLabel()->text().startsWith(QStringLiteral("Measured at: ")));
        QVERIFY(english->detailsView()->toPlainText().contains(QStringLiteral("Owner")));
        closeAndSettle(*german);
        closeAndSettle(*english);
    }

    void answerAfterClosingIsDiscarded() {
        server->setReply(monitorPath, Reply{200, monitorDocument(2), {}, 0, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        QTRY_VERIFY_WITH_TIMEOUT(!monitor->detailsView()->toPlainText().isEmpty(), 20000);
        const QString summary = monitor->summaryLabel()->text();
        const QString report = monitor->detailsView()->toPlainText();

        // The answer differs from the first in rows, counters and status, so applying it would
        // show. The delay of 600 leaves time to close the window while it is still on its way.
        server->setReply(monitorPath, Reply{200, monitorDocument(5, 7777, true, "DEFERRED"), {}, 600, false});
        const int requested = monitorRequests();
        // Waits for a request to arrive after the reply was changed, so the window closes with
        // that answer pending.
        QTRY_VERIFY_WITH_TIMEOUT(monitorRequests() > requested, 20000);
        monitor->window()->close();
        // Polling ends only once the request under way has come back: its answer has been dropped by then.
        QTRY_VERIFY_WITH_TIMEOUT(!monitor->isPolling(), 20000);
        QCOMPARE(monitor->summaryLabel()->text(), summary);
        QCOMPARE(monitor->detailsView()->toPlainText(), report);
        const int afterClose = monitorRequests();
        // 300 ms would be room for several polls at the 50 ms pace, so an unchanged count shows
        // that polling has really stopped.
        QTest::qWait(300);
        QCOMPARE(monitorRequests(), afterClose);
    }

    void monitorGoneWhilePollingIsHarmless() {
        server->setReply(monitorPath, Reply{200, monitorDocument(2), {}, 400, false});
        auto monitor = monitorFor(QStringLiteral("en"));
        const int requested = monitorRequests();
        QTRY_VERIFY_WITH_TIMEOUT(monitorRequests() > requested, 20000);
        // Destroys the monitor without closing it or waiting for polling to end, unlike the other
        // tests: the request under way outlives its window here.
        monitor.reset();
        // The request in flight ends on its own; nothing may touch the destroyed window.
        QTest::qWait(1000);
        // Replaces the delayed reply, so that it does not remain on the shared server.
        server->setReply(monitorPath, Reply{200, monitorDocument(2), {}, 0, false});
    }
};

// The class is declared in a .cpp file, so the code moc generates for Q_OBJECT has to be included
// after it for the program to link.
QTEST_MAIN(TestConnectionMonitor)
#include "test_connection_monitor.moc"
