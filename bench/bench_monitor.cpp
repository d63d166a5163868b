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
//
// Through the real client, from the Bridge Server stand-in on a kept-alive HTTPS connection with the pinned
// CA, each update a poll of the window's own (ConnectionMonitor::refresh) until its result is applied and
// the report and graph are painted:
//   networkChanged/N      a document that differs on every poll (two alternating)
//   networkUnchanged/N    the same document on every poll
// Their time column is the main thread's CPU time per update (CLOCK_THREAD_CPUTIME_ID), the stall the user
// feels; after the table each prints key=value lines: the median and the largest main-thread time, and
// the whole process's CPU per update on all its threads (getrusage). The stand-in is a child process,
// outside both figures.
#include "AwaitTask.h"
#include "BusySnapshot.h"
#include "ConnectionGraph.h"
#include "ConnectionMonitor.h"
#include "StandInProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The key=value lines printed after the table, by benchmark.
std::map<std::string, double>& figures() {
    static std::map<std::string, double> all;
    return all;
}

// The stand-in serving the given monitor views in turn, one per request.
std::unique_ptr<StandInProcess> serving(const QTemporaryDir& folder, const QList<QByteArray>& documents) {
    QJsonArray names;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString name = QStringLiteral("monitor-%1.json").arg(i);
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(documents[i]) != documents[i].size())
            qFatal("Could not write the monitor view for the stand-in.");
        names.append(name);
    }
    const QString faults = folder.filePath(QStringLiteral("faults.json"));
    QFile file(faults);
    const QJsonObject routes{{QStringLiteral("/api/connection-inspector?monitor=1"),
                              QJsonObject{{QStringLiteral("bodyFiles"), names}}}};
    if (!file.open(QIODevice::WriteOnly) ||
        !file.write(toJson(QJsonObject{{QStringLiteral("routes"), routes}})))
        qFatal("Could not write the stand-in's faults file.");
    file.close();
    auto server = std::make_unique<StandInProcess>(QStringList{QStringLiteral("--faults"), faults});
    if (!server->start())
        qFatal("The Bridge Server stand-in did not start.");
    return server;
}

// Updates through the real client and poll path, each from the request to the painted window.
void networkUpdates(benchmark::State& state, bool changing) {
    const int connections = int(state.range(0));
    QList<QByteArray> documents{busyMonitorDocument(busySnapshot(connections, 1000))};
    if (changing)
        documents.append(busyMonitorDocument(busySnapshot(connections, 2000000)));
    const QTemporaryDir folder;
    const auto server = serving(folder, documents);
    const BridgeAPI api(QDir(server->dataDirectory()).filePath(QStringLiteral("bridge-ca.cer")),
                        QStringLiteral("https://127.0.0.1:") + QString::number(server->httpsPort()));
    // Its own first poll opens the connection; the benchmark makes every later one.
    ConnectionMonitor monitor(api, QStringLiteral("en"), nullptr, std::chrono::hours(1), fullHistory());
    monitor.showWindow();
    if (!QTest::qWaitFor([&] { return monitor.detailsView()->lineCount() > connections; }, 60000))
        qFatal("The monitor did not show the stand-in's document: %s",
               qPrintable(monitor.summaryLabel()->text()));
    QScrollBar* vertical = monitor.detailsView()->verticalScrollBar();
    vertical->setValue(vertical->maximum() / 2);
    const auto update = [&monitor] {
        TestSupport::awaitTask(monitor.refresh());
        paint(monitor);
        monitor.graphView()->repaint();
    };
    update();
    update();
    std::vector<double> mainMs;
    double processMs = 0;
    quint64 revision = monitor.detailsView()->revision();
    int changes = 0;
    for (auto _ : state) {
        const double process = processCpuMs();
        const double main = threadCpuMs();
        update();
        const double spent = threadCpuMs() - main;
        processMs += processCpuMs() - process;
        mainMs.push_back(spent);
        state.SetIterationTime(spent / 1e3);
        changes += monitor.detailsView()->revision() != revision;
        revision = monitor.detailsView()->revision();
    }
    if (changes != (changing ? int(mainMs.size()) : 0))
        state.SkipWithError(changing ? "an update did not change the report"
                                     : "an unchanged report touched the view");
    if (!monitor.summaryLabel()->text().startsWith(QStringLiteral("Normal")))
        state.SkipWithError(
            qPrintable(QStringLiteral("the last poll failed: ") + monitor.summaryLabel()->text()));
    std::sort(mainMs.begin(), mainMs.end());
    const std::string key =
        std::string(changing ? "network_changed_" : "network_unchanged_") + std::to_string(connections);
    figures()[key + "_main_median_ms"] = mainMs[mainMs.size() / 2];
    figures()[key + "_main_max_ms"] = mainMs.back();
    figures()[key + "_process_cpu_ms"] = processMs / double(mainMs.size());
    state.counters["bytes"] = double(documents[0].size());
    monitor.window()->close();
}
void networkChanged(benchmark::State& state) {
    networkUpdates(state, true);
}
void networkUnchanged(benchmark::State& state) {
    networkUpdates(state, false);
}
BENCHMARK(networkChanged)->Arg(10000)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(networkChanged)->Arg(100000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(networkUnchanged)->Arg(10000)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(networkUnchanged)->Arg(100000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", u"offscreen"_s).toUtf8());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [key, value] : figures())
        std::printf("%s=%.3f\n", key.c_str(), value);
    return 0;
}
