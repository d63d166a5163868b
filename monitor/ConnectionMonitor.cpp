/*
 * Builds the monitor window and runs the coroutine that fills it. For each poll result, show has a
 * pool thread prepare the report against a copy of what the view holds, and showSnapshot then
 * writes the outcome into the widgets. The worker gets copies only, so nothing is locked; the
 * view's revision, taken along with its text, tells showReport whether the text was replaced in
 * the meantime. The coroutines are static and reach the monitor through a QPointer, because it may
 * be destroyed while they wait.
 */
#include "ConnectionMonitor.h"

#include "Colours.h"
#include "ConnectionGraph.h"
#include "ReportFormatting.h"
#include "TextPair.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPromise>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const TextPair copyTitle{QStringLiteral("Kopieren"), QStringLiteral("Copy")};
const TextPair selectAllTitle{QStringLiteral("Alles auswählen"), QStringLiteral("Select All")};

// The window is a plain widget, which screen readers would take for a piece of filler: it is announced
// as the window it is, under its title.
class MonitorFrame : public QWidget {
    Q_OBJECT

public:
    // Qt::Window makes this a top-level window even with a parent, which then owns it instead of
    // containing it.
    explicit MonitorFrame(QWidget* parent) : QWidget(parent, Qt::Window) {}
};

// Qt passes a class name as the key; returning null leaves other classes to the remaining
// factories and Qt's own handling.
QAccessibleInterface* monitorAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("MonitorFrame"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (key == QLatin1String("ConnectionGraph"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Chart);
    return nullptr;
}

// Everything formatConnections reads; equal inputs give the same report in a monitor's fixed language.
bool sameReportInputs(const InspectorSnapshot& a, const InspectorSnapshot& b) {
    // The capture time, the status and the manager are not compared, so a change in those alone
    // keeps the shown report.
    return a.selectedHqPlayerHost == b.selectedHqPlayerHost && a.groups == b.groups &&
           a.hqPlayerTargets == b.hqPlayerTargets && a.connections == b.connections;
}

// Orange needs both an enabled inspector and a status other than NORMAL; a disabled one stays
// normal whatever its status says.
ColourRole summaryRole(const InspectorSnapshot& snapshot) {
    return snapshot.enabled && snapshot.status != QLatin1String("NORMAL") ? ColourRole::orange
                                                                          : ColourRole::normal;
}

// Formatting and measuring a large report would hold the window for tens of milliseconds.
QFuture<ConnectionMonitor::ReportUpdate> prepareInBackground(ConnectionMonitor::ReportBasis basis,
                                                             InspectorSnapshot snapshot) {
    // QPromise can be moved but not copied; the shared pointer keeps the lambda copyable, as a
    // std::function requires.
    auto promise = std::make_shared<QPromise<ConnectionMonitor::ReportUpdate>>();
    QFuture<ConnectionMonitor::ReportUpdate> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, basis = std::move(basis), snapshot = std::move(snapshot)] {
        // An exception must not leave a pool task, so it travels in the future to the code that
        // awaits it.
        try {
            promise->addResult(ConnectionMonitor::prepareReport(basis, snapshot));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Comes after the result or exception is stored, because a finished future takes no more
        // results.
        promise->finish();
    });
    return future;
}

// Freeing the tens of thousands of texts of a large document is work of its own.
void releaseInBackground(std::optional<InspectorSnapshot> document) {
    // The task's body is empty: the work is destroying its capture on the pool thread. A document
    // of 1000 connections is still freed right here, one of 1001 goes to the pool.
    if (document && document->connections.size() > 1000)
        QThreadPool::globalInstance()->start([document = std::move(document)] {});
}

} // namespace

