#pragma once

#include "Presentation.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Which desktop notifications a refreshed state calls for. Pure: fed one fact sheet per finished refresh
// pass, it answers what to tell the user, keeping only what it needs to hold back floods.

enum class NotificationKind {
    bridgeLost,
    bridgeBack,
    hqPlayerLost,
    hqPlayerBack,
    inspectorLeft,
    inspectorBack
};

struct Notification {
    NotificationKind kind;
    QString summary;
    QString body;
    friend bool operator==(const Notification&, const Notification&) = default;
};

// One finished refresh pass as the rules see it. An absent state is not known in this pass.
struct NotificationFacts {
    QDateTime time;
    QString language = QStringLiteral("de");
    bool bridgeUp = false; // running and reachable
    QString bridgeLine;    // the status line, for the text
    std::optional<bool> hqPlayerConnected;
    QString hqPlayerName;
    QString hqPlayerLine;
    // Absent while inspection is off: its status then counts for nothing.
    std::optional<bool> inspectorNormal;
    QString inspectorStatus; // the status in words
    // A Stop, Repair, Uninstall or address change of this manager or of kelvanectl happened since the last
    // pass.
    bool caused = false;
};

// The facts of a pass from the state's own values; `caused` is left to the caller.
NotificationFacts notificationFacts(const Presentation& shown,
                                    const std::optional<InspectorSnapshot>& snapshot, bool reachable,
                                    const QDateTime& time);

class NotificationRules {
public:
    // Flapping is reported once per this interval per kind.
    static constexpr qint64 quietSeconds = 60;

    std::vector<Notification> next(const NotificationFacts& facts);

private:
    // One observed state: its confirmed value, a change seen but not yet confirmed, and whether its last
    // loss was told to the user (only then is its recovery).
    struct Track {
        std::optional<bool> good;
        std::optional<bool> pending;
        bool pendingCaused = false;
        bool lossReported = false;
    };
    struct Texts {
        NotificationKind lost;
        NotificationKind back;
        QString lostSummary;
        QString backSummary;
        QString body;
    };

    void follow(Track& track, std::optional<bool> seen, bool caused, const Texts& texts,
                const QDateTime& time, std::vector<Notification>& out);
    bool mayTell(NotificationKind kind, const QDateTime& time);

    Track bridge;
    Track hqPlayer;
    Track inspector;
    std::optional<QDateTime> lastTold[6];
};
