/*
 * Turns a command line into a checked command or into a usage error worded in German and English.
 * decodeArguments supplies strings from the raw bytes; parseCommandLine has sortWords split them
 * into options and positional words, then has readCommand turn the positional words into a
 * ControlCommand. Options are matched against the kind of command only after that, because they
 * may stand before or after its words. commandLineLanguage runs the same splitting on its own, so
 * a language can be chosen even for a line that does not parse. Nothing is kept between calls
 * except constant tables.
 */
#include "CommandLine.h"

#include "HostName.h"
#include "Language.h"
#include "StatusReport.h"
#include "Text.h"

#include <QHostAddress>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Kind = ControlCommand::Kind;

// A text pair with the same placeholders in both members, filled alike. An empty `b` still fills "%2".
TextPair filled(const TextPair& pattern, const QString& a, const std::optional<QString>& b = std::nullopt) {
    // Both places are filled by one arg call on purpose: with chained calls, a "%2" inside the
    // user's own text `a` would be taken for a placeholder and filled with `b`.
    const auto fill = [&](const QString& text) { return b ? text.arg(a, *b) : text.arg(a); };
    return {fill(pattern.german), fill(pattern.english)};
}

// "Unknown …" with the nearest known word offered, when one is near.
TextPair unknown(const TextPair& pattern, const QString& typed, const QStringList& known) {
    // The message shows the echoed, possibly shortened form, while the search for a near word
    // below uses the text exactly as typed.
    TextPair message = filled(pattern, echoed(typed));
    if (const std::optional<QString> near = nearestWord(typed, known))
        message =
            message +
            filled({QStringLiteral(" Meinten Sie „%1“?"), QStringLiteral(" Did you mean “%1”?")}, *near);
    return message;
}

const TextPair unknownCommand{QStringLiteral("Unbekannter Befehl „%1“."),
                              QStringLiteral("Unknown command “%1”.")};

// `what` is appended after the placeholders are filled, so it is taken literally and may contain a
// percent sign. `topic` is the command the error belongs to, `words` the part of the line that
// lacked something, such as "hqplayer add" under the topic "hqplayer".
UsageError expects(const QString& topic, const QString& words, const TextPair& what) {
    return {filled({QStringLiteral("„%1“ erwartet "), QStringLiteral("“%1” expects ")}, words) + what, topic};
}

// The comparison is exact, so "On" or "1" gives no value, and the callers answer that with their
// "expects" message.
std::optional<bool> switchValue(const QString& word) {
    if (word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("off"))
        return false;
    return std::nullopt;
}

const TextPair onOrOff{QStringLiteral("on oder off."), QStringLiteral("on or off.")};

// What sortWords found, before anything is decided about it. Mistakes are recorded as flags or
// names instead of being returned at once, so that parseCommandLine can choose their order: a
// request for help, for instance, wins over an unknown option elsewhere on the line.
struct Words {
    QStringList positional;
    // The first value given, still unchecked; parseCommandLine and commandLineLanguage each test
    // it with isLanguage.
    std::optional<QString> language;
    bool languageWrong = false; // missing, or a later one not "de" or "en"
    bool help = false;
    bool version = false;
    bool json = false;
    bool watch = false;
    // Raw text of the last --interval on the line; a repeated option replaces the earlier value.
    std::optional<QString> interval;
    bool intervalWrong = false; // given without a value
    bool quiet = false;
    bool noWait = false;
    // Raw text of the first --wait; unlike with --interval, later ones are ignored.
    std::optional<QString> wait;
    bool waitWrong = false; // "--wait" without a value
    std::optional<QString> output;
    bool outputWrong = false; // missing its file
    // Only the first unknown option is kept, since one error is reported per call. The same holds
    // for unexpectedValue.
    QString unknownOption;
    QString unexpectedValue; // "--json=yes": an option that takes no value given one
};