ConnectionMonitor::ConnectionMonitor(BridgeAPI api, QString language, QWidget* parent,
                                     std::chrono::milliseconds interval,
                                     std::shared_ptr<ConnectionHistory> history)
    : QObject(parent), poller(std::make_shared<MonitorPoller>(std::move(api), interval, std::move(history))),
      monitorLanguage(std::move(language)) {
    // A static local is initialised once, so the factory is installed a single time however many
    // monitors are made; the comma expression supplies a value for a call that returns none.
    static const bool accessible = (QAccessible::installFactory(monitorAccessible), true);
    Q_UNUSED(accessible);
    frame = new MonitorFrame(parent);
    // Closing only hides the window; the object stays until the destructor or the parent widget
    // deletes it.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->setWindowTitle(QStringLiteral("Tolva Audio Connection Monitor"));
    frame->resize(920, 550);
    frame->setMinimumSize(610, 360);
    frame->installEventFilter(this);

    measured = new WrappingLabel(measuredText(std::nullopt, monitorLanguage), frame);
    // Server status texts and error replies of any length and content.
    summary = new WrappingLabel(frame);
    QFont summaryFont = summary->font();
    summaryFont.setPointSizeF(13);
    summaryFont.setWeight(QFont::Medium);
    summary->setFont(summaryFont);

    graph = new ConnectionGraph(poller->sharedHistory(), monitorLanguage, frame);

    details = new ReportView(frame);
    details->setMenuTexts(copyTitle.in(monitorLanguage), selectAllTitle.in(monitorLanguage));
    QFont reportFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    reportFont.setPointSizeF(12);
    reportFont.setWeight(QFont::Normal);
    details->setFont(reportFont);
    details->setDocumentMargin(7);
    details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(0);
    layout->addWidget(measured);
    layout->addSpacing(7);
    layout->addWidget(summary);
    layout->addSpacing(13);
    layout->addWidget(graph);
    layout->addSpacing(10);
    layout->addWidget(details, 1);

    colour(measured, ColourRole::secondary);
    colour(summary, ColourRole::normal);

    // Centres on the area left free by task bars and docks. With 1920 by 1040 usable pixels
    // starting at 0,0, a frame of 920 by 550 is moved to 500,245.
    if (const QScreen* screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen()) {
        QRect placed = frame->frameGeometry();
        placed.moveCenter(screen->availableGeometry().center());
        frame->move(placed.topLeft());
    }

    // Launched last, when the widgets that a poll result writes to all exist.
    polling.launch(poll(QPointer<ConnectionMonitor>(this), poller, polling.token()));
}

ConnectionMonitor::~ConnectionMonitor() {
    stopPolling();
    // A parent widget may have deleted the window already; the QPointer is then null and delete
    // does nothing.
    delete frame.data();
}

void ConnectionMonitor::showWindow() {
    frame->show();
    frame->raise();
    frame->activateWindow();
}

bool ConnectionMonitor::isWindowVisible() const {
    return frame && frame->isVisible();
}

QWidget* ConnectionMonitor::window() const {
    return frame;
}

void ConnectionMonitor::setColourApplier(ColourApplier applier) {
    colourApplier = std::move(applier);
    colour(measured, ColourRole::secondary);
    // The role is read back from the property that colour() left on the label, so a summary that
    // is red after a failure stays red under the new applier.
    colour(summary, static_cast<ColourRole>(summary->property("colourRole").toInt()));
}

bool ConnectionMonitor::isPolling() const {
    return polling.running() > 0;
}

// Calls the poller's poll rather than next, so it neither waits for the pause nor changes the
// polling loop's rhythm. It can overlap that loop, and showReport's revision check covers two
// reports prepared at once.
QCoro::Task<void> ConnectionMonitor::refresh() {
    return pollOnce(QPointer<ConnectionMonitor>(this), poller, polling.token());
}

// Closing the window or destroying the monitor cancels the scope, which cuts the pause short and drops the
// answer under way.
QCoro::Task<void> ConnectionMonitor::poll(QPointer<ConnectionMonitor> monitor,
                                          std::shared_ptr<MonitorPoller> poller, std::stop_token cancelled) {
    // An empty result means cancellation and ends the loop; a failed request comes back as a
    // result with a failure text, so polling goes on after errors. Awaiting show makes the next
    // pause start only after this result has been dealt with.
    for (;;) {
        std::optional<MonitorPoll> result = co_await poller->next(cancelled);
        if (!result)
            co_return;
        co_await show(monitor, std::move(*result), cancelled);
    }
}

QCoro::Task<void> ConnectionMonitor::pollOnce(QPointer<ConnectionMonitor> monitor,
                                              std::shared_ptr<MonitorPoller> poller,
                                              std::stop_token cancelled) {
    std::optional<MonitorPoll> result = co_await poller->poll(cancelled);
    if (result)
        co_await show(monitor, std::move(*result), cancelled);
}

QCoro::Task<void> ConnectionMonitor::show(QPointer<ConnectionMonitor> monitor, MonitorPoll result,
                                          std::stop_token cancelled) {
    if (!monitor || !result.snapshot) {
        if (monitor)
            monitor->showFailure(result.failure);
        releaseInBackground(std::move(result.snapshot));
        co_return;
    }
    // The basis is read here, before the worker starts, since the worker must not touch widgets.
    // The snapshot is copied because the labels still need it after the wait.
    QFuture<ReportUpdate> prepared = prepareInBackground(monitor->reportBasis(), *result.snapshot);
    ReportUpdate report = co_await prepared;
    // The window may have been closed or the monitor destroyed during the wait, so both are tested
    // again before the report is used.
    if (!cancelled.stop_requested() && monitor)
        monitor->showSnapshot(*result.snapshot, std::move(report));
    // This frame may hold the document's last copy, whatever the report kept of it.
    releaseInBackground(std::move(report.inputs));
    releaseInBackground(std::move(result.snapshot));
}

