#pragma once

#include "TextPair.h"

#include <QList>
#include <QString>

struct UsageError;

// One command word's help: its usage after "kelvanectl ", a line for the program's list, and its text.
struct HelpTopic {
    QString word;
    QString usage;
    TextPair summary;
    TextPair details;
};
// In the order of the program's help; the man page is made from the same texts.
const QList<HelpTopic>& helpTopics();

// The program's own lines around the command list: what it is, its options, its exit statuses.
TextPair programIntroduction();
TextPair optionsText();
TextPair exitStatusText();
TextPair jsonHelpText();

// kelvanectl's help: of the program for an empty topic, else of the command word. Ends with a line break.
QString helpText(const QString& topic, const QString& language);

// The line after a usage error that points to the help explaining it.
QString helpHint(const QString& topic, const QString& language);

// A usage error as standard error gets it: "kelvanectl: ", the message, and the help hint on its own line.
QString usageText(const UsageError& error, const QString& language);

// `--version`: the program and the manager's version.
QString versionText(const QString& managerVersion);
