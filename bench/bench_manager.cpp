// The manager's own costs: start-up to its first painted window, CPU per refresh pass against the Bridge
// Server stand-in, CPU while refreshing in real time, and peak memory. One mode per run, so every start-up
// figure comes from a fresh process; bench/manager_figures.sh runs the modes and the bare window and compares
// them.
//
//   bench_manager startup           construction + applicationDidFinishLaunching() until the first paint
//   bench_manager startup-quiet     the same without the refresh task's first request
//   bench_manager refresh [passes]  CPU per refresh pass on a kept-alive connection
//   bench_manager paced [passes]    CPU per two-second period of real passes, all threads, and inside
//                                   the passes alone
//   bench_manager idle [seconds] [--ten-minutes]
//                                   CPU share over real refreshing with the system clock, and the resident
//                                   memory at minute 1 of refreshing (and at minute 10 with the flag)
//   bench_manager parts [passes] [piece]
//                                   user and system CPU of each piece of a kept-alive pass
//   bench_manager memory            peak RSS after start-up and a few passes
//
// Output is key=value lines. Only this process's CPU is counted, on all its threads (getrusage RUSAGE_SELF):
// the stand-in and launchctl are children.
#include "AwaitTask.h"
#include "BridgeService.h"
#include "ManagerWindow.h"
#include "ServerManager.h"
#include "ServiceFixture.h"
#include "StandInProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class FakeClock : public ManagerClock {
public:
    QDateTime current = QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return current; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token) override {
        current = current.addMSecs(duration.count());
        co_return;
    }
};

// This process's CPU time in seconds, user and system apart, and its voluntary context switches: every
// time one of its threads went to sleep waiting, which is what each wake-up of a thread costs once more.
struct OwnCpu {
    double user = 0;
    double system = 0;
    double waits = 0;
    double total() const { return user + system; }
};

OwnCpu ownCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime), double(usage.ru_nvcsw)};
}

// User plus system CPU time of this process alone, in seconds.
double ownCpuSeconds() {
    return ownCpu().total();
}

// A memory figure of this process in KiB as the kernel counts it: "VmHWM" the peak resident set, "VmRSS"
// the current one.
long residentKiB(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

long peakResidentKiB() {
    return residentKiB("VmHWM");
}

// Ends the event loop once the main window has been painted and its frame flushed: the zero timer fires
// after the backing-store sync that delivered the first paint event has finished. Watching the whole
// application catches a paint that happens inside show().
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen && event->type() == QEvent::Paint && qobject_cast<QMainWindow*>(watched)) {
            seen = true;
            QTimer::singleShot(0, qApp, [this] { loop.quit(); });
        }
        return false;
    }
    void wait() {
        if (!seen)
            loop.exec();
    }

private:
    bool seen = false;
    QEventLoop loop;
};

// The manager's outside world in a temporary home: the built bundle, a fake launchctl reporting a running
// agent, and optionally the stand-in where the manager looks for the Bridge Server.
struct Rig {
    // Away from the user's certificate and configuration.
    TemporaryHome home;
    std::unique_ptr<StandInProcess> server;
    FakeLaunchctl launchctl;
    std::shared_ptr<FakeClock> fakeClock = std::make_shared<FakeClock>();

    explicit Rig(bool withServer) {
        QCoreApplication::setOrganizationName(QStringLiteral("audio.tolva.lumaro-bridge.manager.bench"));
        QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
        writeFile(home.layout().configurationFile(), R"({"advertisedAddress": "192.168.1.20"})");
        launchctl.setState(QStringLiteral("running"));
        if (withServer) {
            server = std::make_unique<StandInProcess>(QStringList{}, home.layout().dataDirectory());
            if (!server->start())
                qFatal("The Bridge Server stand-in did not start.");
        }
    }

    ManagerEnvironment environment(bool realTime) const {
        ManagerEnvironment environment(home.layout());
        environment.arguments = QStringList{QStringLiteral("Kelvane")};
        environment.bundleDirectory = QStringLiteral(TOLVA_MANAGER_BUNDLE_DIR);
        environment.apiBaseUrl =
            server ? QStringLiteral("https://127.0.0.1:") + QString::number(server->httpsPort())
                   : unreachableBaseUrl();
        environment.launchctl = launchctl.path();
        if (!realTime)
            environment.clock = fakeClock;
        return environment;
    }
};

// The real program starts its refresh task, whose first request here fails at once, as when no server runs;
// `withRefresh` false leaves it out to show what that first request adds.
int startup(bool withRefresh) {
    const Rig rig(false);
    ManagerEnvironment environment = rig.environment(true);
    FirstPaint firstPaint;
    qApp->installEventFilter(&firstPaint);
    QElapsedTimer timer;
    timer.start();
    ServerManager manager(std::move(environment));
    const qint64 constructed = timer.nsecsElapsed();
    manager.applicationDidFinishLaunching();
    if (withRefresh)
        manager.startRefreshingAfterFirstPaint();
    const qint64 launched = timer.nsecsElapsed();
    firstPaint.wait();
    const qint64 painted = timer.nsecsElapsed();
    qApp->removeEventFilter(&firstPaint);
    std::printf("platform=%s\nstartup_ms=%.3f\nconstruct_ms=%.3f\nlaunch_ms=%.3f\nto_paint_ms=%.3f\n"
                "peak_rss_kib=%ld\n",
                qPrintable(QGuiApplication::platformName()), double(painted) / 1e6, double(constructed) / 1e6,
                double(launched - constructed) / 1e6, double(painted - launched) / 1e6, peakResidentKiB());
    return 0;
}

