/*
 * Turns each finished refresh pass into at most three notifications, one per tracked state.
 * notificationFacts reduces the shown state to facts, leaving out what is not known; next hands
 * each fact to follow, which compares it with its Track, and mayTell holds back repeats. Tracks
 * and lastTold carry over between calls, so passes must be fed in order to the same object.
 */
#include "NotifyRules.h"

#include "ReportFormatting.h"
#include "TextPair.h"

NotificationFacts notificationFacts(const Presentation& shown,
                                    const std::optional<InspectorSnapshot>& snapshot, bool reachable,
                                    const QDateTime& time) {
    NotificationFacts facts;
    facts.time = time;
    facts.language = shown.language;
    facts.bridgeUp = reachable;
    facts.bridgeLine = shown.bridgeStatus.text;
    facts.hqPlayerName = shown.hqpName.value_or(QStringLiteral("HQPlayer"));
    facts.hqPlayerLine = shown.hqpStatus.text;
    // The HQPlayer line's own colours decide: green is connected, red is lost, the rest says nothing yet.
    if (reachable && shown.hqpStatus.colour == ColourRole::green)
        facts.hqPlayerConnected = true;
    else if (reachable && shown.hqpStatus.colour == ColourRole::red)
        facts.hqPlayerConnected = false;
    if (reachable && snapshot && snapshot->enabled) {
        // As the monitor reads the codes: any it does not know is normal.
        facts.inspectorNormal =
            displayStatus(snapshot->status, QStringLiteral("en")) == QLatin1String("Normal");
        // The check above uses the English word so that it holds in either language; only this
        // text follows the user's.
        facts.inspectorStatus = displayStatus(snapshot->status, shown.language);
    }
    return facts;
}

// A yes also records the time, so ask only when the notification will really go out. Told at
// second 0, the same kind is refused at second 59 and allowed at second 60; a refusal does not
// extend the wait.
bool NotificationRules::mayTell(NotificationKind kind, const QDateTime& time) {
    // The enum value is the index, so lastTold needs one slot for each NotificationKind.
    std::optional<QDateTime>& last = lastTold[int(kind)];
    if (last && last->secsTo(time) < quietSeconds)
        return false;
    last = time;
    return true;
}

void NotificationRules::follow(Track& track, std::optional<bool> seen, bool caused, const Texts& texts,
                               const QDateTime& time, std::vector<Notification>& out) {
    // An unknown pass changes nothing, not even a pending loss: false, unknown, false still
    // confirms the loss.
    if (!seen)
        return;
    if (!track.good) {
        // What the manager finds when it starts is no change.
        track.good = seen;
        return;
    }
    // Back at the confirmed value, a pending loss is dropped: true, false, true tells nothing.
    if (*seen == *track.good) {
        track.pending.reset();
        return;
    }
    if (!*seen) {
        // A loss counts once a second pass still sees it, so one that lasts less than a pass goes unnoticed.
        if (track.pending != seen) {
            track.pending = seen;
            track.pendingCaused = caused;
            return;
        }
        // A cause reported in either of the two passes keeps the loss silent, since the action may
        // fall in one and the confirmation in the next.
        caused = caused || track.pendingCaused;
        track.pending.reset();
        track.good = false;
        // mayTell comes last so that a caused loss does not start the quiet interval for a later
        // real one.
        track.lossReported = !caused && mayTell(texts.lost, time);
        if (track.lossReported)
            out.push_back(Notification{texts.lost, texts.lostSummary, texts.body});
        return;
    }
    track.pending.reset();
    track.good = true;
    // A recovery needs no second pass. The exchange clears the flag even when mayTell refuses, so
    // a recovery held back is not told later.
    if (std::exchange(track.lossReported, false) && mayTell(texts.back, time))
        out.push_back(Notification{texts.back, texts.backSummary, texts.body});
}

std::vector<Notification> NotificationRules::next(const NotificationFacts& facts) {
    const QString& language = facts.language;
    std::vector<Notification> out;
    follow(bridge, facts.bridgeUp, facts.caused,
           Texts{NotificationKind::bridgeLost, NotificationKind::bridgeBack,
                 TextPair{"Bridge Server nicht mehr erreichbar", "Bridge Server no longer reachable"}.in(
                     language),
                 TextPair{"Bridge Server wieder erreichbar", "Bridge Server reachable again"}.in(language),
                 facts.bridgeLine},
           facts.time, out);
    follow(hqPlayer, facts.hqPlayerConnected, false,
           Texts{NotificationKind::hqPlayerLost, NotificationKind::hqPlayerBack,
                 TextPair{"HQPlayer-Verbindung verloren", "HQPlayer connection lost"}.in(language),
                 TextPair{"HQPlayer wieder verbunden", "HQPlayer connected again"}.in(language),
                 facts.hqPlayerName + QStringLiteral(" · ") + facts.hqPlayerLine},
           facts.time, out);
    // While the server is down the value is absent too, but the track is kept and the comparison
    // goes on after the outage.
    if (!facts.inspectorNormal && facts.bridgeUp) {
        // Inspection turned off: what it reported before says nothing about what it reports once back on.
        inspector = Track{};
    }
    follow(inspector, facts.inspectorNormal, false,
           Texts{NotificationKind::inspectorLeft, NotificationKind::inspectorBack,
                 TextPair{"Connection Inspector: Status nicht mehr normal",
                          "Connection Inspector: status no longer normal"}
                     .in(language),
                 TextPair{"Connection Inspector: Status wieder normal",
                          "Connection Inspector: status back to normal"}
                     .in(language),
                 QStringLiteral("Status: ") + facts.inspectorStatus},
           facts.time, out);
    return out;
}
