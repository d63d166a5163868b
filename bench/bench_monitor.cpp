// A Connection Monitor window with reports of 10,000 and 100,000 connections.
//
//   mainThread/N     what a changed update holds the main thread for: the labels, applying the report the
//                    worker prepared, and painting the view and the full ten-minute graph (the preparing is
//                    off the clock)
//   wholeUpdate/N    the CPU of a whole changed update on one thread: decoding the monitor view, formatting,
//                    splitting and measuring the report, applying and painting it
//   decode/N, prepare/N   the worker's two parts alone
//   unchangedReport/N     an update whose report did not change, on the main thread
//   scrollLine/N, scrollPage/N   one step of the scroll bar and the repaint it causes
#include "BusySnapshot.h"
#include "ConnectionGraph.h"
#include "ConnectionMonitor.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Ten minutes of readings, as many points as the history keeps.
std::shared_ptr<ConnectionHistory> fullHistory() {
    auto history = std::make_shared<ConnectionHistory>();
    const auto now = ConnectionHistory::Clock::now();
    for (int i = int(ConnectionHistory::capacity) - 1; i >= 0; --i)
        history->record(40 + i % 17, i % 5, now - i * ConnectionHistory::spacing);
    return history;
}

// The monitor points at a port where nothing answers and polls once an hour: only the benchmark updates it.
std::unique_ptr<ConnectionMonitor> openMonitor() {
    auto monitor = std::make_unique<ConnectionMonitor>(
        BridgeAPI(u"/nonexistent/bridge-ca.cer"_s, u"https://127.0.0.1:9"_s), u"en"_s, nullptr,
        std::chrono::hours(1), fullHistory());
    monitor->showWindow();
    QApplication::processEvents();
    return monitor;
}

void paint(ConnectionMonitor& monitor) {
    monitor.detailsView()->viewport()->repaint();
}

// Two snapshots whose reports differ in every group and connection line.
struct Pair {
    explicit Pair(int connections)
        : snapshots{busySnapshot(connections, 1000), busySnapshot(connections, 2000000)} {}
    InspectorSnapshot snapshots[2];
};

// A monitor showing the first report, scrolled to its middle.
std::unique_ptr<ConnectionMonitor> monitorShowing(const InspectorSnapshot& snapshot) {
    auto monitor = openMonitor();
    monitor->showSnapshot(snapshot);
    paint(*monitor);
    QScrollBar* vertical = monitor->detailsView()->verticalScrollBar();
    vertical->setValue(vertical->maximum() / 2);
    return monitor;
}

// Changed updates, alternating between the two reports. `mainThreadOnly` keeps the worker's part (decoding,
// preparing) off the clock.
void changedUpdates(benchmark::State& state, bool mainThreadOnly) {
    const Pair pair(int(state.range(0)));
    const QByteArray documents[2] = {busyMonitorDocument(pair.snapshots[0]),
                                     busyMonitorDocument(pair.snapshots[1])};
    auto monitor = monitorShowing(pair.snapshots[0]);
    int next = 1;
    for (auto _ : state) {
        // Decoded afresh as every poll is, so that letting go of the last document is on the clock too.
        if (mainThreadOnly)
            state.PauseTiming();
        const InspectorSnapshot snapshot = decodeInspectorSnapshot(documents[next]);
        ConnectionMonitor::ReportUpdate update =
            ConnectionMonitor::prepareReport(monitor->reportBasis(), snapshot);
        if (mainThreadOnly)
            state.ResumeTiming();
        monitor->showSnapshot(snapshot, std::move(update));
        paint(*monitor);
        monitor->graphView()->repaint();
        next ^= 1;
    }
    state.counters["lines"] = double(monitor->detailsView()->lineCount());
    state.counters["bytes"] = double(documents[0].size());
    monitor->window()->close();
}
void mainThread(benchmark::State& state) {
    changedUpdates(state, true);
}
void wholeUpdate(benchmark::State& state) {
    changedUpdates(state, false);
}
// A fixed number of updates: the decoding and preparing between them are off the clock, so a minimum time
// of main-thread work would let them run for many minutes on a busy machine.
BENCHMARK(mainThread)->Arg(10000)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(mainThread)->Arg(100000)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeUpdate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);

void decode(benchmark::State& state) {
    const QByteArray document = busyMonitorDocument(busySnapshot(int(state.range(0)), 1000));
    for (auto _ : state) {
        InspectorSnapshot snapshot = decodeInspectorSnapshot(document);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(decode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);

void prepare(benchmark::State& state) {
    const Pair pair(int(state.range(0)));
    auto monitor = monitorShowing(pair.snapshots[0]);
    const ConnectionMonitor::ReportBasis basis = monitor->reportBasis();
    for (auto _ : state) {
        ConnectionMonitor::ReportUpdate update = ConnectionMonitor::prepareReport(basis, pair.snapshots[1]);
        benchmark::DoNotOptimize(update);
    }
    monitor->window()->close();
}
BENCHMARK(prepare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);

void unchangedReport(benchmark::State& state) {
    const Pair pair(int(state.range(0)));
    auto monitor = monitorShowing(pair.snapshots[0]);
    const quint64 revision = monitor->detailsView()->revision();
    for (auto _ : state) {
        ConnectionMonitor::ReportUpdate update =
            ConnectionMonitor::prepareReport(monitor->reportBasis(), pair.snapshots[0]);
        monitor->showSnapshot(pair.snapshots[0], std::move(update));
    }
    if (monitor->detailsView()->revision() != revision)
        state.SkipWithError("an unchanged report touched the view");
    monitor->window()->close();
}
BENCHMARK(unchangedReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);

// The graph alone: taking the history's points and painting them.
void graph(benchmark::State& state) {
    auto monitor = openMonitor();
    for (auto _ : state) {
        monitor->graphView()->refresh();
        monitor->graphView()->repaint();
    }
    state.counters["points"] = double(monitor->graphView()->shownPoints().size());
    monitor->window()->close();
}
BENCHMARK(graph)->Unit(benchmark::kMillisecond)->MinTime(1);

void scroll(benchmark::State& state, bool page) {
    const Pair pair(int(state.range(0)));
    auto monitor = monitorShowing(pair.snapshots[0]);
    QScrollBar* vertical = monitor->detailsView()->verticalScrollBar();
    const int step = page ? vertical->pageStep() : 1;
    int direction = 1;
    for (auto _ : state) {
        if (vertical->value() + direction * step > vertical->maximum() ||
            vertical->value() + direction * step < 0)
            direction = -direction;
        vertical->setValue(vertical->value() + direction * step);
        paint(*monitor);
    }
    monitor->window()->close();
}
void scrollLine(benchmark::State& state) {
    scroll(state, false);
}
void scrollPage(benchmark::State& state) {
    scroll(state, true);
}
BENCHMARK(scrollLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(scrollPage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", u"offscreen"_s).toUtf8());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
