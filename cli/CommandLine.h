#pragma once

#include "Action.h"
#include "BridgeAPI.h"
#include "TextPair.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <chrono>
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
        isRunning,
        report,
    };

    Kind kind = Kind::status;
    bool json = false;                                 // status, monitor, hqplayer list, address show
    bool watch = false;                                // monitor
    std::optional<std::chrono::milliseconds> interval; // monitor --watch
    BridgeAPI::Document document = BridgeAPI::Document::diagnosticLog; // logs
    Action setting = Action::diagnostic;                               // set
    bool on = false;                                                   // set, autostart
    QString value; // the HQPlayer id, the host as typed, the IPv4 address, or the report's file ("-o")
    // start, stop, restart: how long to wait for the server to answer or fall silent; nullopt for the
    // default, zero for --no-wait.
    std::optional<int> waitSeconds;
};

// One command word with the words its operands may be, position by position (an empty list: a free value
// such as an ID), and the options that go with it. The parser, the help, the completions and the man page
// all read this table.
struct CommandShape {
    QString word;
    QList<QStringList> operands;
    QStringList options;
};
const QList<CommandShape>& commandTable();
// Options that go with every command.
QStringList globalOptions();

// The words a command is called by on the command line ("status", "hqplayer", …).
QStringList commandWords();

struct ParsedCommandLine {
    // The value of "--language"; the manager's own rule picks the language when it is absent.
    std::optional<QString> language;
    // Help was asked for: of the program (empty) or of one command word.
    std::optional<QString> help;
    bool version = false;
    // "completion bash|zsh": the shell whose completion script is printed.
    std::optional<QString> completion;
    std::optional<ControlCommand> command;
    // -q, --quiet: no progress and no result lines; errors still go to standard error.
    bool quiet = false;
};

// A command line that cannot be carried out as written. `topic` is the command word whose help explains
// it, empty for the program's.
struct UsageError {
    TextPair message;
    QString topic;
};

// `arguments` without the program's name. Options may stand anywhere, as "--option value" or
// "--option=value": "--language de|en", "--help" or "-h", "--version", "-q" or "--quiet", "--json" (status,
// monitor, hqplayer list, address show), "--watch" and "--interval SECONDS" (monitor), "--wait SECONDS" and
// "--no-wait" (start, stop, restart), "-o FILE" or "--output FILE" (report). Help wins over every other
// mistake, so that "set --help" works while the rest of the line is still wrong.
std::variant<ParsedCommandLine, UsageError> parseCommandLine(const QStringList& arguments);

// The arguments as the system handed them over; one that is not valid UTF-8 is refused rather than
// passed on with replacement characters.
std::variant<QStringList, UsageError> decodeArguments(const QByteArrayList& arguments);

// The language the command line speaks: a valid "--language" value, else the stored choice, else the
// locale's (LC_ALL, then LC_MESSAGES, then LANG, the first one set) when it names German or English, else
// German.
QString commandLineLanguage(const QStringList& arguments, const std::optional<QString>& stored,
                            const QString& lcAll, const QString& lcMessages, const QString& lang);

// Whether `text` is an IPv4 address in the dotted decimal form the Bridge stores, such as "192.168.1.20".
bool isDottedIPv4(const QString& text);

// An argument as a message repeats it: control characters replaced, and cut to a readable length.
QString echoed(const QString& argument);

// The known word nearest to a mistyped one, when one is near enough to be what was meant.
std::optional<QString> nearestWord(const QString& typed, const QStringList& known);
