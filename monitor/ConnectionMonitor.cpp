#include "ConnectionMonitor.h"

#include "Failure.h"
#include "ReportFormatting.h"
#include "TextPair.h"
#include "WrappingLabel.h"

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

QColor plainColour(ColourRole role, const QPalette& palette) {
    switch (role) {
    case ColourRole::green:
        return QColor(0x1e, 0x8e, 0x3e);
    case ColourRole::orange:
        return QColor(0xc2, 0x5e, 0x00);
    case ColourRole::red:
        return QColor(0xc9, 0x21, 0x1e);
    case ColourRole::secondary:
        return palette.color(QPalette::PlaceholderText);
    case ColourRole::normal:
        break;
    }
    return palette.color(QPalette::WindowText);
}

// Everything formatConnections reads; equal inputs give the same report in a monitor's fixed language.
bool sameReportInputs(const InspectorSnapshot& a, const InspectorSnapshot& b) {
    return a.selectedHqPlayerHost == b.selectedHqPlayerHost && a.groups == b.groups &&
           a.hqPlayerTargets == b.hqPlayerTargets && a.connections == b.connections;
}

ColourRole summaryRole(const InspectorSnapshot& snapshot) {
    return snapshot.enabled && snapshot.status != QLatin1String("NORMAL") ? ColourRole::orange
                                                                          : ColourRole::normal;
}

// Formatting and measuring a large report would hold the window for tens of milliseconds.
QFuture<ConnectionMonitor::ReportUpdate> prepareInBackground(ConnectionMonitor::ReportBasis basis,
                                                             InspectorSnapshot snapshot) {
    auto promise = std::make_shared<QPromise<ConnectionMonitor::ReportUpdate>>();
    QFuture<ConnectionMonitor::ReportUpdate> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, basis = std::move(basis), snapshot = std::move(snapshot)] {
        try {
            promise->addResult(ConnectionMonitor::prepareReport(basis, snapshot));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Freeing the tens of thousands of texts of a large document is work of its own.
void releaseInBackground(std::optional<InspectorSnapshot> document) {
    if (document && document->connections.size() > 1000)
        QThreadPool::globalInstance()->start([document = std::move(document)] {});
}

} // namespace

ConnectionMonitor::ConnectionMonitor(BridgeAPI api, QString language, QWidget* parent,
                                     std::chrono::milliseconds interval)
    : QObject(parent), api(std::move(api)), monitorLanguage(std::move(language)), interval(interval) {
    frame = new QWidget(parent, Qt::Window);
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
    layout->addWidget(details, 1);

    colour(measured, ColourRole::secondary);
    colour(summary, ColourRole::normal);

    if (const QScreen* screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen()) {
        QRect placed = frame->frameGeometry();
        placed.moveCenter(screen->availableGeometry().center());
        frame->move(placed.topLeft());
    }

    polling.launch(poll(QPointer<ConnectionMonitor>(this), polling.token(), interval));
}

ConnectionMonitor::~ConnectionMonitor() {
    stopPolling();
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
    applyColour = std::move(applier);
    colour(measured, ColourRole::secondary);
    colour(summary, static_cast<ColourRole>(summary->property("colourRole").toInt()));
}

bool ConnectionMonitor::isPolling() const {
    return polling.running() > 0;
}

QCoro::Task<void> ConnectionMonitor::refresh() {
    return pollOnce(QPointer<ConnectionMonitor>(this), api, polling.token());
}

// Closing the window or destroying the monitor cancels the scope, which cuts the pause short.
QCoro::Task<void> ConnectionMonitor::poll(QPointer<ConnectionMonitor> monitor, std::stop_token cancelled,
                                          std::chrono::milliseconds interval) {
    while (!cancelled.stop_requested()) {
        if (monitor)
            co_await pollOnce(monitor, monitor->api, cancelled);
        co_await sleepFor(interval, cancelled);
    }
}

QCoro::Task<void> ConnectionMonitor::pollOnce(QPointer<ConnectionMonitor> monitor, BridgeAPI api,
                                              std::stop_token cancelled) {
    std::optional<InspectorSnapshot> snapshot;
    QString failure;
    try {
        snapshot = co_await api.monitor();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (cancelled.stop_requested() || !monitor)
        co_return;
    if (!snapshot) {
        monitor->showFailure(failure);
        co_return;
    }
    QFuture<ReportUpdate> prepared = prepareInBackground(monitor->reportBasis(), *snapshot);
    ReportUpdate report = co_await prepared;
    if (cancelled.stop_requested() || !monitor)
        co_return;
    monitor->showSnapshot(*snapshot, std::move(report));
}

bool ConnectionMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame && event->type() == QEvent::Close)
        stopPolling();
    return QObject::eventFilter(watched, event);
}

void ConnectionMonitor::stopPolling() {
    polling.cancelAll();
}

ConnectionMonitor::ReportBasis ConnectionMonitor::reportBasis() const {
    return ReportBasis{reportInputs, details->toPlainText(), details->revision(), monitorLanguage,
                       details->font()};
}

ConnectionMonitor::ReportUpdate ConnectionMonitor::prepareReport(const ReportBasis& basis,
                                                                 const InspectorSnapshot& snapshot) {
    ReportUpdate update;
    update.basedOn = basis.revision;
    // Most polls of a quiet bridge change only the time and the counters; the report needs no formatting.
    if (basis.inputs && sameReportInputs(*basis.inputs, snapshot))
        return update;
    update.inputs = snapshot;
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
    showReport(std::move(report));
}

void ConnectionMonitor::showFailure(const QString& description) {
    summary->setText(unavailableText(description, monitorLanguage));
    colour(summary, ColourRole::red);
}

void ConnectionMonitor::showReport(ReportUpdate report) {
    if (report.basedOn != details->revision()) {
        // The text was replaced while this report was made, so what it was compared with is gone: a
        // report kept as it was says nothing about the shown one, and the next poll formats afresh.
        if (!report.lines) {
            reportInputs.reset();
            return;
        }
        if (report.lines->text == details->toPlainText()) {
            reportInputs = std::move(report.inputs);
            return;
        }
    }
    if (report.inputs)
        releaseInBackground(std::exchange(reportInputs, std::move(report.inputs)));
    if (!report.lines)
        return;
    const qsizetype oldLocation = details->selectionStart();
    const qsizetype oldLength = details->selectionEnd() - oldLocation;
    const int horizontal = details->horizontalScrollBar()->value();
    const int vertical = details->verticalScrollBar()->value();

    details->setReport(std::move(*report.lines));

    const qsizetype length = details->toPlainText().size();
    const qsizetype location = std::min(oldLocation, length);
    details->setSelection(location, location + std::min(oldLength, length - location));
    details->verticalScrollBar()->setValue(vertical);
    details->horizontalScrollBar()->setValue(horizontal);
}

void ConnectionMonitor::colour(QWidget* widget, ColourRole role) {
    if (applyColour) {
        applyColour(widget, role);
    } else {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, plainColour(role, QPalette()));
        widget->setPalette(palette);
    }
    widget->setProperty("colourRole", static_cast<int>(role));
}
