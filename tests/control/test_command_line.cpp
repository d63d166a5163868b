// kelvanectl's pure parts: reading its arguments, its words for people and scripts, its completions and man
// page, and the reader of the JSON contract the documentation page writes.
#include "CommandLine.h"
#include "Completion.h"
#include "ErrorText.h"
#include "HelpTexts.h"
#include "HostName.h"
#include "JsonContract.h"
#include "LocaleText.h"
#include "ManPage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty text when the line was accepted, so comparing the result with an expected
// message also fails if no error came at all.
QString usage(const std::variant<ParsedCommandLine, UsageError>& parsed, const QString& language = "en") {
    const auto* error = std::get_if<UsageError>(&parsed);
    return error ? error->message.in(language) : QString();
}

// A contract of one section, named by its heading, with one row per field. `items[].id` describes
// a field of each object in the array, and "or null" makes null a permitted value. The checker
// rows below each break one of these lines, so a change here shifts their expected violations.
const QString contractFixture = QStringLiteral(R"(# page
## thing --json
| Field | Type | Meaning |
|---|---|---|
| `schemaVersion` | integer | 1 |
| `colour` | one of `red`, `green` or null | a colour |
| `items` | array of object | things |
| `items[].id` | integer | an id |
| `items[].tags` | array of string | its tags |
| `when` | string or null | a time |
)");

} // namespace

