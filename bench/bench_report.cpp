#include "ReportFormatting.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A monitor view of a busy bridge: a few groups and HQPlayer targets, and the given number of connections.
InspectorSnapshot snapshotWith(int connectionCount) {
    InspectorSnapshot snapshot{.enabled = true,
                               .logEnabled = true,
                               .status = u"NORMAL"_s,
                               .open = connectionCount,
                               .newOpen60s = 40,
                               .peakOpen = connectionCount + 12,
                               .totalOpened = 912345,
                               .capturedUtc = u"2026-03-01T09:15:00.250Z"_s,
                               .selectedHqPlayerHost = u"10.0.0.7"_s,
                               .limit = ConnectionLimit{u"per-target"_s, true, 17, 24},
                               .groups = {},
                               .connections = {},
                               .hqPlayerTargets = {},
                               .manager = std::nullopt};
    const QStringList owners{u"push"_s, u"ranking"_s, u"status-observer"_s, u"roon-transport"_s};
    const QStringList reasons{u"status stream"_s, u"probe"_s, u"volume command"_s,
                              u"playlist synchronisation"_s};
    for (int i = 0; i < 16; ++i)
        snapshot.groups << ConnectionGroup{u"10.0.0.%1:4321"_s.arg(i), 3 + i, 3600 + i, 5000000001LL * i,
                                           7001 * i};
    for (int i = 0; i < 8; ++i)
        snapshot.hqPlayerTargets << ConnectionTarget{u"10.0.0.%1"_s.arg(15 - i),
                                                     i % 2 ? u"DEFERRED"_s : u"NORMAL"_s,
                                                     i % 2 ? std::optional(u"2026-03-01T09:16:00Z"_s)
                                                           : std::nullopt,
                                                     i,
                                                     100001,
                                                     11,
                                                     100002,
                                                     12,
                                                     100003,
                                                     13,
                                                     100004,
                                                     14,
                                                     100005,
                                                     15,
                                                     100006,
                                                     16,
                                                     100007,
                                                     17};
    snapshot.connections.reserve(connectionCount);
    for (int i = 0; i < connectionCount; ++i) {
        const QString remote = u"10.0.%1.%2:4321"_s.arg((i >> 8) & 255).arg(i & 255);
        snapshot.connections << ConnectionEntry{4294967297LL + i,
                                                remote,
                                                owners[i % owners.size()],
                                                reasons[i % reasons.size()],
                                                remote,
                                                i % 5 ? u"10.0.0.2:%1"_s.arg(50000 + i % 15000) : QString(),
                                                i % 400000,
                                                qint64(i) * 9973,
                                                qint64(i) * 1201};
    }
    return snapshot;
}

void formatConnectionsReport(benchmark::State& state) {
    const InspectorSnapshot snapshot = snapshotWith(int(state.range(0)));
    for (auto _ : state) {
        QString report = formatConnections(snapshot, u"en"_s);
        benchmark::DoNotOptimize(report);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(formatConnectionsReport)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The monitor redraws every two seconds; 10,000 connections must format within 10 ms.
void checkBudget() {
    const InspectorSnapshot snapshot = snapshotWith(10000);
    std::vector<double> milliseconds;
    for (int run = 0; run < 31; ++run) {
        QElapsedTimer timer;
        timer.start();
        QString report = formatConnections(snapshot, u"de"_s);
        benchmark::DoNotOptimize(report);
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    std::cout << "formatConnections, 10,000 connections: median " << median << " ms over "
              << milliseconds.size() << " runs; budget 10 ms " << (median <= 10.0 ? "kept" : "EXCEEDED")
              << '\n';
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    checkBudget();
    return 0;
}