// The options that take a value.
const QStringList valueOptions{languageOption, QStringLiteral("--interval"), QStringLiteral("--wait"),
                               QStringLiteral("-o"), QStringLiteral("--output")};

// Whole seconds, at most a day.
std::optional<int> waitValue(const QString& text) {
    bool ok = false;
    const int seconds = text.toInt(&ok);
    // toInt also accepts forms such as "+5", "007" or " 5". Printing the number again and
    // comparing rejects them: "007" reads as 7, which prints as "7" and differs from what was
    // typed.
    if (!ok || seconds < 0 || seconds > 86400 || text != QString::number(seconds))
        return std::nullopt;
    return seconds;
}

// Walks the arguments once from left to right. An option that needs a value takes the next
// argument whatever it looks like, so "--wait --json" makes "--json" the wait value, which
// waitValue later refuses, and does not switch JSON on.
Words sortWords(const QStringList& arguments) {
    Words words;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // A lone "-" counts as an ordinary word, and so does everything behind "--", which is how
        // an operand that begins with a dash can be given.
        if (optionsEnded || !word.startsWith(u'-') || word == QLatin1String("-")) {
            words.positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // "--option=value" is "--option value".
        QString name = word;
        std::optional<QString> value;
        // Only long options are split at "=", so "-o=file" stays whole and ends up as an unknown
        // option. Requiring the sign beyond index 2 leaves "--=x" whole as well, instead of
        // producing an option with an empty name.
        if (const qsizetype equals = word.indexOf(u'='); word.startsWith(QLatin1String("--")) && equals > 2) {
            name = word.left(equals);
            value = word.mid(equals + 1);
        }
        // A value was attached to something that takes none. "--json=yes" is recorded as a known
        // switch misused, "--colour=red" as the unknown option "--colour". Either way the switch
        // itself is not turned on.
        if (value && !valueOptions.contains(name)) {
            static const QStringList switches{QStringLiteral("--help"),  QStringLiteral("--version"),
                                              QStringLiteral("--json"),  QStringLiteral("--watch"),
                                              QStringLiteral("--quiet"), QStringLiteral("--no-wait")};
            QString& mistake = switches.contains(name) ? words.unexpectedValue : words.unknownOption;
            if (mistake.isEmpty())
                mistake = name;
            continue;
        }
        // An attached value, even an empty one as in "--interval=", keeps the next argument from
        // being consumed. If the option is the last argument, `value` stays unset and the branches
        // below record the missing value.
        if (valueOptions.contains(name) && !value && i + 1 < arguments.size())
            value = arguments[++i];
        if (name == languageOption) {
            // The first one counts, as for the manager; every one must be valid.
            if (!value)
                words.languageWrong = true;
            else if (!words.language)
                words.language = *value;
            else if (!isLanguage(*value))
                words.languageWrong = true;
        } else if (name == QLatin1String("--interval")) {
            if (value)
                words.interval = *value;
            else
                words.intervalWrong = true;
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            words.help = true;
        } else if (name == QLatin1String("--version")) {
            words.version = true;
        } else if (name == QLatin1String("--json")) {
            words.json = true;
        } else if (name == QLatin1String("--watch")) {
            words.watch = true;
        } else if (name == QLatin1String("-q") || name == QLatin1String("--quiet")) {
            words.quiet = true;
        } else if (name == QLatin1String("--no-wait")) {
            words.noWait = true;
        } else if (name == QLatin1String("--wait")) {
            if (!value)
                words.waitWrong = true;
            else if (!words.wait)
                words.wait = *value;
        } else if (name == QLatin1String("-o") || name == QLatin1String("--output")) {
            // An empty file name is treated like a missing one. If -o is repeated, the last usable
            // name is kept, but one bad occurrence is enough to have the line refused.
            if (!value || value->isEmpty())
                words.outputWrong = true;
            else
                words.output = *value;
        } else if (words.unknownOption.isEmpty()) {
            words.unknownOption = name;
        }
    }
    return words;
}