// Most slots call functions that take everything they need as arguments, so the user's settings
// and locale do not affect them. manPage() and completions() also start real programs, man and
// bash, on files in temporary folders.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // A row writes an option that was not given as an empty language or as -1 for the interval,
    // since a test column cannot be left out.
    void optionForms_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("json");
        QTest::addColumn<qint64>("intervalMs");
        QTest::newRow("value apart") << QStringList{"--language", "en", "status"} << "en" << false
                                     << qint64(-1);
        QTest::newRow("value joined")
            << QStringList{"--language=en", "status", "--json"} << "en" << true << qint64(-1);
        // Seconds on the command line become milliseconds in the result: 0.5 gives 500.
        QTest::newRow("interval joined")
            << QStringList{"monitor", "--watch", "--interval=0.5"} << "" << false << qint64(500);
        QTest::newRow("interval apart, json")
            << QStringList{"monitor", "--watch", "--interval", "2", "--json"} << "" << true << qint64(2000);
        QTest::newRow("list json") << QStringList{"hqplayer", "list", "--json"} << "" << true << qint64(-1);
        QTest::newRow("address json") << QStringList{"address", "show", "--json"} << "" << true << qint64(-1);
    }
    void optionForms() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, language);
        QFETCH(bool, json);
        QFETCH(qint64, intervalMs);
        const auto parsed = parseCommandLine(arguments);
        // Checked before std::get, which would throw on the other alternative; the failure then
        // shows the usage message instead of an exception.
        QVERIFY2(std::holds_alternative<ParsedCommandLine>(parsed), qPrintable(usage(parsed)));
        const ParsedCommandLine& line = std::get<ParsedCommandLine>(parsed);
        // Folds a missing language into an empty text, to match how the rows write it.
        QCOMPARE(line.language.value_or(QString()), language);
        // The command is absent for some accepted lines, so it must be known to exist before it is
        // dereferenced.
        QVERIFY(line.command);
        QCOMPARE(line.command->json, json);
        QCOMPARE(line.command->interval ? qint64(line.command->interval->count()) : qint64(-1), intervalMs);
    }

    // Refused before anything is touched, with a message that names the mistake.
    void furnitureUsageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // “start” is one letter away from “stat” and “status” two, yet “status” is expected. A
        // suggestion chosen by edit distance alone would fail this row.
        QTest::newRow("typo of a command")
            << QStringList{"stat"} << "Unknown command “stat”. Did you mean “status”?";
        QTest::newRow("typo of a sub-word-less command")
            << QStringList{"restrat"} << "Unknown command “restrat”. Did you mean “restart”?";
        // With no similar command the question is left out altogether, rather than naming a
        // far-fetched one.
        QTest::newRow("nothing near") << QStringList{"frobnicate"} << "Unknown command “frobnicate”.";
        QTest::newRow("typo of an option")
            << QStringList{"status", "--jsn"} << "Unknown option “--jsn”. Did you mean “--json”?";
        // An empty argument still counts as an operand and is quoted as such, so a script that
        // passes an empty variable gets an error instead of silence.
        QTest::newRow("empty trailing operand")
            << QStringList{"status", ""} << "Too many arguments for “status”: “”";
        QTest::newRow("value for a switch")
            << QStringList{"status", "--json=yes"} << "“--json” takes no value.";
        QTest::newRow("interval without watch")
            << QStringList{"monitor", "--interval", "2"} << "“--interval” only goes with “monitor --watch”.";
        QTest::newRow("interval too short")
            << QStringList{"monitor", "--watch", "--interval", "0.01"}
            << "“--interval” expects seconds between 0.1 and 86400, not “0.01”.";
        QTest::newRow("interval not a number")
            << QStringList{"monitor", "--watch", "--interval=soon"}
            << "“--interval” expects seconds between 0.1 and 86400, not “soon”.";
        // An option at the end of the line without its value is treated like an empty value and
        // gets the same message as a bad number.
        QTest::newRow("interval missing") << QStringList{"monitor", "--watch", "--interval"}
                                          << "“--interval” expects seconds between 0.1 and 86400, not “”.";
        QTest::newRow("json on a changing command")
            << QStringList{"hqplayer", "discover", "--json"}
            << "“--json” only goes with “status, monitor, hqplayer list, address show”.";
        // Each control character is replaced by U+FFFD and the rest is kept: ESC and BEL give two
        // marks around “]0;owned”. An echoed argument therefore cannot change the title or colours
        // of the terminal.
        QTest::newRow("escape sequence echoed clean")
            << QStringList{"\x1b]0;owned\x07"} << QString("Unknown command “\uFFFD]0;owned\uFFFD”.");
        // Quoted arguments are cut after 60 characters, and the ellipsis shows that something is
        // missing.
        QTest::newRow("long argument cut")
            << QStringList{QString(5000, 'x')} << "Unknown command “" + QString(60, 'x') + "…”.";
        // The extra arguments are joined first and cut afterwards. Thirty times “x” with 29 blanks
        // between them is 59 characters, the next blank makes 60, and then comes the ellipsis.
        // Cutting each argument by itself would leave all 20000 in the message.
        QTest::newRow("many extra arguments cut as one")
            << (QStringList{"stop"} + QStringList(20000, "x"))
            << "Too many arguments for “stop”: “" + QStringList(30, "x").join(' ') + " …”";
        // Only the name of the option is quoted; the part from the equals sign on is dropped.
        QTest::newRow("unknown option with a value, echoed clean")
            << QStringList{"status", "--\x1b[31m=1"} << QString("Unknown option “--\uFFFD[31m”.");
        QTest::newRow("host with a newline")
            << QStringList{"hqplayer", "add", "studio\nlocal"}
            << QString("“studio\uFFFDlocal” is neither a hostname nor an IP address.");
        // A lone dash is read as an operand and not as an option, so it is the host rule that
        // refuses it.
        QTest::newRow("host a dash") << QStringList{"hqplayer", "add", "-"}
                                     << "“-” is neither a hostname nor an IP address.";
        QTest::newRow("completion for fish")
            << QStringList{"completion", "fish"} << "“completion” expects bash or zsh.";
    }
    void furnitureUsageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QCOMPARE(usage(parseCommandLine(arguments)), message);
    }

    // General help is an optional that holds an empty text, which is different from no help at
    // all; a topic would stand in its place.
    void versionAndCompletion() {
        auto parsed = parseCommandLine({"--version"});
        QVERIFY(std::get<ParsedCommandLine>(parsed).version);
        parsed = parseCommandLine({"completion", "zsh"});
        QCOMPARE(std::get<ParsedCommandLine>(parsed).completion, std::optional<QString>("zsh"));
        // Help still wins.
        QCOMPARE(std::get<ParsedCommandLine>(parseCommandLine({"--version", "--help"})).help,
                 std::optional<QString>(""));
    }

    // The table the completions and the help are made from is what the parser accepts.
    void commandTableMatchesTheParser() {
        for (const CommandShape& shape : commandTable()) {
            // The empty word asks for the general help. A command whose help equals that text has
            // none of its own, so a new table entry without help fails here.
            QVERIFY2(helpText(shape.word, "en") != helpText("", "en"), qPrintable(shape.word));
            if (shape.operands.isEmpty()) {
                QVERIFY2(std::holds_alternative<ParsedCommandLine>(parseCommandLine({shape.word})),
                         qPrintable(shape.word));
                continue;
            }
            // The outer list holds one entry per operand position, and each entry lists the words
            // allowed there. Every first word is tried, but from the second position only the
            // first choice.
            for (const QString& first : shape.operands[0]) {
                QStringList line{shape.word, first};
                // Where the table has no second position, some words still need a free text after
                // them, such as an id or a host. The table cannot list such values, so plausible
                // ones are filled in here. A new word of this kind needs its own branch.
                if (shape.operands.size() > 1)
                    line << shape.operands[1].value(0);
                else if (first == "select")
                    line << "hq-1";
                else if (first == "add")
                    line << "studio.local";
                else if (first == "set" && shape.word == "address")
                    line << "192.168.1.20";
                // The failure message prints the assembled line together with the parser's
                // complaint, because a loop over a table has no row name to show.
                const auto parsed = parseCommandLine(line);
                QVERIFY2(std::holds_alternative<ParsedCommandLine>(parsed),
                         qPrintable(line.join(' ') + ": " + usage(parsed)));
            }
            for (const QString& option : shape.options) {
                QStringList line{shape.word};
                if (!shape.operands.isEmpty())
                    line << shape.operands[0].value(0);
                line << option;
                if (option == "--interval")
                    line << "1"
                         << "--watch";
                const auto parsed = parseCommandLine(line);
                QVERIFY2(std::holds_alternative<ParsedCommandLine>(parsed),
                         qPrintable(line.join(' ') + ": " + usage(parsed)));
            }
        }
    }

    void hostRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("host");
        QTest::newRow("name") << "studio.local" << true;
        QTest::newRow("single label") << "studio" << true;
        // One dot at the end is the ordinary way to write a fully qualified name. An empty label
        // inside the name is still refused, as “studio..local” shows.
        QTest::newRow("final dot") << "studio.local." << true;
        QTest::newRow("hyphen inside") << "hq-player-2.lan" << true;
        QTest::newRow("IPv4") << "192.168.1.20" << true;
        QTest::newRow("IPv6") << "fe80::1" << true;
        // IPv6 addresses are accepted only without a zone, although the same address without
        // “%en0” passes.
        QTest::newRow("IPv6 with scope") << "fe80::1%en0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dash") << "-" << false;
        QTest::newRow("leading hyphen") << "-studio" << false;
        QTest::newRow("space") << "my studio" << false;
        // The newline is at the very end because a regular expression ending in `$` also matches
        // before a final newline and would let this text through.
        QTest::newRow("newline") << "studio\n" << false;
        QTest::newRow("escape") << "\x1b[2J" << false;
        QTest::newRow("URL") << "http://studio" << false;
        QTest::newRow("port") << "studio:4321" << false;
        QTest::newRow("empty label") << "studio..local" << false;
        // The digits and dots would make a valid host name, so text that looks like an IPv4
        // address must be judged as one. The same holds for “10.1”, which some system functions
        // expand to a full address.
        QTest::newRow("address out of range") << "300.1.1.1" << false;
        QTest::newRow("short address") << "10.1" << false;
        // A DNS label may have at most 63 characters; this row and the next stand on either side
        // of the limit.
        QTest::newRow("label of 64") << QString(64, 'a') + ".local" << false;
        QTest::newRow("label of 63") << QString(63, 'a') + ".local" << true;
        // Four labels of 63 characters with their dots make 256, and “local” brings it to 261.
        // Each label is within its limit, so only the limit on the whole name, 253 characters, can
        // refuse it.
        QTest::newRow("too long") << (QString(63, 'a') + '.').repeated(4) + "local" << false;
        QTest::newRow("umlaut") << "büro.local" << false;
    }
    void hostRule() {
        QFETCH(QString, text);
        QFETCH(bool, host);
        QCOMPARE(isHostNameOrAddress(text), host);
    }

    void argumentsMustBeUtf8() {
        const auto good = decodeArguments({"status", QString("Büro").toUtf8()});
        QCOMPARE(std::get<QStringList>(good), QStringList({"status", "Büro"}));
        // FC is ü in Latin-1 but is never a valid byte in UTF-8.
        const auto latin1 = decodeArguments({"hqplayer", "add", "B\xfcro"});
        const auto* error = std::get_if<UsageError>(&latin1);
        QVERIFY(error);
        // Arguments are counted from 1 without the program name, so the third entry of the list is
        // argument 3. The faulty byte is shown as U+FFFD and the readable rest is kept.
        QCOMPARE(error->message.in("en"), QString("Argument 3 is not valid UTF-8: “B\uFFFDro”"));
        // An encoded surrogate is not UTF-8 either.
        QVERIFY(std::holds_alternative<UsageError>(decodeArguments({"\xed\xa0\x80"})));
    }

    // The rows fix an order of precedence: the argument, then the stored choice, then LC_ALL,
    // LC_MESSAGES and LANG. German is the result when none of them decides, and also when the
    // locale names a language other than the two.
    void languageRule_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("language");
        QTest::newRow("nothing") << QStringList{} << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "de";
        QTest::newRow("LANG English") << QStringList{} << ""
                                      << ""
                                      << ""
                                      << "en_US.UTF-8"
                                      << "en";
        QTest::newRow("LANG German") << QStringList{} << ""
                                     << ""
                                     << ""
                                     << "de_AT.UTF-8"
                                     << "de";
        QTest::newRow("LANG French") << QStringList{} << ""
                                     << ""
                                     << ""
                                     << "fr_FR.UTF-8"
                                     << "de";
        QTest::newRow("LANG C") << QStringList{} << ""
                                << ""
                                << ""
                                << "C"
                                << "de";
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{} << ""
                                               << ""
                                               << "en_GB"
                                               << "de_DE"
                                               << "en";
        // LC_ALL says German while both others say English, so the first locale variable that is
        // set decides alone.
        QTest::newRow("LC_ALL over both") << QStringList{} << ""
                                          << "de_CH.UTF-8"
                                          << "en_GB"
                                          << "en_US"
                                          << "de";
        // The language part of a locale must be exactly “en”; testing only the first two letters
        // would take “eng” for English.
        QTest::newRow("English-like prefix is not English") << QStringList{} << ""
                                                            << ""
                                                            << ""
                                                            << "eng"
                                                            << "de";
        QTest::newRow("stored over locale") << QStringList{} << "de"
                                            << "en_US.UTF-8"
                                            << ""
                                            << ""
                                            << "de";
        QTest::newRow("argument over stored") << QStringList{"--language=en"} << "de"
                                              << ""
                                              << ""
                                              << ""
                                              << "en";
        // A language that is not offered is passed over here without an error, and the search goes
        // on to LANG. The choice is needed to word the error message itself, so it has to give a
        // result even for a faulty line.
        QTest::newRow("invalid argument") << QStringList{"--language", "fr"} << ""
                                          << ""
                                          << ""
                                          << "en_US"
                                          << "en";
    }
    void languageRule() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stored);
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(QString, language);
        // The stored choice distinguishes absent from empty, so an empty column is turned into
        // nullopt. The locale variables are passed as they are, with empty meaning unset.
        QCOMPARE(commandLineLanguage(arguments,
                                     stored.isEmpty() ? std::nullopt : std::optional<QString>(stored), lcAll,
                                     lcMessages, lang),
                 language);
    }

    void asciiInPlaceOfSigns() {
        // A replacement may be longer than its sign: ä becomes “ae” and the ellipsis three dots.
        // Text aligned in columns must therefore be measured after the conversion.
        QCOMPARE(asciiText(QStringLiteral("● Läuft · Offen: 3 – ○ „x“ …")),
                 QString("* Laeuft | Offen: 3 - o \"x\" ..."));
        // The note takes two UTF-16 units but gives a single question mark, so replacement goes by
        // character and not by unit.
        QCOMPARE(asciiText(QStringLiteral("Studio 🎵")), QString("Studio ?"));
    }

    void errorsInOneLanguage_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hint");
        // Qt's own wording is recognised and replaced by a text in the wanted language, with the
        // address that the test passes in.
        QTest::newRow("refused, German")
            << "Connection refused"
            << "de"
            << "refused"
            << "Verbindung abgelehnt: Unter 127.0.0.1:43822 antwortet kein Bridge Server." << true;
        // Only the part after the middle dot is explained; the prefix stays in front as it was, in
        // its own language.
        QTest::newRow("refused behind the window's prefix")
            << "Status konnte nicht aktualisiert werden · Connection refused"
            << "de"
            << "refused"
            << "Status konnte nicht aktualisiert werden · Verbindung abgelehnt: Unter 127.0.0.1:43822 "
               "antwortet "
               "kein Bridge Server."
            << true;
        QTest::newRow("Qt's time-out")
            << "Socket operation timed out"
            << "en"
            << "timedOut"
            << "Timed out: the Bridge Server at 127.0.0.1:43822 did not answer in time." << true;
        // The description names the host without a port, while the explanation uses the full
        // address given by the caller.
        QTest::newRow("host not found") << "Host 127.0.0.1 not found"
                                        << "en"
                                        << "unreachable"
                                        << "127.0.0.1:43822 cannot be reached." << true;
        QTest::newRow("dropped") << "Remote host closed connection"
                                 << "en"
                                 << "dropped"
                                 << "The Bridge Server at 127.0.0.1:43822 ended the connection." << true;
        // Messages that carry both languages are written German first, with “ / ” between them,
        // and the wanted half is picked.
        QTest::newRow("our time-out, English")
            << "Zeitüberschreitung: Der Bridge Server hat nicht rechtzeitig geantwortet. / Timed out: the "
               "Bridge "
               "Server did not answer in time."
            << "en"
            << "timedOut"
            << "Timed out: the Bridge Server did not answer in time." << true;
        QTest::newRow("not trusted, German")
            << "Das Zertifikat des Bridge Servers ist nicht vertrauenswürdig. / The Bridge Server's "
               "certificate is "
               "not trusted."
            << "de"
            << "untrusted"
            << "Das Zertifikat des Bridge Servers ist nicht vertrauenswürdig." << true;
        QTest::newRow("invalid response, English") << "Ungültige Bridge-Antwort / Invalid Bridge response"
                                                   << "en"
                                                   << "invalidResponse"
                                                   << "Invalid Bridge response" << false;
        // The path follows the English half but belongs to both, so it is put after the German
        // text too. Its slashes have no blanks around them and do not count as separators.
        QTest::newRow("missing file keeps its path") << "Datei fehlt / File missing: /tmp/a b/bridge-ca.cer"
                                                     << "de"
                                                     << "missingFile"
                                                     << "Datei fehlt: /tmp/a b/bridge-ca.cer" << true;
        // An HTTP error carries text from the server. The same “ / ” inside it is not a boundary
        // between languages, so nothing is cut off, even for English.
        QTest::newRow("server's text with a slash stays whole")
            << "HTTP 500 · Speicher voll / disk full"
            << "en"
            << "http"
            << "HTTP 500 · Speicher voll / disk full" << false;
        // Unrecognised text passes through unchanged as kind “other”, without a hint, so the
        // original cause is still visible.
        QTest::newRow("a tool's own text") << "Kickstart failed: 5: Input/output error"
                                           << "en"
                                           << "other"
                                           << "Kickstart failed: 5: Input/output error" << false;
        QTest::newRow("not installed") << "The Bridge is not installed for this user."
                                       << "en"
                                       << "notInstalled"
                                       << "The Bridge is not installed for this user." << true;
    }
    void errorsInOneLanguage() {
        QFETCH(QString, description);
        QFETCH(QString, language);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, hint);
        const ExplainedError error = explainError(description, language, "127.0.0.1:43822");
        QCOMPARE(error.kind, kind);
        QCOMPARE(error.text, text);
        // The rows fix only whether there is a hint, not its wording.
        QCOMPARE(error.hint.has_value(), hint);
        // A kind returned by explainError() must also be in the published list, so a new kind has
        // to be added in both places.
        QVERIFY(errorKinds().contains(error.kind));
        const QString message = failureMessage(error, language);
        QVERIFY(message.startsWith("kelvanectl: " + text + "\n"));
        if (hint)
            QVERIFY(message.contains(language == "en" ? "\nHint: " : "\nHinweis: "));
    }

    void contractChecker_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("violations");
        // The id is 2^53 + 1, which a double cannot hold exactly. It must still count as an
        // integer, so the row also covers large ids.
        QTest::newRow("kept")
            << QByteArray(
                   R"({"schemaVersion":1,"colour":"red","items":[{"id":9007199254740993,"tags":["a"]}],"when":null})")
            << QStringList{};
        QTest::newRow("missing") << QByteArray(R"({"schemaVersion":1,"colour":null,"items":[]})")
                                 << QStringList{"when: missing"};
        QTest::newRow("undocumented")
            << QByteArray(R"({"schemaVersion":1,"colour":null,"items":[],"when":null,"extra":1})")
            << QStringList{"extra: not documented"};
        // `colour` is null as well but brings no violation, because its row says “or null”.
        QTest::newRow("null where not allowed")
            << QByteArray(R"({"schemaVersion":null,"colour":null,"items":[],"when":null})")
            << QStringList{"schemaVersion: null"};
        QTest::newRow("fraction for an integer")
            << QByteArray(R"({"schemaVersion":1.5,"colour":null,"items":[],"when":null})")
            << QStringList{"schemaVersion: number where integer is documented"};
        // The message lists only the documented words; null is allowed too but is not named.
        QTest::newRow("word outside the list")
            << QByteArray(R"({"schemaVersion":1,"colour":"blue","items":[],"when":null})")
            << QStringList{"colour: “blue” is not one of red, green"};
        // Both faults are reported, so checking goes on after the first. An object in an array is
        // named by its field without an index, while a faulty plain element carries its index, as
        // in `tags[0]`.
        QTest::newRow("inside an array")
            << QByteArray(R"({"schemaVersion":1,"colour":null,"items":[{"id":"x","tags":[1]}],"when":null})")
            << QStringList{"items[].id: string where integer is documented",
                           "items[].tags[0]: number where string is documented"};
    }
    void contractChecker() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, violations);
        const QList<ContractSection> contract = readJsonContract(contractFixture);
        // Checked before contract[0] is used, since indexing an empty list is not allowed.
        QCOMPARE(contract.size(), 1);
        QCOMPARE(contract[0].command, QString("thing --json"));
        // Whole lists are compared, so the order of the violations matters as well as their text.
        QCOMPARE(contractViolations(contract[0], QJsonDocument::fromJson(json).object()), violations);
    }

    void contractRowsMustBeReadable() {
        // The rows before it are the ones accepted above, so the unknown type “float” alone causes
        // the failure. One unreadable row empties the whole result, so a typing error cannot
        // quietly drop a field from the contract.
        QVERIFY(readJsonContract(contractFixture + "| `bad` | float | a typo |\n").isEmpty());
    }

    // The man page carries every command's help, both languages, and every documented field; man reads it.
    void manPage() {
        const QList<ContractSection> contract = readJsonContract(contractFixture);
        for (const QString language : {"de", "en"}) {
            // The slot has the same name as the function under test and hides it inside the class,
            // hence the leading `::`.
            const QString page = ::manPage(language, contract, "1.2.3");
            QVERIFY(page.startsWith(".TH KELVANECTL 1 "));
            // A plain hyphen in man page source may be shown as a typographic one, which breaks
            // copied options; the source must therefore contain `\-` for each hyphen of the usage
            // line.
            for (const HelpTopic& topic : helpTopics())
                QVERIFY2(page.contains(".B " + QString(topic.usage).replace("-", "\\-")),
                         qPrintable(topic.word));
            QVERIFY(page.contains(".B items[].tags\n(array of string)"));
            QVERIFY(page.contains(language == "en" ? ".SH EXIT STATUS" : ".SH EXIT-STATUS"));
        }
        // Placed after the checks on the source text, so those run even where the program is not
        // installed.
        if (QStandardPaths::findExecutable("man").isEmpty())
            QSKIP("man is not installed here");
        QTemporaryDir folder;
        QFile file(folder.filePath("kelvanectl.1"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(::manPage("en", contract, "1.2.3").toUtf8());
        // Closing writes out the buffered text; without it man could read an incomplete file.
        file.close();
        QProcess man;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A fixed width makes line breaks independent of the terminal, and the UTF-8 locale keeps
        // signs beyond ASCII in the output, which is decoded as UTF-8 below.
        environment.insert("MANWIDTH", "80");
        environment.insert("LANG", "C.UTF-8");
        man.setProcessEnvironment(environment);
        man.start("man", {"-l", file.fileName()});
        QVERIFY(man.waitForFinished(60000));
        const QString shown = QString::fromUtf8(man.readAllStandardOutput());
        QVERIFY2(man.exitCode() == 0, qPrintable(QString::fromUtf8(man.readAllStandardError())));
        QVERIFY2(shown.contains("completion bash|zsh"), qPrintable(shown));
        // A backslash still visible after formatting means that the hyphen was escaped twice.
        QVERIFY2(!shown.contains("\\-"), qPrintable(shown));
    }

    // Both scripts name every command and option; bash reads its script and completes from it.
    void completions() {
        for (const QString shell : {"bash", "zsh"}) {
            const QString script = completionScript(shell);
            for (const CommandShape& shape : commandTable()) {
                QVERIFY2(script.contains(shape.word), qPrintable(shell + " " + shape.word));
                // The words of one operand position must stand in the script next to each other,
                // in table order and separated by blanks. Both shells' scripts have to keep that
                // form.
                for (const QStringList& words : shape.operands)
                    QVERIFY2(script.contains(words.join(' ')), qPrintable(shell + " " + words.join(' ')));
            }
        }
        QTemporaryDir folder;
        QFile file(folder.filePath("kelvanectl.bash"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(completionScript("bash").toUtf8());
        file.close();
        // Imitates what bash does on the Tab key: loads the script, sets the words and the index
        // of the last one, calls the completion function and prints its answers, one per line. The
        // line is inserted unquoted, so bash splits it into words, and a trailing `''` stands for
        // a new word not yet begun. Blank output, as printf gives without any answer, becomes an
        // empty list.
        const auto complete = [&](const QString& line) {
            QProcess bash;
            const QString script =
                QString("source '%1'; COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                        "_kelvanectl; printf '%s\\n' \"${COMPREPLY[@]}\"")
                    .arg(file.fileName(), line);
            // Without the user's startup files, settings or completions of the machine cannot
            // change the result.
            bash.start("/bin/bash", {"--norc", "--noprofile", "-c", script});
            bash.waitForFinished(60000);
            return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        };
        QCOMPARE(complete("kelvanectl st"), QStringList({"status", "start", "stop"}));
        QCOMPARE(complete("kelvanectl set roon ''"), QStringList({"on", "off"}));
        // After `--language` the values of the option are offered and not the commands.
        QCOMPARE(complete("kelvanectl --language e"), QStringList({"en"}));
        // The option and its value are skipped when the command is looked for; otherwise “en”
        // would be taken as the command and `logs` as its operand.
        QCOMPARE(complete("kelvanectl --language en logs r"), QStringList({"ranking", "roon", "raw"}));
        QCOMPARE(complete("kelvanectl monitor --w"), QStringList({"--watch"}));
    }
};

// No display is needed: the test uses only core classes and child processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
