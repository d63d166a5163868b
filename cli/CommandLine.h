#pragma once

#include "Action.h"
#include "BridgeAPI.h"
#include "TextPair.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What kelvanectl was asked to do, read from its arguments before anything is touched.
struct ControlCommand {
    enum class Kind {
        status,
        start,
        stop,
        restart,
        monitor,
        logs,
        set,
        autostart,
        hqplayerList,
        hqplayerSelect,
        hqplayerDiscover,
        hqplayerAdd,
        addressShow,
        addressAuto,
        addressSet,
        report,
    };

    Kind kind = Kind::status;
    bool json = false;                                                 // status
    bool watch = false;                                                // monitor
    BridgeAPI::Document document = BridgeAPI::Document::diagnosticLog; // logs
    Action setting = Action::diagnostic;                               // set
    bool on = false;                                                   // set, autostart
    QString value; // the HQPlayer id, the host as typed, the IPv4 address, or the report's file ("-o")
};

// The words a command is called by on the command line ("status", "hqplayer", …).
QStringList commandWords();

struct ParsedCommandLine {
    // The value of "--language"; the manager's own rule picks the language when it is absent.
    std::optional<QString> language;
    // Help was asked for: of the program (empty) or of one command word.
    std::optional<QString> help;
    std::optional<ControlCommand> command;
};

// A command line that cannot be carried out as written. `topic` is the command word whose help explains
// it, empty for the program's.
struct UsageError {
    TextPair message;
    QString topic;
};

// `arguments` without the program's name. Options may stand anywhere: "--language de|en", "--help" or "-h",
// "--json" (status), "--watch" (monitor) and "-o FILE" or "--output FILE" (report). Help wins over every
// other mistake, so that "set --help" works while the rest of the line is still wrong.
std::variant<ParsedCommandLine, UsageError> parseCommandLine(const QStringList& arguments);

// Whether `text` is an IPv4 address in the dotted decimal form the Bridge stores, such as "192.168.1.20".
bool isDottedIPv4(const QString& text);