// Seconds between 0.1 and a day, as "2" or "0.5".
std::optional<std::chrono::milliseconds> intervalValue(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0.1 || seconds > 86400 || text.trimmed() != text)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(std::llround(seconds * 1000)));
}

// Reads the command and its operands; options are not looked at here. `words` must not be empty,
// which parseCommandLine ensures. The branches check for missing operands before surplus ones, and
// fill only those fields of the command that their kind uses.
std::variant<ControlCommand, UsageError> readCommand(const QStringList& words) {
    const QString& name = words.first();
    const QStringList operands = words.mid(1);
    ControlCommand command;
    // Despite its name this refuses only surplus operands; a branch that needs a minimum number
    // tests for it first. The count includes a subcommand such as "add". The message quotes just
    // the surplus: for "status a b" it is "a b".
    const auto exactly = [&](qsizetype count) -> std::optional<UsageError> {
        if (operands.size() <= count)
            return std::nullopt;
        return UsageError{filled({QStringLiteral("Zu viele Argumente für „%1“: „%2“"),
                                  QStringLiteral("Too many arguments for “%1”: “%2”")},
                                 name, echoed(operands.mid(count).join(u' '))),
                          name};
    };

    if (name == QLatin1String("status") || name == QLatin1String("start") || name == QLatin1String("stop") ||
        name == QLatin1String("restart") || name == QLatin1String("monitor") ||
        name == QLatin1String("is-running") || name == QLatin1String("report")) {
        if (auto error = exactly(0))
            return *error;
        // The last arm catches whatever the earlier ones do not name. A word added to the
        // condition above therefore needs an arm of its own here, or it would run as `monitor`.
        command.kind = name == QLatin1String("status")       ? Kind::status
                       : name == QLatin1String("start")      ? Kind::start
                       : name == QLatin1String("stop")       ? Kind::stop
                       : name == QLatin1String("restart")    ? Kind::restart
                       : name == QLatin1String("is-running") ? Kind::isRunning
                       : name == QLatin1String("report")     ? Kind::report
                                                             : Kind::monitor;
        return command;
    }

    if (name == QLatin1String("logs")) {
        static const QList<std::pair<QString, BridgeAPI::Document>> documents{
            {QStringLiteral("diagnostic"), BridgeAPI::Document::diagnosticLog},
            {QStringLiteral("ranking"), BridgeAPI::Document::rankingLog},
            {QStringLiteral("roon"), BridgeAPI::Document::roonLog},
            {QStringLiteral("raw"), BridgeAPI::Document::rawData},
        };
        // Built up front because a missing operand and an unknown one get the same answer, the
        // list of accepted words.
        const UsageError wrong = expects(name, name,
                                         {QStringLiteral("diagnostic, ranking, roon oder raw."),
                                          QStringLiteral("diagnostic, ranking, roon or raw.")});
        if (operands.isEmpty())
            return wrong;
        if (auto error = exactly(1))
            return *error;
        for (const auto& [word, document] : documents) {
            if (operands[0] == word) {
                command.kind = Kind::logs;
                command.document = document;
                return command;
            }
        }
        return wrong;
    }

    if (name == QLatin1String("set")) {
        static const QList<std::pair<QString, Action>> settings{
            {QStringLiteral("diagnostic"), Action::diagnostic},
            {QStringLiteral("ranking"), Action::ranking},
            {QStringLiteral("roon"), Action::roon},
            {QStringLiteral("roon-log"), Action::roonLogging},
            {QStringLiteral("inspector"), Action::inspector},
            {QStringLiteral("inspector-log"), Action::inspectorLogging},
        };
        const UsageError wrong =
            expects(name, name,
                    {QStringLiteral("diagnostic, ranking, roon, roon-log, inspector oder inspector-log, "
                                    "dann on oder off."),
                     QStringLiteral("diagnostic, ranking, roon, roon-log, inspector or inspector-log, "
                                    "then on or off.")});
        if (operands.size() < 2)
            return wrong;
        if (auto error = exactly(2))
            return *error;
        const std::optional<bool> on = switchValue(operands[1]);
        for (const auto& [word, action] : settings) {
            // A known setting followed by something other than on or off does not match either, so
            // the loop runs out and the error describes both operands together.
            if (operands[0] == word && on) {
                command.kind = Kind::set;
                command.setting = action;
                command.on = *on;
                return command;
            }
        }
        return wrong;
    }

    if (name == QLatin1String("autostart")) {
        const UsageError wrong = expects(name, name, onOrOff);
        if (operands.isEmpty())
            return wrong;
        if (auto error = exactly(1))
            return *error;
        const std::optional<bool> on = switchValue(operands[0]);
        if (!on)
            return wrong;
        command.kind = Kind::autostart;
        command.on = *on;
        return command;
    }

    if (name == QLatin1String("hqplayer")) {
        // value(0) yields an empty string when no subcommand was given; it matches none of the
        // branches and reaches the list of subcommands at the end.
        const QString sub = operands.value(0);
        if (sub == QLatin1String("list") || sub == QLatin1String("discover")) {
            if (auto error = exactly(1))
                return *error;
            command.kind = sub == QLatin1String("list") ? Kind::hqplayerList : Kind::hqplayerDiscover;
            return command;
        }
        if (sub == QLatin1String("select")) {
            // The ID is only required to be non-empty; whether such a HQPlayer exists is not
            // checked here.
            if (operands.size() < 2 || operands[1].isEmpty())
                return expects(name, QStringLiteral("hqplayer select"),
                               {QStringLiteral("die ID eines HQPlayers aus „hqplayer list“."),
                                QStringLiteral("the ID of a HQPlayer from “hqplayer list”.")});
            if (auto error = exactly(2))
                return *error;
            command.kind = Kind::hqplayerSelect;
            command.value = operands[1];
            return command;
        }
        if (sub == QLatin1String("add")) {
            // The window ignores an entry of nothing but blanks; here it is a mistake worth saying so.
            if (operands.size() < 2 || trimmed(operands[1]).isEmpty())
                return expects(name, QStringLiteral("hqplayer add"),
                               {QStringLiteral("die IP-Adresse oder den Hostnamen des HQPlayers."),
                                QStringLiteral("the IP address or hostname of HQPlayer.")});
            if (auto error = exactly(2))
                return *error;
            // The trimmed form is both checked and stored, while the error message quotes the
            // operand as it was typed.
            const QString host = trimmed(operands[1]);
            if (!isHostNameOrAddress(host))
                return UsageError{filled({QStringLiteral("„%1“ ist weder ein Hostname noch eine IP-Adresse."),
                                          QStringLiteral("“%1” is neither a hostname nor an IP address.")},
                                         echoed(operands[1])),
                                  name};
            command.kind = Kind::hqplayerAdd;
            command.value = host;
            return command;
        }
        return expects(name, name,
                       {QStringLiteral("list, select ID, discover oder add HOST."),
                        QStringLiteral("list, select ID, discover or add HOST.")});
    }

    if (name == QLatin1String("address")) {
        const QString sub = operands.value(0);
        if (sub == QLatin1String("show") || sub == QLatin1String("auto")) {
            if (auto error = exactly(1))
                return *error;
            command.kind = sub == QLatin1String("show") ? Kind::addressShow : Kind::addressAuto;
            return command;
        }
        if (sub == QLatin1String("set")) {
            if (operands.size() < 2)
                return expects(name, QStringLiteral("address set"),
                               {QStringLiteral("eine IPv4-Adresse wie 192.168.1.20."),
                                QStringLiteral("an IPv4 address such as 192.168.1.20.")});
            if (auto error = exactly(2))
                return *error;
            // The operand is not trimmed, so an address with a blank at either end is refused.
            if (!isDottedIPv4(operands[1]))
                return UsageError{
                    filled({QStringLiteral("„%1“ ist keine IPv4-Adresse wie 192.168.1.20."),
                            QStringLiteral("“%1” is not an IPv4 address such as 192.168.1.20.")},
                           echoed(operands[1])),
                    name};
            command.kind = Kind::addressSet;
            command.value = operands[1];
            return command;
        }
        return expects(
            name, name,
            {QStringLiteral("show, auto oder set IPV4."), QStringLiteral("show, auto or set IPV4.")});
    }

    if (name == QLatin1String("completion")) {
        const UsageError wrong =
            expects(name, name, {QStringLiteral("bash oder zsh."), QStringLiteral("bash or zsh.")});
        if (operands.isEmpty())
            return wrong;
        if (auto error = exactly(1))
            return *error;
        if (operands[0] != QLatin1String("bash") && operands[0] != QLatin1String("zsh"))
            return wrong;
        // The command goes back with its kind unset by this branch. parseCommandLine recognises
        // `completion` by its word and returns before it looks at the kind.
        return command;
    }

    // The topic stays empty because there is no valid command the error could belong to.
    return UsageError{unknown(unknownCommand, name, commandWords()), QString()};
}

} // namespace

