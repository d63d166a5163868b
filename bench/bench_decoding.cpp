/*
 * Measures how fast decodeInspectorSnapshot() turns a large inspector document into typed data,
 * with QJsonDocument::fromJson() on the same bytes as the yardstick. The JSON is built once and
 * shared by the four benchmarks, two of which time only the copy into a padded buffer. Each
 * benchmark is repeated seven times; the reporter collects the fastest time of each while the runs
 * are reported and prints the comparison at the end. Registrations and reporter are tied together
 * by the benchmark function names, the statistic name "min" and the millisecond unit.
 */
#include "StatusDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A busy bridge: the size the refresh cycle and the monitor decode every two seconds.
constexpr int connectionCount = 10000;
constexpr int targetCount = 1000;
constexpr int groupCount = 64;
constexpr int hqPlayerCount = 12;

QString address(int n) {
    return u"10.%1.%2.%3"_s.arg((n >> 16) & 255).arg((n >> 8) & 255).arg(n & 255);
}

// Entry 1 of the player list is the active one, and the runtime block repeats its address, name
// and port 4322 (4321 + 1). Keep them in step when changing either. Entries 0, 3, 6 and 9 are
// unreachable, so both values of the flag occur.
QJsonObject managerBlock() {
    QJsonArray hqplayers;
    for (int i = 0; i < hqPlayerCount; ++i)
        hqplayers.append(QJsonObject{{u"id"_s, u"hq-%1"_s.arg(i)},
                                     {u"name"_s, u"HQPlayer %1"_s.arg(i)},
                                     {u"address"_s, address(i)},
                                     {u"port"_s, 4321 + i},
                                     {u"local"_s, i == 0},
                                     {u"reachable"_s, i % 3 != 0},
                                     {u"active"_s, i == 1}});
    return QJsonObject{
        {u"serverInstanceId"_s, u"7d3c9a51-0f2e-4b8e-9a61-2c4f5e6d7b80"_s},
        {u"version"_s, u"3.2.1"_s},
        {u"power"_s,
         QJsonObject{{u"enabled"_s, true}, {u"state"_s, u"on"_s}, {u"observationRunning"_s, true}}},
        {u"runtime"_s, QJsonObject{{u"host"_s, address(1)},
                                   {u"port"_s, 4322},
                                   {u"endpoint"_s, u"hqplayer://%1:4322"_s.arg(address(1))},
                                   {u"name"_s, u"HQPlayer 1"_s},
                                   {u"healthConnected"_s, true},
                                   {u"connectionState"_s, u"connected"_s},
                                   {u"searchActive"_s, false},
                                   {u"selectionRequired"_s, false},
                                   {u"available"_s, true},
                                   {u"observationHost"_s, address(1)},
                                   {u"observedUtc"_s, u"2026-03-01T09:14:59.125Z"_s},
                                   {u"pushConnected"_s, true},
                                   {u"pushError"_s, QString()}}},
        {u"config"_s,
         QJsonObject{
             {u"roonDesiredEnabled"_s, true},
             {u"logs"_s, QJsonObject{{u"diagnostic"_s, false}, {u"ranking"_s, true}, {u"roon"_s, false}}}}},
        {u"roon"_s, QJsonObject{{u"effectiveEnabled"_s, true},
                                {u"phase"_s, u"paired"_s},
                                {u"connected"_s, true},
                                {u"authorized"_s, true},
                                {u"coreName"_s, u"Study Core"_s},
                                {u"host"_s, u"192.168.1.50"_s},
                                {u"port"_s, 9330},
                                {u"activeZone"_s, u"Living Room"_s},
                                {u"error"_s, QString()}}},
        {u"hqplayers"_s, hqplayers},
        {u"localePreference"_s, QJsonObject{{u"locale"_s, u"de"_s}, {u"revision"_s, 4}}},
    };
}