// Only watches: the base class returns false, which lets the close event go on to the window.
bool ConnectionMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame && event->type() == QEvent::Close)
        stopPolling();
    return QObject::eventFilter(watched, event);
}

void ConnectionMonitor::stopPolling() {
    polling.cancelAll();
}

// Reads the view, so it belongs on the window's thread. Text and revision are taken in one go and
// therefore describe the same state.
ConnectionMonitor::ReportBasis ConnectionMonitor::reportBasis() const {
    return ReportBasis{reportInputs, details->toPlainText(), details->revision(), monitorLanguage,
                       details->font()};
}

// There are three outcomes. Equal inputs give neither inputs nor lines; changed inputs that format
// to the same text give inputs only; a new text gives both. The revision is set in each case, so
// showReport can tell a stale result.
ConnectionMonitor::ReportUpdate ConnectionMonitor::prepareReport(const ReportBasis& basis,
                                                                 const InspectorSnapshot& snapshot) {
    ReportUpdate update;
    update.basedOn = basis.revision;
    // Most polls of a quiet bridge change only the time and the counters; the report needs no formatting.
    if (basis.inputs && sameReportInputs(*basis.inputs, snapshot))
        return update;
    update.inputs = snapshot;
    // The manager plays no part in sameReportInputs, so the kept copy does without it; the
    // formatting below still gets the full snapshot.
    update.inputs->manager.reset();
    QString report = formatConnections(snapshot, basis.language);
    if (report != basis.report)
        update.lines = splitReport(std::move(report), basis.font);
    return update;
}

void ConnectionMonitor::showSnapshot(const InspectorSnapshot& snapshot) {
    showSnapshot(snapshot, prepareReport(reportBasis(), snapshot));
}

void ConnectionMonitor::showSnapshot(const InspectorSnapshot& snapshot, ReportUpdate report) {
    measured->setText(measuredText(snapshot.capturedUtc, monitorLanguage));
    summary->setText(summaryText(snapshot, monitorLanguage));
    colour(summary, summaryRole(snapshot));
    graph->refresh();
    showReport(std::move(report));
}

// The measurement time and the report stay as the last successful poll left them. The graph is
// still refreshed, since its history may be fed by others as well.
void ConnectionMonitor::showFailure(const QString& description) {
    summary->setText(unavailableText(description, monitorLanguage));
    colour(summary, ColourRole::red);
    graph->refresh();
}

void ConnectionMonitor::showReport(ReportUpdate report) {
    if (report.basedOn != details->revision()) {
        // The text was replaced while this report was made, so what it was compared with is gone: a
        // report kept as it was says nothing about the shown one, and the next poll formats afresh.
        if (!report.lines) {
            reportInputs.reset();
            return;
        }
        // The stale report happens to match the text now shown: only its inputs are taken over,
        // and selection and scrolling stay untouched. A differing text falls through and is shown.
        if (report.lines->text == details->toPlainText()) {
            reportInputs = std::move(report.inputs);
            return;
        }
    }
    // Missing inputs mean the stored ones still match. Otherwise the replaced document is handed
    // on for release, which may be costly when it is large.
    if (report.inputs)
        releaseInBackground(std::exchange(reportInputs, std::move(report.inputs)));
    if (!report.lines)
        return;
    // Selection and scroll positions must be read before setReport replaces the text they refer
    // to.
    const qsizetype oldLocation = details->selectionStart();
    const qsizetype oldLength = details->selectionEnd() - oldLocation;
    const int horizontal = details->horizontalScrollBar()->value();
    const int vertical = details->verticalScrollBar()->value();

    details->setReport(std::move(*report.lines));

    const qsizetype length = details->toPlainText().size();
    // Clamps the old selection to the new text. A selection from 90 to 110 becomes 90 to 100 in a
    // text of 100 characters, and an empty one at 50 in a text of 50.
    const qsizetype location = std::min(oldLocation, length);
    details->setSelection(location, location + std::min(oldLength, length - location));
    // Restored last, so it overrides any scrolling caused by the steps above; a scroll bar limits
    // a value beyond its new range by itself.
    details->verticalScrollBar()->setValue(vertical);
    details->horizontalScrollBar()->setValue(horizontal);
}

void ConnectionMonitor::colour(QWidget* widget, ColourRole role) {
    if (colourApplier)
        colourApplier(widget, role);
    else
        applyColour(widget, role);
    // Recorded also when a custom applier did the painting, because setColourApplier relies on it.
    widget->setProperty("colourRole", static_cast<int>(role));
}

#include "ConnectionMonitor.moc"