// The commands with the words each accepts, one list per operand position, and the options that go
// with them. The words here feed the suggestions and the check of help topics, but readCommand
// holds its own spelling of each. A command added only here would still be answered as unknown, so
// both places have to change together.
const QList<CommandShape>& commandTable() {
    const QStringList json{QStringLiteral("--json")};
    const QStringList waits{QStringLiteral("--wait"), QStringLiteral("--no-wait")};
    // Built on the first call and then shared, so the returned reference stays valid until the
    // program ends. The options are listed per command word, not per subcommand: `hqplayer` lists
    // --json although parseCommandLine accepts it only for `hqplayer list`.
    static const QList<CommandShape> table{
        {QStringLiteral("status"), {}, json},
        {QStringLiteral("start"), {}, waits},
        {QStringLiteral("stop"), {}, waits},
        {QStringLiteral("restart"), {}, waits},
        {QStringLiteral("is-running"), {}, {}},
        {QStringLiteral("report"), {}, {QStringLiteral("-o"), QStringLiteral("--output")}},
        {QStringLiteral("monitor"), {}, {QStringLiteral("--watch"), QStringLiteral("--interval"), json[0]}},
        {QStringLiteral("logs"),
         {{QStringLiteral("diagnostic"), QStringLiteral("ranking"), QStringLiteral("roon"),
           QStringLiteral("raw")}},
         {}},
        {QStringLiteral("set"),
         {{QStringLiteral("diagnostic"), QStringLiteral("ranking"), QStringLiteral("roon"),
           QStringLiteral("roon-log"), QStringLiteral("inspector"), QStringLiteral("inspector-log")},
          {QStringLiteral("on"), QStringLiteral("off")}},
         {}},
        {QStringLiteral("autostart"), {{QStringLiteral("on"), QStringLiteral("off")}}, {}},
        {QStringLiteral("hqplayer"),
         {{QStringLiteral("list"), QStringLiteral("select"), QStringLiteral("discover"),
           QStringLiteral("add")}},
         json},
        {QStringLiteral("address"),
         {{QStringLiteral("show"), QStringLiteral("auto"), QStringLiteral("set")}},
         json},
        {QStringLiteral("completion"), {{QStringLiteral("bash"), QStringLiteral("zsh")}}, {}},
    };
    return table;
}