// The first passes open the connection and settle the window; a manager that did not reach the stand-in
// by then would measure only failures.
void settle(ServerManager& manager, FakeClock& clock, int passes) {
    for (int i = 0; i < passes; ++i) {
        clock.current = clock.current.addSecs(2);
        TestSupport::awaitTask(manager.state().refresh());
    }
    if (!manager.state().snapshot().reachable)
        qFatal("The manager did not reach the stand-in.");
}

// A pass as the two-second cadence would see it: the clock moves on, so every sixth pass also asks for the
// advertised address and every eighth probes the agent.
// CPU per pass in milliseconds, user and system apart, and the waits per pass.
OwnCpu cpuPerPass(ServerManager& manager, FakeClock& clock, int passes, int secondsPerPass, double& wallMs) {
    QElapsedTimer wall;
    const OwnCpu before = ownCpu();
    wall.start();
    for (int i = 0; i < passes; ++i) {
        clock.current = clock.current.addSecs(secondsPerPass);
        TestSupport::awaitTask(manager.state().refresh());
    }
    wallMs = double(wall.nsecsElapsed()) / 1e6 / passes;
    const OwnCpu after = ownCpu();
    return {(after.user - before.user) * 1e3 / passes, (after.system - before.system) * 1e3 / passes,
            (after.waits - before.waits) / passes};
}

int refresh(int passes) {
    const Rig rig(true);
    ServerManager manager(rig.environment(false));
    manager.applicationDidFinishLaunching();
    // Only the kept-alive passes are measured.
    settle(manager, *rig.fakeClock, 10);
    double steadyWall = 0;
    double snapshotWall = 0;
    const int probesBefore = int(rig.launchctl.calls().size());
    const OwnCpu steady = cpuPerPass(manager, *rig.fakeClock, passes, 2, steadyWall);
    const int probes = int(rig.launchctl.calls().size()) - probesBefore;
    const OwnCpu snapshotOnly = cpuPerPass(manager, *rig.fakeClock, passes, 0, snapshotWall);
    std::printf("passes=%d\nrefresh_cpu_ms=%.4f\nrefresh_user_ms=%.4f\nrefresh_system_ms=%.4f\n"
                "refresh_waits=%.2f\nrefresh_wall_ms=%.4f\nrefresh_probes=%d\n"
                "snapshot_only_cpu_ms=%.4f\nsnapshot_only_wall_ms=%.4f\n",
                passes, steady.total(), steady.user, steady.system, steady.waits, steadyWall, probes,
                snapshotOnly.total(), snapshotWall);
    return 0;
}

// Passes two real seconds apart, counting the whole period from the end of one pass to the end of the next
// on every thread of the process: the pause (the network thread's and the event loop's wake-ups), the
// repaint of what the previous pass changed, and the pass itself. Also the CPU inside the passes alone.
int paced(int passes) {
    const Rig rig(true);
    ServerManager manager(rig.environment(false));
    manager.applicationDidFinishLaunching();
    settle(manager, *rig.fakeClock, 3);
    double inPasses = 0;
    const OwnCpu periodStart = ownCpu();
    for (int i = 0; i < passes; ++i) {
        // An event loop that sleeps until its timer, as the manager's own pause does; QTest::qWait would
        // wake every few milliseconds and count its own polling.
        QEventLoop pause;
        QTimer::singleShot(2000, Qt::PreciseTimer, &pause, &QEventLoop::quit);
        pause.exec();
        rig.fakeClock->current = rig.fakeClock->current.addSecs(2);
        const double before = ownCpuSeconds();
        TestSupport::awaitTask(manager.state().refresh());
        inPasses += ownCpuSeconds() - before;
    }
    const OwnCpu periodEnd = ownCpu();
    std::printf("paced_passes=%d\npaced_period_cpu_ms=%.4f\npaced_period_user_ms=%.4f\n"
                "paced_period_system_ms=%.4f\npaced_period_waits=%.2f\npaced_cpu_ms=%.4f\n",
                passes, (periodEnd.total() - periodStart.total()) * 1e3 / passes,
                (periodEnd.user - periodStart.user) * 1e3 / passes,
                (periodEnd.system - periodStart.system) * 1e3 / passes,
                (periodEnd.waits - periodStart.waits) / passes, inPasses * 1e3 / passes);
    return 0;
}

