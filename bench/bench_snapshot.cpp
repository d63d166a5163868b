// One snapshot() round trip against the Bridge Server stand-in on a kept-alive connection: what each refresh
// pass of the manager costs on the wire.
#include "AwaitTask.h"
#include "BridgeAPI.h"
#include "StandInProcess.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

namespace {

std::unique_ptr<StandInProcess> server;

void snapshotRoundTrip(benchmark::State& state) {
    const BridgeAPI api(QDir(server->dataDirectory()).filePath(QStringLiteral("bridge-ca.cer")),
                        QStringLiteral("https://127.0.0.1:") + QString::number(server->httpsPort()));
    // The first request opens the connection; the measured ones reuse it.
    TestSupport::awaitTask(api.snapshot());
    for (auto _ : state) {
        InspectorSnapshot snapshot = TestSupport::awaitTask(api.snapshot());
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(snapshotRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    server = std::make_unique<StandInProcess>();
    if (!server->start()) {
        std::cerr << "The Bridge Server stand-in did not start.\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();
    return 0;
}
