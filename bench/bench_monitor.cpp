// A Connection Monitor window showing a report of 10,000 connections: how long one update holds the main
// thread (applying the poll's result and painting the view), and what an unchanged report costs.
#include "BusySnapshot.h"
#include "ConnectionMonitor.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int connections = 10000;

// The monitor points at a port where nothing answers; its own polls only change the summary.
std::unique_ptr<ConnectionMonitor> openMonitor() {
    auto monitor = std::make_unique<ConnectionMonitor>(
        BridgeAPI(u"/nonexistent/bridge-ca.cer"_s, u"https://127.0.0.1:9"_s), u"en"_s, nullptr,
        std::chrono::hours(1));
    monitor->showWindow();
    QApplication::processEvents();
    return monitor;
}

void paint(ConnectionMonitor& monitor) {
    monitor.detailsView()->viewport()->repaint();
}

void changedReport(benchmark::State& state) {
    auto monitor = openMonitor();
    const InspectorSnapshot first = busySnapshot(connections, 1000);
    const InspectorSnapshot second = busySnapshot(connections, 2000000);
    monitor->showSnapshot(first);
    paint(*monitor);
    monitor->detailsView()->verticalScrollBar()->setValue(5000);
    bool flip = false;
    for (auto _ : state) {
        monitor->showSnapshot(flip ? first : second);
        paint(*monitor);
        flip = !flip;
    }
    state.counters["lines"] = double(monitor->detailsView()->blockCount());
    monitor->window()->close();
}
BENCHMARK(changedReport)->Unit(benchmark::kMillisecond)->MinTime(3);

void unchangedReport(benchmark::State& state) {
    auto monitor = openMonitor();
    const InspectorSnapshot snapshot = busySnapshot(connections, 1000);
    monitor->showSnapshot(snapshot);
    paint(*monitor);
    const int revision = monitor->detailsView()->document()->revision();
    for (auto _ : state)
        monitor->showSnapshot(snapshot);
    if (monitor->detailsView()->document()->revision() != revision)
        state.SkipWithError("an unchanged report touched the view");
    monitor->window()->close();
}
BENCHMARK(unchangedReport)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", u"offscreen"_s).toUtf8());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