int idle(int seconds, bool tenMinutes) {
    const Rig rig(true);
    ServerManager manager(rig.environment(true));
    QElapsedTimer refreshing;
    refreshing.start();
    manager.applicationDidFinishLaunching();
    manager.startRefreshingAfterFirstPaint();
    // Start-up and the first passes are over after a few seconds; the window measured is steady refreshing.
    QTest::qWait(3000);
    if (!manager.state().snapshot().reachable)
        qFatal("The manager did not reach the stand-in.");
    const int callsBefore = int(rig.launchctl.calls().size());
    QElapsedTimer wall;
    const double before = ownCpuSeconds();
    wall.start();
    double cpu = 0;
    double elapsed = 0;
    int probes = 0;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, qApp, [&] {
        cpu = ownCpuSeconds() - before;
        elapsed = double(wall.nsecsElapsed()) / 1e9;
        probes = int(rig.launchctl.calls().size()) - callsBefore;
    });
    // Minutes counted from the first refresh.
    long minute1 = -1;
    long minute10 = -1;
    const auto at = [&refreshing](int minute) {
        return std::max<qint64>(0, minute * 60000 - refreshing.elapsed());
    };
    QTimer::singleShot(at(1), Qt::PreciseTimer, qApp, [&] { minute1 = residentKiB("VmRSS"); });
    if (tenMinutes)
        QTimer::singleShot(at(10), Qt::PreciseTimer, qApp, [&] { minute10 = residentKiB("VmRSS"); });
    const qint64 end = std::max<qint64>(seconds * 1000, std::max(at(1), tenMinutes ? at(10) : 0)) + 10;
    QTimer::singleShot(end, Qt::PreciseTimer, qApp, [] { QCoreApplication::quit(); });
    QApplication::exec();
    std::printf("idle_seconds=%.1f\nidle_cpu_s=%.4f\nidle_cpu_percent=%.4f\nidle_probes=%d\n"
                "rss_minute1_kib=%ld\n",
                elapsed, cpu, cpu / elapsed * 100, probes, minute1);
    if (tenMinutes)
        std::printf("rss_minute10_kib=%ld\n", minute10);
    return 0;
}

// What a kept-alive pass is made of, each piece on its own, as user and system CPU and the voluntary context
// switches (thread wake-ups) per call: the snapshot request, the advertised-address request (every fifth or
// sixth pass), the launchctl probe (every eighth), a pass that changes nothing shown, and a pass whose
// contact times move on. `only` names one piece, for a profiler.
int parts(int passes, const QString& only) {
    const Rig rig(true);
    ServerManager manager(rig.environment(false));
    manager.applicationDidFinishLaunching();
    settle(manager, *rig.fakeClock, 10);
    const auto measure = [&](const char* name, const auto& body) {
        if (!only.isEmpty() && only != QLatin1String(name))
            return;
        rusage before{};
        rusage after{};
        getrusage(RUSAGE_SELF, &before);
        for (int i = 0; i < passes; ++i)
            body();
        getrusage(RUSAGE_SELF, &after);
        const auto ms = [passes](const timeval& from, const timeval& to) {
            return (double(to.tv_sec - from.tv_sec) * 1e3 + double(to.tv_usec - from.tv_usec) / 1e3) / passes;
        };
        std::printf("%s_user_ms=%.4f\n%s_system_ms=%.4f\n%s_waits=%.2f\n", name,
                    ms(before.ru_utime, after.ru_utime), name, ms(before.ru_stime, after.ru_stime), name,
                    double(after.ru_nvcsw - before.ru_nvcsw) / passes);
    };
    const BridgeAPI api = manager.state().api();
    measure("snapshot", [&] { TestSupport::awaitTask(api.snapshot()); });
    measure("address", [&] { TestSupport::awaitTask(api.advertisedAddress()); });
    measure("probe", [&] { TestSupport::awaitTask(manager.state().service().state()); });
    measure("unchanged_pass", [&] { TestSupport::awaitTask(manager.state().refresh()); });
    measure("changed_pass", [&] {
        rig.fakeClock->current = rig.fakeClock->current.addSecs(2);
        TestSupport::awaitTask(manager.state().refresh());
    });
    return 0;
}

int memory() {
    const Rig rig(true);
    ServerManager manager(rig.environment(false));
    manager.applicationDidFinishLaunching();
    settle(manager, *rig.fakeClock, 8);
    std::printf("platform=%s\npeak_rss_kib=%ld\n", qPrintable(QGuiApplication::platformName()),
                peakResidentKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    const int count = arguments.value(2).toInt();
    if (mode == QLatin1String("startup"))
        return startup(true);
    if (mode == QLatin1String("startup-quiet"))
        return startup(false);
    if (mode == QLatin1String("refresh"))
        return refresh(count > 0 ? count : 500);
    if (mode == QLatin1String("paced"))
        return paced(count > 0 ? count : 10);
    if (mode == QLatin1String("idle"))
        return idle(count > 0 ? count : 60, arguments.contains(QLatin1String("--ten-minutes")));
    if (mode == QLatin1String("parts"))
        return parts(count > 0 ? count : 500, arguments.value(3));
    if (mode == QLatin1String("memory"))
        return memory();
    std::fprintf(stderr, "usage: bench_manager startup | startup-quiet | refresh [passes] | paced [passes] | "
                         "idle [seconds] [--ten-minutes] | parts [passes] [piece] | memory\n");
    return 2;
}