QByteArray busyDocument() {
    // Integer division gives each group 10000 / 64 = 156 open connections.
    QJsonArray groups;
    for (int i = 0; i < groupCount; ++i)
        groups.append(QJsonObject{{u"target"_s, address(i) + u":4321"_s},
                                  {u"open"_s, connectionCount / groupCount},
                                  {u"oldestSeconds"_s, 3600 + i},
                                  {u"rxBytes"_s, qint64(5000000000) + i},
                                  {u"txBytes"_s, qint64(700000000) + i}});
    QJsonArray connections;
    // The shift binds tighter than the bitwise or, so the id is 2^32 + i: row 5 gets 4294967301.
    // Targets cycle through the 64 group addresses, so each connection names a group listed above.
    // Local ports run from 40000 to 49999, and raising connectionCount past 25536 would take them
    // beyond 65535.
    for (int i = 0; i < connectionCount; ++i)
        connections.append(QJsonObject{{u"id"_s, qint64(1) << 32 | i},
                                       {u"target"_s, address(i % groupCount) + u":4321"_s},
                                       {u"owner"_s, i % 2 ? u"push"_s : u"ranking"_s},
                                       {u"reason"_s, u"status stream"_s},
                                       {u"remote"_s, address(i % groupCount) + u":4321"_s},
                                       {u"local"_s, u"192.168.1.10:%1"_s.arg(40000 + i)},
                                       {u"ageSeconds"_s, i % 7200},
                                       {u"rxBytes"_s, qint64(i) * 104729},
                                       {u"txBytes"_s, qint64(i) * 7919}});
    QJsonArray targets;
    for (int i = 0; i < targetCount; ++i) {
        // Every fifth target, 200 of the 1000, is in backoff and carries a retryUtc; for the
        // others the key is absent, not null.
        QJsonObject target{{u"host"_s, address(i)}, {u"status"_s, i % 5 ? u"connected"_s : u"backoff"_s}};
        if (i % 5 == 0)
            target.insert(u"retryUtc"_s, u"2026-03-01T09:16:00Z"_s);
        target.insert(u"open"_s, i % 9);
        // Each kind yields two fields, a running total and a count with the suffix 60s, such as
        // "attempts" and "attempts60s". That makes fourteen counters per target.
        for (const char* kind : {"attempts", "connected", "closed", "connectFailures", "connectTimeouts",
                                 "commandTimeouts", "deferred"}) {
            target.insert(QString::fromLatin1(kind), qint64(i) * 1000003);
            target.insert(QString::fromLatin1(kind) + u"60s"_s, i % 60);
        }
        targets.append(target);
    }
    const QJsonObject root{
        {u"enabled"_s, true},
        {u"logEnabled"_s, false},
        {u"status"_s, u"NORMAL"_s},
        {u"open"_s, connectionCount},
        {u"newOpen60s"_s, 120},
        {u"peakOpen"_s, connectionCount + 17},
        {u"totalOpened"_s, 982345},
        {u"capturedUtc"_s, u"2026-03-01T09:15:00.250Z"_s},
        {u"selectedHqPlayerHost"_s, address(1)},
        {u"limit"_s, QJsonObject{{u"scope"_s, u"per-target"_s},
                                 {u"enabled"_s, true},
                                 {u"attempts60s"_s, 17},
                                 {u"effectiveLimit"_s, 24}}},
        {u"groups"_s, groups},
        {u"connections"_s, connections},
        {u"hqPlayerTargets"_s, targets},
        {u"manager"_s, managerBlock()},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The function-local static is built on the first call and lives until the program ends, so the
// returned reference stays valid and the benchmarks work on identical bytes.
const QByteArray& document() {
    static const QByteArray bytes = busyDocument();
    return bytes;
}

// The baseline for the ratio: it builds Qt's generic JSON tree and reads no field from it.
// Destroying the tree is part of the timed loop, as destroying the snapshot is in
// decodeSnapshot().
void parseOnly(benchmark::State& state) {
    const QByteArray& bytes = document();
    for (auto _ : state) {
        QJsonDocument parsed = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void decodeSnapshot(benchmark::State& state) {
    const QByteArray& bytes = document();
    // One decoding outside the timed loop proves that the document is accepted and complete, since
    // a decoder that gave up early would look fast. On a mismatch the run is marked as failed, and
    // RatioReporter then leaves it out.
    const InspectorSnapshot check = decodeInspectorSnapshot(bytes);
    if (check.connections.size() != connectionCount || check.hqPlayerTargets.size() != targetCount ||
        !acceptsManagerView(check)) {
        state.SkipWithError("the generated document does not decode as intended");
        return;
    }
    for (auto _ : state) {
        InspectorSnapshot snapshot = decodeInspectorSnapshot(bytes);
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The decoder's first step: the body copied into a buffer with the zeroed padding that simdjson reads past
// the end, kept from one decoding to the next (SIMDJSON_PADDING is 64 bytes).
void paddedCopy(benchmark::State& state) {
    const QByteArray& bytes = document();
    constexpr qsizetype padding = 64;
    // Declared outside the loop so that the allocation happens in the first iteration only; later
    // calls of resize() ask for the same size and keep the buffer.
    QByteArray padded;
    for (auto _ : state) {
        padded.resize(bytes.size() + padding);
        std::memcpy(padded.data(), bytes.constData(), std::size_t(bytes.size()));
        std::memset(padded.data() + bytes.size(), 0, padding);
        // Handing out the pointer and then clobbering memory makes the compiler assume that the
        // bytes are read, so it cannot drop the copy as dead work.
        benchmark::DoNotOptimize(padded.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The same with a fresh buffer every time, as a new simdjson::padded_string would cost.
void freshPaddedCopy(benchmark::State& state) {
    const QByteArray& bytes = document();
    constexpr qsizetype padding = 64;
    for (auto _ : state) {
        // Qt::Uninitialized avoids filling the buffer before memcpy overwrites it. Allocation and
        // release both fall inside the timed loop, which is the difference from paddedCopy().
        QByteArray padded(bytes.size() + padding, Qt::Uninitialized);
        std::memcpy(padded.data(), bytes.constData(), std::size_t(bytes.size()));
        std::memset(padded.data() + bytes.size(), 0, padding);
        benchmark::DoNotOptimize(padded.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Needs at least one time, because the end iterator of an empty vector must not be dereferenced.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// On a shared machine the fastest of several runs is the figure least disturbed by other work.
BENCHMARK(parseOnly)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
// The statistic name "min" is what RatioReporter filters on, and its output labels the times as
// ms, so a change of name or unit here has to be made there as well.
BENCHMARK(decodeSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(paddedCopy)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(freshPaddedCopy)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);

// Prints the typed decoding against Qt's parse alone on the same bytes, and what the padded copy costs of it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Lets the console reporter print its usual table first, then keeps just the "min" aggregate
    // of each benchmark that did not fail. The key is the plain function name, without the
    // suffixes of the full run name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                realTime[run.run_name.function_name] = run.GetAdjustedRealTime();
    }

    // Runs after the last benchmark. If a filter left out parseOnly or decodeSnapshot, or one of
    // them failed, its time is 0 and the comparison is skipped, which also prevents a division by
    // zero.
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double parse = timeOf("parseOnly");
        const double decode = timeOf("decodeSnapshot");
        if (parse <= 0 || decode <= 0)
            return;
        // With a parse of 30 ms and a decoding of 12 ms the ratio is 0.4, and the goal counts as
        // met.
        const double ratio = decode / parse;
        GetOutputStream() << "fastest runs: fromJson " << parse << " ms, decodeInspectorSnapshot " << decode
                          << " ms, ratio " << ratio << " (goal <= 0.5: " << (ratio <= 0.5 ? "met" : "missed")
                          << ")" << std::endl;
        const double copy = timeOf("paddedCopy");
        const double freshCopy = timeOf("freshPaddedCopy");
        if (copy > 0 && freshCopy > 0)
            GetOutputStream() << "padded copy: " << copy << " ms kept buffer (" << 100 * copy / decode
                              << " % of the decoding), " << freshCopy << " ms fresh buffer" << std::endl;
    }

private:
    // Returns 0 for a benchmark without a recorded time, which Finalize() treats as missing.
    double timeOf(const std::string& name) const {
        const auto found = realTime.find(name);
        return found == realTime.end() ? 0 : found->second;
    }

    // Fastest real time by benchmark function name, in the unit of its registration; filled by
    // ReportRuns() and read by Finalize().
    std::map<std::string, double> realTime;
};

} // namespace

int main(int argc, char** argv) {
    // Initialize() removes the flags it knows from argv, so whatever is left is unknown and ends
    // the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Asking for the size also builds the document here, before a benchmark starts.
    std::cout << "document: " << document().size() << " bytes, " << connectionCount << " connections, "
              << targetCount << " HQPlayer targets" << std::endl;
    RatioReporter reporter;
    // Passing a reporter replaces the library's default display, so --benchmark_format does not
    // change what is printed.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
