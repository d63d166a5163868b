#pragma once

#include "ErrorText.h"
#include "Presentation.h"
#include "StatusDocument.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The version of the JSON every --json output carries as "schemaVersion". It grows when a field changes
// meaning or goes away; new fields keep it.
inline constexpr int jsonSchemaVersion = 1;

// What `status --json` tells beside the presentation: the installation and what may be done now.
struct StatusFacts {
    QString managerVersion; // "–" when the bundle names none
    bool installed = false;
    bool certificate = false; // the Bridge CA in the data folder
    QStringList availableIPv4;
    QHash<Action, bool> enabled; // the window's controls
    QString server;              // the address kelvanectl tried, for the error's text
};

// The window's status lines as text: "Bridge Server" with its state, endpoint and last contact, the HQPlayer
// column, Roon, the advertised address, discovery and the Connection Inspector, in the window's order. An
// element the presentation leaves as it is shows what a freshly opened window shows there. Ends with a
// line break.
QString statusText(const Presentation& shown, const QString& language);

// A line after the status lines when the Bridge is not installed in this home (as under another user's HOME),
// where "○ Stopped" alone would hide it; empty when it is installed.
QString installationLine(bool installed, const QString& language);

// The advertised-address setting as the window labels it: "Bridge Server IPv4: " and the setting, a line.
QString addressLine(const Presentation& shown, const QString& language);

// The same state for scripts: what was read (reachability, agent state, addresses, the manager block's
// records, the inspector's counts), the installation, the possible actions and the lines of statusText with
// their colours. docs/kelvanectl-json.md describes every field.
QJsonObject statusJson(const StatusFacts& facts, const PresentationInput& input, const Presentation& shown);

// The manager block as the server's JSON names it; absent optional fields are null, times are UTC.
QJsonObject managerJson(const RuntimeManager& manager);

// `hqplayer list --json`.
QJsonObject hqPlayersJson(const QList<HqPlayerChoice>& choices, const QString& language);

// `address show --json`: the setting and the addresses it may be set to.
QJsonObject addressJson(const std::optional<QString>& pinned, const std::optional<QString>& advertised,
                        const QStringList& available);

// `monitor --json`: the last report read (null before the first) and the failure of the last poll.
QJsonObject monitorJson(const std::optional<InspectorSnapshot>& snapshot,
                        const std::optional<ExplainedError>& error);

// An error beside its kind: {"kind": …, "text": …}.
QJsonObject errorJson(const ExplainedError& error);

// A server time as ISO 8601 in UTC with milliseconds; null when absent or not a time.
QJsonValue utcTime(const std::optional<QString>& serverTime);

// One JSON document on one line, as `monitor --watch --json` writes each change.
QString jsonLine(const QJsonObject& object);
// A JSON document indented for reading, ending with a line break.
QString jsonText(const QJsonObject& object);

// `hqplayer list`: one line per HQPlayer, its columns parted by tabs: "●" for the one in use else "○", its
// ID and its title. Outside text has its tabs and line breaks replaced, so the columns stay whole.
QString hqPlayerLines(const QList<HqPlayerChoice>& choices, const QString& language);

QString colourName(ColourRole role);

// Outside text for a terminal: control characters other than line breaks and tabs become U+FFFD, so that a
// name or an error text cannot move the cursor or change the terminal's colours.
QString terminalText(const QString& text);
