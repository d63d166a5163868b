/*
 * Times formatConnections on snapshots of 1,000, 10,000 and 100,000 connections and fits the
 * results to linear growth. Once the registered benchmarks have run, main calls a separate budget
 * check that formats in German rather than English; it prints its verdict but leaves the exit
 * status at 0.
 */
#include "BusySnapshot.h"
#include "ReportFormatting.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void formatConnectionsReport(benchmark::State& state) {
    const InspectorSnapshot snapshot = busySnapshot(int(state.range(0)));
    // The snapshot is built before the loop, so the timing covers the formatting and the release
    // of each report, not the preparation of the input.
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
    const InspectorSnapshot snapshot = busySnapshot(10000);
    std::vector<double> milliseconds;
    for (int run = 0; run < 31; ++run) {
        QElapsedTimer timer;
        timer.start();
        QString report = formatConnections(snapshot, u"de"_s);
        benchmark::DoNotOptimize(report);
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // With 31 runs this is the sorted element at index 15, so a few slow runs cannot tip the
    // verdict.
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
