#pragma once

#include "BridgeAPI.h"
#include "ColourRole.h"
#include "ConnectionHistory.h"
#include "MonitorPoller.h"
#include "ReportView.h"
#include "StatusDocument.h"
#include "TaskScope.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConnectionGraph;
class QLabel;
class QWidget;

// A Connection Monitor window: the measurement time, a two-line summary, the graph of the last ten minutes
// and the connection report of the Bridge Server's inspector, polled while the window is open. The language
// is fixed at creation.
class ConnectionMonitor : public QObject {
    Q_OBJECT

public:
    using ColourApplier = std::function<void(QWidget*, ColourRole)>;

    static constexpr std::chrono::milliseconds defaultPollInterval = MonitorPoller::defaultInterval;

    // Builds the window (not shown yet) and starts polling. `interval` is the pause after each poll. The
    // graph shows `history`, which others may feed too (the manager's refresh passes); without one the
    // monitor keeps its own, empty at first.
    ConnectionMonitor(BridgeAPI api, QString language, QWidget* parent = nullptr,
                      std::chrono::milliseconds interval = defaultPollInterval,
                      std::shared_ptr<ConnectionHistory> history = {});
    ~ConnectionMonitor() override;

    void showWindow();
    bool isWindowVisible() const;
    QWidget* window() const;
    const QString& language() const { return monitorLanguage; }

    // The manager may hand in its own way of colouring; without one the monitor uses the shared colour table.
    void setColourApplier(ColourApplier applier);

    // One poll; never fails outward. Polling calls it on its own.
    QCoro::Task<void> refresh();
    // False once polling has ended after the window closed.
    bool isPolling() const;

    // What the report was last made from, handed to a worker with the next snapshot.
    struct ReportBasis {
        std::optional<InspectorSnapshot> inputs;
        QString report;
        quint64 revision = 0;
        QString language;
        QFont font;
    };
    // The report of a snapshot, split and measured for the view; no lines when the shown one stays.
    struct ReportUpdate {
        std::optional<InspectorSnapshot> inputs;
        std::optional<ReportLines> lines;
        quint64 basedOn = 0;
    };
    ReportBasis reportBasis() const;
    // Pure: runs on any thread.
    static ReportUpdate prepareReport(const ReportBasis& basis, const InspectorSnapshot& snapshot);

    // What one poll's result does to the window; the graph takes the history's latest points with it. The
    // polling task prepares the report on a worker and hands it in; the one-argument form does everything on
    // the calling thread.
    void showSnapshot(const InspectorSnapshot& snapshot);
    void showSnapshot(const InspectorSnapshot& snapshot, ReportUpdate report);
    void showFailure(const QString& description);

    QLabel* measuredLabel() const { return measured; }
    QLabel* summaryLabel() const { return summary; }
    ReportView* detailsView() const { return details; }
    ConnectionGraph* graphView() const { return graph; }
    const ConnectionHistory& history() const { return poller->history(); }

private:
    static QCoro::Task<void> poll(QPointer<ConnectionMonitor> monitor, std::shared_ptr<MonitorPoller> poller,
                                  std::stop_token cancelled);
    static QCoro::Task<void> pollOnce(QPointer<ConnectionMonitor> monitor,
                                      std::shared_ptr<MonitorPoller> poller, std::stop_token cancelled);
    static QCoro::Task<void> show(QPointer<ConnectionMonitor> monitor, MonitorPoll poll,
                                  std::stop_token cancelled);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void stopPolling();
    void showReport(ReportUpdate report);
    void colour(QWidget* widget, ColourRole role);

    // Shared with the polling task, which may outlive the window while a request is under way.
    std::shared_ptr<MonitorPoller> poller;
    QString monitorLanguage;
    QPointer<QWidget> frame;
    QLabel* measured = nullptr;
    QLabel* summary = nullptr;
    ReportView* details = nullptr;
    ConnectionGraph* graph = nullptr;
    // The document the shown report was made from.
    std::optional<InspectorSnapshot> reportInputs;
    ColourApplier colourApplier;
    TaskScope polling;
};
