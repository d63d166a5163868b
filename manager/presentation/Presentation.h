#pragma once

#include "ColourRole.h"
#include "ControlStates.h"
#include "ServiceState.h"
#include "StatusDocument.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// What the manager shows of the Bridge Server, computed from its state alone. The window applies a
// Presentation field by field; an absent optional means "leave that element as it is".

// A status text and the colour to draw it in; no colour keeps the label's current one.
struct StyledText {
    QString text;
    std::optional<ColourRole> colour;
    friend bool operator==(const StyledText&, const StyledText&) = default;
};

// Everything the presentation reads: the manager's refresh state plus the two file-system reads.
struct PresentationInput {
    bool reachable = false;
    ServiceState serviceState = ServiceState::unknown;
    std::optional<QString> refreshError;
    std::optional<QDateTime> lastBridgeContact;
    std::optional<InspectorSnapshot> lastSnapshot;
    std::optional<QString> advertisedAddress;
    std::optional<QString> pinnedIPv4; // the service's pinnedIPv4()
    bool autostart = false;            // the service's autostart()
    QString language = QStringLiteral("de");
};

// The six setting checkboxes, named after their actions.
struct SettingStates {
    bool diagnostic;
    bool ranking;
    bool roonLogging;
    bool roon;
    bool inspector;
    bool inspectorLogging;
    friend bool operator==(const SettingStates&, const SettingStates&) = default;
};

// The discovery label: always its visibility; text and colour only where they change.
struct DiscoveryLine {
    bool visible;
    std::optional<QString> text;
    std::optional<ColourRole> colour;
    friend bool operator==(const DiscoveryLine&, const DiscoveryLine&) = default;
};

struct Presentation {
    QString bridgeEndpoint;
    QString addressText;
    StyledText bridgeStatus;
    QString trayText;           // title of the status menu's first item and tooltip of the status-bar button
    bool trayTintGreen = false; // otherwise the button has no tint
    QString bridgeContact;
    bool autostartOn = false; // the autostart checkbox and the status menu's autostart item
    std::optional<QString> hqpName;
    std::optional<QString> hqpEndpoint;
    QString hqpContact;
    StyledText hqpStatus;
    StyledText roonStatus;
    std::optional<DiscoveryLine> discovery;
    std::optional<StyledText> inspectorSummary;
    std::optional<SettingStates> settings;
    QList<HqPlayerChoice> choiceList; // what the HQPlayer pop-up should list; see planChoiceList

    // The rest comes from the manager state, not from present().
    QString language = QStringLiteral("de"); // the texts of every control and the language segment
    // Counts the times the lines above were worked out. A view redraws them, the checkboxes and the pop-up
    // only for a new count, so that what a user just clicked stays until the state has had its say.
    int revision = 0;
    ControlStates controls;
    std::optional<StyledText> feedback; // absent until the first operation or failure reports
    bool spinning = false;
    friend bool operator==(const Presentation&, const Presentation&) = default;
};

// Every status line, in the order the manager draws them. The contact times use the given locale and zone,
// by default the system's, never the manager's language.
Presentation present(const PresentationInput& input, const QLocale& locale = QLocale::system(),
                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// How to bring the HQPlayer pop-up up to date. Item 0 is the disabled prompt, item n stands for list[n - 1].
struct ChoiceListPlan {
    bool rebuild; // replace all items: the prompt, then itemTitles; and remember the list as shown
    QString prompt;
    QStringList itemTitles; // filled only when rebuilding
    int wantedIndex;        // select it only when it differs from the current selection, without acting on it
    friend bool operator==(const ChoiceListPlan&, const ChoiceListPlan&) = default;
};

// `shown` is the list the pop-up was last built from, `itemCount` and `itemZeroTitle` what it holds now.
ChoiceListPlan planChoiceList(const QList<HqPlayerChoice>& shown, int itemCount, const QString& itemZeroTitle,
                              const QList<HqPlayerChoice>& list, const QString& language);

QString choicePrompt(const QString& language);
// "Studio · [fe80::1]:4321 · local · unreachable"
QString choiceTitle(const HqPlayerChoice& choice, const QString& language);

// "Last successful contact: " and the time as numeric date and short time, or "–" before the first contact.
QString contactText(const std::optional<QDateTime>& contact, const QString& language,
                    const QLocale& locale = QLocale::system(),
                    const QTimeZone& zone = QTimeZone::systemTimeZone());
