#pragma once

#include "Presentation.h"
#include "StatusDocument.h"

#include <QJsonObject>
#include <QString>

// The window's status lines as text: "Bridge Server" with its state, endpoint and last contact, the HQPlayer
// column, Roon, the advertised address, discovery and the Connection Inspector, in the window's order. An
// element the presentation leaves as it is shows what a freshly opened window shows there. Ends with a
// line break.
QString statusText(const Presentation& shown, const QString& language);

// The advertised-address setting as the window labels it: "Bridge Server IPv4: " and the setting, a line.
QString addressLine(const Presentation& shown, const QString& language);

// The same state for scripts: what was read (reachability, agent state, addresses, the manager block's
// records, the inspector's counts) and the lines of statusText with their colours.
QJsonObject statusJson(const PresentationInput& input, const Presentation& shown, bool installed);

// The manager block as the server's JSON names it; absent optional fields are null.
QJsonObject managerJson(const RuntimeManager& manager);

QString colourName(ColourRole role);

// Outside text for a terminal: control characters other than line breaks and tabs become U+FFFD, so that a
// name or an error text cannot move the cursor or change the terminal's colours.
QString terminalText(const QString& text);
