#include "CommandLine.h"

#include "Text.h"

#include <QHostAddress>

#include <utility>

namespace {

using Kind = ControlCommand::Kind;

const QString languageOption = QStringLiteral("--language");

// A text pair with the same placeholders in both members, filled alike.
TextPair filled(const TextPair& pattern, const QString& a, const QString& b = {}) {
    const auto fill = [&](const QString& text) { return b.isNull() ? text.arg(a) : text.arg(a, b); };
    return {fill(pattern.german), fill(pattern.english)};
}

UsageError expects(const QString& topic, const QString& words, const TextPair& what) {
    return {filled({QStringLiteral("„%1“ erwartet "), QStringLiteral("“%1” expects ")}, words) + what, topic};
}

std::optional<bool> switchValue(const QString& word) {
    if (word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("off"))
        return false;
    return std::nullopt;
}

bool isLanguage(const QString& code) {
    return code == QLatin1String("de") || code == QLatin1String("en");
}

const TextPair onOrOff{QStringLiteral("on oder off."), QStringLiteral("on or off.")};

struct Words {
    QStringList positional;
    std::optional<QString> language;
    bool languageWrong = false; // missing, or a later one not "de" or "en"
    bool help = false;
    bool json = false;
    bool watch = false;
    std::optional<QString> output;
    bool outputWrong = false; // missing its file
    QString unknownOption;
};

Words sortWords(const QStringList& arguments) {
    Words words;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (optionsEnded || !word.startsWith(u'-') || word == QLatin1String("-")) {
            words.positional << word;
        } else if (word == QLatin1String("--")) {
            optionsEnded = true;
        } else if (word == languageOption) {
            // The first one counts, as for the manager; every one must be valid.
            if (i + 1 >= arguments.size())
                words.languageWrong = true;
            else if (const QString& value = arguments[++i]; !words.language)
                words.language = value;
            else if (!isLanguage(value))
                words.languageWrong = true;
        } else if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            words.help = true;
        } else if (word == QLatin1String("--json")) {
            words.json = true;
        } else if (word == QLatin1String("--watch")) {
            words.watch = true;
        } else if (word == QLatin1String("-o") || word == QLatin1String("--output")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                words.outputWrong = true;
            else
                words.output = arguments[++i];
        } else if (words.unknownOption.isEmpty()) {
            words.unknownOption = word;
        }
    }
    return words;
}

std::variant<ControlCommand, UsageError> readCommand(const QStringList& words) {
    const QString& name = words.first();
    const QStringList operands = words.mid(1);
    ControlCommand command;
    const auto exactly = [&](qsizetype count) -> std::optional<UsageError> {
        if (operands.size() <= count)
            return std::nullopt;
        const QString extra = operands.mid(count).join(u' ');
        return UsageError{filled({QStringLiteral("Zu viele Argumente für „%1“: %2"),
                                  QStringLiteral("Too many arguments for “%1”: %2")},
                                 name, extra),
                          name};
    };

    if (name == QLatin1String("status") || name == QLatin1String("start") || name == QLatin1String("stop") ||
        name == QLatin1String("restart") || name == QLatin1String("monitor") ||
        name == QLatin1String("report")) {
        if (auto error = exactly(0))
            return *error;
        command.kind = name == QLatin1String("status")    ? Kind::status
                       : name == QLatin1String("start")   ? Kind::start
                       : name == QLatin1String("stop")    ? Kind::stop
                       : name == QLatin1String("restart") ? Kind::restart
                       : name == QLatin1String("report")  ? Kind::report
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
        const QString sub = operands.value(0);
        if (sub == QLatin1String("list") || sub == QLatin1String("discover")) {
            if (auto error = exactly(1))
                return *error;
            command.kind = sub == QLatin1String("list") ? Kind::hqplayerList : Kind::hqplayerDiscover;
            return command;
        }
        if (sub == QLatin1String("select")) {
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
            command.kind = Kind::hqplayerAdd;
            command.value = operands[1];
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
            if (!isDottedIPv4(operands[1]))
                return UsageError{
                    filled({QStringLiteral("„%1“ ist keine IPv4-Adresse wie 192.168.1.20."),
                            QStringLiteral("“%1” is not an IPv4 address such as 192.168.1.20.")},
                           operands[1]),
                    name};
            command.kind = Kind::addressSet;
            command.value = operands[1];
            return command;
        }
        return expects(
            name, name,
            {QStringLiteral("show, auto oder set IPV4."), QStringLiteral("show, auto or set IPV4.")});
    }

    return UsageError{
        filled({QStringLiteral("Unbekannter Befehl „%1“."), QStringLiteral("Unknown command “%1”.")}, name),
        QString()};
}

} // namespace

QStringList commandWords() {
    return {QStringLiteral("status"),  QStringLiteral("start"),     QStringLiteral("stop"),
            QStringLiteral("restart"), QStringLiteral("monitor"),   QStringLiteral("logs"),
            QStringLiteral("set"),     QStringLiteral("autostart"), QStringLiteral("hqplayer"),
            QStringLiteral("address"), QStringLiteral("report")};
}

bool isDottedIPv4(const QString& text) {
    QHostAddress address;
    // QHostAddress also reads shortened forms such as "10.1"; only the full dotted form is an address here.
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == text;
}

std::variant<ParsedCommandLine, UsageError> parseCommandLine(const QStringList& arguments) {
    Words words = sortWords(arguments);
    ParsedCommandLine parsed;
    parsed.language = words.language;

    const bool helpWord = !words.positional.isEmpty() && words.positional.first() == QLatin1String("help");
    if (helpWord)
        words.positional.removeFirst();
    if (words.help || helpWord) {
        const QString topic = words.positional.value(0);
        if (!topic.isEmpty() && !commandWords().contains(topic))
            return UsageError{
                filled({QStringLiteral("Unbekannter Befehl „%1“."), QStringLiteral("Unknown command “%1”.")},
                       topic),
                QString()};
        parsed.help = topic;
        return parsed;
    }

    if (words.languageWrong || (words.language && !isLanguage(*words.language)))
        return UsageError{{QStringLiteral("„--language“ erwartet de oder en."),
                           QStringLiteral("“--language” expects de or en.")},
                          QString()};
    if (!words.unknownOption.isEmpty())
        return UsageError{
            filled({QStringLiteral("Unbekannte Option „%1“."), QStringLiteral("Unknown option “%1”.")},
                   words.unknownOption),
            commandWords().contains(words.positional.value(0)) ? words.positional.value(0) : QString()};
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
    if (words.json && command.kind != ControlCommand::Kind::status)
        return onlyWith(QStringLiteral("--json"), QStringLiteral("status"));
    if (words.watch && command.kind != ControlCommand::Kind::monitor)
        return onlyWith(QStringLiteral("--watch"), QStringLiteral("monitor"));
    if ((words.output || words.outputWrong) && command.kind != ControlCommand::Kind::report)
        return onlyWith(QStringLiteral("-o"), QStringLiteral("report"));
    if (words.outputWrong)
        return expects(name, QStringLiteral("-o"),
                       {QStringLiteral("den Namen der Datei."), QStringLiteral("the name of the file.")});
    if (words.output)
        command.value = *words.output;
    command.json = words.json;
    command.watch = words.watch;
    parsed.command = command;
    return parsed;
}