QStringList globalOptions() {
    return {languageOption,       QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--version"),
            QStringLiteral("-q"), QStringLiteral("--quiet")};
}

QStringList commandWords() {
    QStringList words;
    for (const CommandShape& shape : commandTable())
        words << shape.word;
    return words;
}

// The protocol test is needed beside the text comparison, because an IPv6 address such as "::1"
// can also print back exactly as it was typed.
bool isDottedIPv4(const QString& text) {
    QHostAddress address;
    // QHostAddress also reads shortened forms such as "10.1"; only the full dotted form is an address here.
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == text;
}

// Prepares text from the command line for quoting in a message. The length is limited after the
// replacements, and the result has at most 60 UTF-16 units plus the ellipsis.
QString echoed(const QString& argument) {
    constexpr qsizetype readable = 60;
    QString text = terminalText(argument);
    // Line breaks and tabs are kept by terminalText for multi-line server texts; in one argument they
    // would only break the message apart.
    text.replace(u'\n', QChar(0xFFFD));
    text.replace(u'\t', QChar(0xFFFD));
    if (text.size() > readable) {
        qsizetype cut = readable;
        // If the 60th unit is the first half of a surrogate pair, the cut moves to 59, so that no
        // half character is left before the ellipsis.
        if (text[cut - 1].isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("…");
    }
    return text;
}

// Offers a word only when the choice is clear. A unique beginning wins at once: "mon" gives
// "monitor". Otherwise the word with the smallest edit distance is taken, unless two share that
// distance. `known` must not contain duplicates, because a repeated word would compete with itself
// and suppress the suggestion.
std::optional<QString> nearestWord(const QString& typed, const QStringList& known) {
    if (typed.size() < 2)
        return std::nullopt;
    QStringList starting;
    for (const QString& word : known)
        if (word.startsWith(typed))
            starting << word;
    if (starting.size() == 1)
        return starting.first();
    // Edit distance, with the longest allowed growing slowly with the word.
    const auto distance = [](const QString& a, const QString& b) {
        // One row of the edit-distance table is enough. Before round i, row[j] is the distance
        // between the first i - 1 characters of `a` and the first j of `b`; the initial row is the
        // cost of inserting j characters.
        QList<qsizetype> row(b.size() + 1);
        for (qsizetype j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (qsizetype i = 1; i <= a.size(); ++i) {
            qsizetype diagonal = row[0];
            row[0] = i;
            for (qsizetype j = 1; j <= b.size(); ++j) {
                // The old value is saved before it is overwritten, since the next column needs it
                // as its diagonal neighbour, the cell from which a matching or replaced character
                // continues.
                const qsizetype above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    const qsizetype allowed = typed.size() <= 4 ? 1 : 2;
    std::optional<QString> best;
    // Starting one above the limit makes the comparison below enforce it: with a limit of 2, a
    // word at distance 3 never becomes `best`.
    qsizetype bestDistance = allowed + 1;
    bool tie = false;
    for (const QString& word : known) {
        const qsizetype d = distance(typed, word);
        if (d < bestDistance) {
            best = word;
            bestDistance = d;
            // A closer word clears a tie among worse ones. For "stoat", "start" and "stop" are
            // both 2 edits away, so the tie remains and nothing is suggested.
            tie = false;
        } else if (d == bestDistance) {
            tie = true;
        }
    }
    if (tie)
        return std::nullopt;
    return best;
}

// Stops at the first argument that is not valid UTF-8 instead of passing on altered text, which
// could name a different file or host.
std::variant<QStringList, UsageError> decodeArguments(const QByteArrayList& arguments) {
    QStringList decoded;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString text = decodeUtf8Lossy(arguments[i]);
        // Lossy decoding replaces invalid bytes, so encoding the text again gives back the same
        // bytes only if nothing was replaced. The message counts arguments from 1.
        if (text.toUtf8() != arguments[i])
            return UsageError{filled({QStringLiteral("Argument %1 ist kein gültiges UTF-8: „%2“"),
                                      QStringLiteral("Argument %1 is not valid UTF-8: “%2”")},
                                     QString::number(i + 1), echoed(text)),
                              QString()};
        decoded << text;
    }
    return decoded;
}

QString commandLineLanguage(const QStringList& arguments, const std::optional<QString>& stored,
                            const QString& lcAll, const QString& lcMessages, const QString& lang) {
    // sortWords is used directly, not parseCommandLine, so that the error for a faulty line can
    // still appear in the language it asked for. An invalid value is passed over here and the
    // stored language is tried next; refusing it is left to parseCommandLine.
    if (const std::optional<QString> given = sortWords(arguments).language; given && isLanguage(*given))
        return *given;
    if (stored && isLanguage(*stored))
        return *stored;
    // POSIX: the first of these that is set decides the messages' locale.
    const QString locale = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    // The code must be the whole locale or be followed by "_", "." or "@", so "de_AT.UTF-8"
    // matches and "den" does not. A variable that is set but names another language still ends the
    // search: with "fr_FR" in lcAll and "en_US" in lang the result is "de".
    for (const QString& code : {QStringLiteral("de"), QStringLiteral("en")}) {
        if (locale == code || locale.startsWith(code + u'_') || locale.startsWith(code + u'.') ||
            locale.startsWith(code + u'@'))
            return code;
    }
    return QStringLiteral("de");
}

// The order of the checks decides which of several mistakes is reported. Help comes first and is
// given even if the rest of the line is wrong; then come the language, the wait value and unknown
// options; then the version; and only then the command and the options that depend on it. A
// successful result carries one of help, version, completion or command.
std::variant<ParsedCommandLine, UsageError> parseCommandLine(const QStringList& arguments) {
    Words words = sortWords(arguments);
    ParsedCommandLine parsed;
    parsed.language = words.language;
    parsed.quiet = words.quiet;

    const bool helpWord = !words.positional.isEmpty() && words.positional.first() == QLatin1String("help");
    // Removing "help" leaves the topic in first place, so "help start" and "start --help" take the
    // same path. Further words after the topic are ignored.
    if (helpWord)
        words.positional.removeFirst();
    if (words.help || helpWord) {
        const QString topic = words.positional.value(0);
        if (!topic.isEmpty() && !commandWords().contains(topic))
            return UsageError{unknown(unknownCommand, topic, commandWords()), QString()};
        parsed.help = topic;
        return parsed;
    }

    if (words.languageWrong || (words.language && !isLanguage(*words.language)))
        return UsageError{{QStringLiteral("„--language“ erwartet de oder en."),
                           QStringLiteral("“--language” expects de or en.")},
                          QString()};
    // Only a known command becomes the topic of the option errors below; with a mistyped or absent
    // one it stays empty.
    const QString topic =
        commandWords().contains(words.positional.value(0)) ? words.positional.value(0) : QString();
    std::optional<int> waitSeconds;
    // The assignment inside the condition keeps the parsed number for later. What is tested is
    // whether there is a value, not whether it is zero, so "--wait 0" passes.
    if (words.waitWrong || (words.wait && !(waitSeconds = waitValue(*words.wait))))
        return UsageError{{QStringLiteral("„--wait“ erwartet eine Anzahl Sekunden (0 bis 86400)."),
                           QStringLiteral("“--wait” expects a number of seconds (0 to 86400).")},
                          topic};
    if (!words.unknownOption.isEmpty()) {
        QStringList known = globalOptions();
        // Several commands share options, and nearestWord needs each one just once. With "--json"
        // listed repeatedly, "--jsn" would tie between equal words and get no suggestion.
        for (const CommandShape& shape : commandTable())
            for (const QString& option : shape.options)
                if (!known.contains(option))
                    known << option;
        return UsageError{
            unknown({QStringLiteral("Unbekannte Option „%1“."), QStringLiteral("Unknown option “%1”.")},
                    words.unknownOption, known),
            topic};
    }
    if (!words.unexpectedValue.isEmpty())
        return UsageError{
            filled({QStringLiteral("„%1“ nimmt keinen Wert."), QStringLiteral("“%1” takes no value.")},
                   words.unexpectedValue),
            topic};
    // Placed before the test for a missing command so that "--version" works alone. A command
    // given beside it is neither read nor checked.
    if (words.version) {
        parsed.version = true;
        return parsed;
    }
    if (words.positional.isEmpty())
        return UsageError{{QStringLiteral("Kein Befehl angegeben."), QStringLiteral("No command given.")},
                          QString()};

    std::variant<ControlCommand, UsageError> read = readCommand(words.positional);
    if (auto* error = std::get_if<UsageError>(&read))
        return *error;
    ControlCommand command = std::get<ControlCommand>(read);
    const QString& name = words.positional.first();
    const auto onlyWith = [&](const QString& option, const QString& owner) {
        return UsageError{
            filled({QStringLiteral("„%1“ gilt nur für „%2“."), QStringLiteral("“%1” only goes with “%2”.")},
                   option, owner),
            name};
    };
    if (name == QLatin1String("completion")) {
        if (words.json || words.watch || words.interval || words.intervalWrong)
            return onlyWith(words.json ? QStringLiteral("--json") : QStringLiteral("--watch"),
                            words.json ? QStringLiteral("status") : QStringLiteral("monitor"));
        // The index is valid because readCommand has already refused `completion` without an
        // operand.
        parsed.completion = words.positional[1];
        return parsed;
    }
    using Kind = ControlCommand::Kind;
    // Decided by kind, which tells subcommands apart: "hqplayer list --json" is accepted,
    // "hqplayer select x --json" is not.
    const bool jsonHere = command.kind == Kind::status || command.kind == Kind::monitor ||
                          command.kind == Kind::hqplayerList || command.kind == Kind::addressShow;
    if (words.json && !jsonHere)
        return onlyWith(QStringLiteral("--json"),
                        QStringLiteral("status, monitor, hqplayer list, address show"));
    if (words.watch && command.kind != Kind::monitor)
        return onlyWith(QStringLiteral("--watch"), QStringLiteral("monitor"));
    // Tested before the value itself, so "monitor --interval abc" is told about the missing
    // --watch first.
    if ((words.interval || words.intervalWrong) && !(command.kind == Kind::monitor && words.watch))
        return onlyWith(QStringLiteral("--interval"), QStringLiteral("monitor --watch"));
    if (words.intervalWrong || (words.interval && !intervalValue(*words.interval)))
        return UsageError{
            filled({QStringLiteral("„--interval“ erwartet Sekunden zwischen 0.1 und 86400, nicht „%1“."),
                    QStringLiteral("“--interval” expects seconds between 0.1 and 86400, not “%1”.")},
                   echoed(words.interval.value_or(QString()))),
            name};
    const bool waits =
        command.kind == Kind::start || command.kind == Kind::stop || command.kind == Kind::restart;
    if ((words.wait || words.noWait) && !waits)
        return onlyWith(words.wait ? QStringLiteral("--wait") : QStringLiteral("--no-wait"),
                        QStringLiteral("start, stop, restart"));
    if (words.wait && words.noWait)
        return UsageError{{QStringLiteral("„--wait“ und „--no-wait“ schließen einander aus."),
                           QStringLiteral("“--wait” and “--no-wait” exclude each other.")},
                          name};
    if ((words.output || words.outputWrong) && command.kind != Kind::report)
        return onlyWith(QStringLiteral("-o"), QStringLiteral("report"));
    if (words.outputWrong)
        return expects(name, QStringLiteral("-o"),
                       {QStringLiteral("den Namen der Datei."), QStringLiteral("the name of the file.")});
    // `report` takes no operands, so the field that holds the operand of other commands is free to
    // carry the output file name.
    if (words.output)
        command.value = *words.output;
    command.json = words.json;
    command.watch = words.watch;
    // --no-wait is passed on as a wait of 0 seconds, the same as "--wait 0". An empty optional
    // means that neither option was given.
    command.waitSeconds = words.noWait ? std::optional<int>(0) : waitSeconds;
    // This second conversion cannot fail, since the same text passed the check above. Without the
    // option the command keeps the interval it was constructed with.
    if (words.interval)
        command.interval = intervalValue(*words.interval);
    parsed.command = command;
    return parsed;
}
