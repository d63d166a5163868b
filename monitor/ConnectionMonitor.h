#pragma once

#include "BridgeAPI.h"
#include "ColourRole.h"
#include "StatusDocument.h"
#include "TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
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

    // What one poll's result does to the window; the polling task calls these.
    void showSnapshot(const InspectorSnapshot& snapshot);
    void showFailure(const QString& description);

    QLabel* measuredLabel() const { return measured; }
    QLabel* summaryLabel() const { return summary; }
    QPlainTextEdit* detailsView() const { return details; }

private:
    static QCoro::Task<void> poll(QPointer<ConnectionMonitor> monitor, std::stop_token cancelled,
                                  std::chrono::milliseconds interval);
    static QCoro::Task<void> pollOnce(QPointer<ConnectionMonitor> monitor, BridgeAPI api,
                                      std::stop_token cancelled);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void stopPolling();
    void showReport(const QString& report);
    void colour(QWidget* widget, ColourRole role);

    BridgeAPI api;
    QString monitorLanguage;
    QPointer<QWidget> frame;
    QLabel* measured = nullptr;
    QLabel* summary = nullptr;
    QPlainTextEdit* details = nullptr;
    // What `details` shows, kept so an unchanged report is recognised without reading the view back.
    QString shownReport;
    // The document the shown report was made from.
    std::optional<InspectorSnapshot> reportInputs;
    ColourApplier applyColour;
    std::chrono::milliseconds interval;
    TaskScope polling;
};
