// A console view of the running Bridge Server through the manager's own client: what the manager window will
// show, as a few lines of text.
#include "BridgeAPI.h"
#include "BridgeService.h"
#include "Failure.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace {

QString yesNo(bool value, const QString& yes, const QString& no) {
    return value ? yes : no;
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("–") : text;
}

// Makes no request of its own and works from a snapshot and an address already fetched. Absent
// values get a substitute text instead of dropping their line, so the result has seven lines in
// every state.
QStringList describe(const InspectorSnapshot& snapshot, const std::optional<QString>& advertised) {
    const RuntimeManager& manager = *snapshot.manager;
    const RuntimeStatus& runtime = manager.runtime;
    const RoonStatus& roon = manager.roon;
    QStringList lines;
    lines
        << QStringLiteral("Bridge Server:  %1 (instance %2)").arg(manager.version, manager.serverInstanceId);
    lines << QStringLiteral("Power:          %1, %2, observation %3")
                 .arg(manager.power.state, yesNo(manager.power.enabled, "enabled", "disabled"),
                      yesNo(manager.power.observationRunning, "running", "stopped"));
    // An empty name or endpoint still holds its place: with both empty, no player available and no
    // choices, the text reads "– · – · not available · 0 choice(s)".
    QString hqplayer = QStringLiteral("%1 · %2 · %3")
                           .arg(orDash(runtime.name), orDash(runtime.endpoint),
                                yesNo(runtime.available, "available", "not available"));
    if (runtime.searchActive)
        hqplayer += QStringLiteral(" · searching");
    if (runtime.selectionRequired)
        hqplayer += QStringLiteral(" · selection required");
    hqplayer += QStringLiteral(" · %1 choice(s)").arg(manager.hqplayers.size());
    lines << QStringLiteral("HQPlayer:       ") + hqplayer;
    // The phase shows only while Roon is effectively enabled. Connection details and the error are
    // added independently of that, so "off" can still be followed by an error.
    QString roonLine = roon.effectiveEnabled ? roon.phase : QStringLiteral("off");
    if (roon.connected)
        roonLine += QStringLiteral(" · core %1 · zone %2").arg(roon.coreName, roon.activeZone);
    if (!roon.error.isEmpty())
        roonLine += QStringLiteral(" · ") + roon.error;
    lines << QStringLiteral("Roon:           ") + roonLine;
    lines << QStringLiteral("Inspector:      %1, %2 · open %3 · new in 60 s %4 · peak %5 · total %6")
                 .arg(yesNo(snapshot.enabled, "on", "off"), snapshot.status)
                 .arg(snapshot.open)
                 .arg(snapshot.newOpen60s)
                 .arg(snapshot.peakOpen)
                 .arg(snapshot.totalOpened);
    // Either level can be absent: no preference at all gives a dash and revision 0, a preference
    // without a locale gives a dash with its own revision.
    const QString language = manager.localePreference && manager.localePreference->locale
                                 ? *manager.localePreference->locale
                                 : QStringLiteral("–");
    lines << QStringLiteral("Language:       %1 (revision %2)")
                 .arg(language)
                 .arg(manager.localePreference ? manager.localePreference->revision : 0);
    lines << QStringLiteral("Advertised:     ") + advertised.value_or(QStringLiteral("automatic"));
    return lines;
}

// Awaits its requests one after another, so a stop is sent only once both reads have succeeded and
// the view is printed. The result becomes the exit status: 0 when all that was asked for went
// through, 1 when a Failure was thrown on the way.
QCoro::Task<int> run(bool stopAfterwards) {
    QTextStream out(stdout);
    try {
        const BridgeAPI api(BridgeService::caCertificate());
        const InspectorSnapshot snapshot = co_await api.snapshot();
        const std::optional<QString> advertised = co_await api.advertisedAddress();
        for (const QString& line : describe(snapshot, advertised))
            out << line << '\n';
        // Flushed before the next wait, so the view is visible while the stop request is still
        // pending.
        out.flush();
        if (stopAfterwards) {
            co_await api.post(QStringLiteral("/api/stop"), 3);
            out << "Bridge Server asked to stop.\n";
        }
        co_return 0;
    } catch (const Failure& failure) {
        QTextStream(stderr) << "Bridge Server not reachable: " << failure.description() << '\n';
        co_return 1;
    }
}

QCoro::Task<void> runAndQuit(bool stopAfterwards) {
    const int status = co_await run(stopAfterwards);
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool stopAfterwards = app.arguments().contains(QStringLiteral("--stop"));
    // The zero timer fires from within exec(), because exit() has no effect before the loop runs,
    // even if the coroutine finishes without suspending. The returned task is dropped: a QCoro
    // task starts when called and goes on without its Task object, and the flag is passed by
    // value, so it lives in the coroutine frame.
    QTimer::singleShot(0, &app, [stopAfterwards] { runAndQuit(stopAfterwards); });
    return app.exec();
}
