#pragma once

#include "BridgeAPI.h"
#include "ColourRole.h"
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

class QLabel;
class QWidget;

// A Connection Monitor window: the measurement time, a two-line summary and the connection report of the
// Bridge Server's inspector, polled while the window is open. The language is fixed at creation.
class ConnectionMonitor : public QObject {
    Q_OBJECT

public:
    using ColourApplier = std::function<void(QWidget*, ColourRole)>;

    static constexpr std::chrono::milliseconds defaultPollInterval{2000};

    // Builds the window (not shown yet) and starts polling. `interval` is the pause after each poll.
    ConnectionMonitor(BridgeAPI api, QString language, QWidget* parent = nullptr,
                      std::chrono::milliseconds interval = defaultPollInterval);
    ~ConnectionMonitor() override;

    void showWindow();
    bool isWindowVisible() const;
    QWidget* window() const;
    const QString& language() const { return monitorLanguage; }

    // The manager hands in its palette-aware colours; without one the monitor uses plain ones.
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

    // What one poll's result does to the window. The polling task prepares the report on a worker and
    // hands it in; the one-argument form does everything on the calling thread.
    void showSnapshot(const InspectorSnapshot& snapshot);
    void showSnapshot(const InspectorSnapshot& snapshot, ReportUpdate report);
    void showFailure(const QString& description);

    QLabel* measuredLabel() const { return measured; }
    QLabel* summaryLabel() const { return summary; }
    ReportView* detailsView() const { return details; }

private:
    static QCoro::Task<void> poll(QPointer<ConnectionMonitor> monitor, std::stop_token cancelled,
                                  std::chrono::milliseconds interval);
    static QCoro::Task<void> pollOnce(QPointer<ConnectionMonitor> monitor, BridgeAPI api,
                                      std::stop_token cancelled);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void stopPolling();
    void showReport(ReportUpdate report);
    void colour(QWidget* widget, ColourRole role);

    BridgeAPI api;
    QString monitorLanguage;
    QPointer<QWidget> frame;
    QLabel* measured = nullptr;
    QLabel* summary = nullptr;
    ReportView* details = nullptr;
    // The document the shown report was made from.
    std::optional<InspectorSnapshot> reportInputs;
    ColourApplier applyColour;
    std::chrono::milliseconds interval;
    TaskScope polling;
};
