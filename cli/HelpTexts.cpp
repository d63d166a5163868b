/*
 * Holds the command line's help in German and English and assembles it into finished text.
 * helpTopics is the central table: programHelp lists its usages and summaries, and helpText picks
 * one entry and shows its details. The program's page puts the introduction, options, JSON and
 * exit status blocks around that list, and its spacing relies on which blocks begin or end with a
 * line break. After a usage error, usageText prints the message and lets helpHint point to the
 * matching help. The texts are constant; the language is chosen in each call.
 */
#include "HelpTexts.h"

#include "CommandLine.h"

const QList<HelpTopic>& helpTopics() {
    // Summaries stay on one line, since programHelp indents only their first line. Details carry
    // their own line breaks and are printed as they stand, so they are wrapped by hand; their last
    // line has no break because helpText adds it. Usages are the same in both languages, so the
    // German details also speak of SECONDS, ID, HOST and IPV4.
    static const QList<HelpTopic> all{
        {QStringLiteral("status"),
         QStringLiteral("status [--json]"),
         {QStringLiteral("Die Statuszeilen des Fensters"), QStringLiteral("The status lines of the window")},
         {QStringLiteral(
              "Zeigt die Statuszeilen des Manager-Fensters: Bridge Server mit Adresse und letztem\n"
              "Kontakt, HQPlayer, Roon, Bridge-Server IPv4, Gerätesuche und Connection Inspector.\n"
              "Mit --json kommt ein JSON-Objekt mit dem gelesenen Zustand (Erreichbarkeit,\n"
              "Agent-Status, die Einträge des Manager-Blocks, Adressen) und denselben Zeilen.\n"
              "Ein nicht erreichbarer Bridge Server ist ein Status, kein Fehler."),
          QStringLiteral(
              "Shows the status lines of the manager window: Bridge Server with its address and last\n"
              "contact, HQPlayer, Roon, Bridge Server IPv4, discovery and the Connection Inspector.\n"
              "With --json one JSON object holds the state read (reachability, agent state, the\n"
              "records of the manager block, addresses) and the same lines.\n"
              "A Bridge Server that cannot be reached is a status, not a failure.")}},
        {QStringLiteral("is-running"),
         QStringLiteral("is-running"),
         {QStringLiteral("Ob der Bridge Server läuft, als Exit-Status"),
          QStringLiteral("Whether the Bridge Server runs, as the exit status")},
         {QStringLiteral("Fragt den Bridge Server einmal an. Exit-Status: 0 er antwortet, 3 er läuft nicht,\n"
                         "4 die Bridge ist für diesen Benutzer nicht installiert. Mit -q ohne Ausgabe."),
          QStringLiteral("Asks the Bridge Server once. Exit status: 0 it answers, 3 it is not running,\n"
                         "4 the Bridge is not installed for this user. With -q nothing is printed.")}},
        {QStringLiteral("start"),
         QStringLiteral("start [--wait SECONDS|--no-wait]"),
         {QStringLiteral("Bridge Server starten"), QStringLiteral("Start Bridge Server")},
         {QStringLiteral("Startet den Bridge Server über launchd, wie „Bridge Server starten“ im Fenster.\n"
                         "Läuft er schon, bleibt er unverändert. Danach wird gewartet, bis er antwortet\n"
                         "(--wait, Vorgabe 15 Sekunden; --no-wait wartet nicht); antwortet er nicht, ist\n"
                         "der Exit-Status 1 mit dem Grund."),
          QStringLiteral("Starts the Bridge Server through launchd, as “Start Bridge Server” in the window.\n"
                         "A running server is left as it is. Then it waits until the server answers\n"
                         "(--wait, 15 seconds by default; --no-wait does not wait); when it does not\n"
                         "answer, the exit status is 1 with the reason.")}},
        {QStringLiteral("stop"),
         QStringLiteral("stop [--wait SECONDS|--no-wait]"),
         {QStringLiteral("Bridge Server beenden"), QStringLiteral("Stop Bridge Server")},
         {QStringLiteral("Bittet den Bridge Server, sich zu beenden, und entlädt den Agenten, wenn er nicht\n"
                         "reagiert, wie „Bridge Server beenden“ im Fenster. Danach wird gewartet, bis er\n"
                         "nicht mehr antwortet (--wait, Vorgabe 15 Sekunden; --no-wait wartet nicht);\n"
                         "antwortet er noch, ist der Exit-Status 1 mit dem Grund."),
          QStringLiteral("Asks the Bridge Server to stop and unloads its agent when it does not, as “Stop\n"
                         "Bridge Server” in the window. Then it waits until the server no longer answers\n"
                         "(--wait, 15 seconds by default; --no-wait does not wait); when it still\n"
                         "answers, the exit status is 1 with the reason.")}},
        {QStringLiteral("restart"),
         QStringLiteral("restart [--wait SECONDS|--no-wait]"),
         {QStringLiteral("Bridge Server beenden und wieder starten"),
          QStringLiteral("Stop and start Bridge Server again")},
         {QStringLiteral(
              "Beendet den Bridge Server wie „stop“ und startet ihn dann wie „start“. Scheitert das\n"
              "Beenden, wird nicht gestartet."),
          QStringLiteral(
              "Stops the Bridge Server as “stop” does, then starts it as “start” does. When the stop\n"
              "fails, nothing is started.")}},
        {QStringLiteral("monitor"),
         QStringLiteral("monitor [--watch [--interval SECONDS]] [--json]"),
         {QStringLiteral("Bericht des Connection Monitors"),
          QStringLiteral("The Connection Monitor's report")},
         {QStringLiteral("Gibt Messzeitpunkt, Zusammenfassung und Bericht des Connection Monitors aus.\n"
                         "Mit --watch wird er jede Sekunde (--interval SECONDS: so oft) gelesen und neu\n"
                         "gezeichnet, sobald er sich ändert; Strg+C beendet das. Außerhalb eines Terminals\n"
                         "folgt jeder neue Bericht dem letzten. Mit --json kommt der Bericht als JSON,\n"
                         "mit --watch ein Objekt je Zeile und Änderung."),
          QStringLiteral("Prints the Connection Monitor's measurement time, summary and report.\n"
                         "With --watch it is read every second (--interval SECONDS: that often) and drawn\n"
                         "again whenever it changes; Ctrl+C ends it. Outside a terminal each new report\n"
                         "follows the last. With --json the report comes as JSON, with --watch one object\n"
                         "per line and change.")}},
        {QStringLiteral("logs"),
         QStringLiteral("logs diagnostic|ranking|roon|raw"),
         {QStringLiteral("Ein Log oder die Rohdaten ausgeben"),
          QStringLiteral("Print a log or the raw data")},
         {QStringLiteral(
              "Gibt ein Dokument des Bridge Servers unverändert aus: diagnostic das Transaktions-Log,\n"
              "ranking das Ranking-Engine-Log, roon das Bridge-Player-Log, raw die aktuellen\n"
              "Rohdaten."),
          QStringLiteral(
              "Prints a document of the Bridge Server as it is: diagnostic the transaction log,\n"
              "ranking the Ranking Engine log, roon the Bridge Player log, raw the current raw data.")}},
        {QStringLiteral("set"),
         QStringLiteral("set diagnostic|ranking|roon|roon-log|inspector|inspector-log on|off"),
         {QStringLiteral("Eine Einstellung des Bridge Servers schalten"),
          QStringLiteral("Switch a setting of the Bridge Server")},
         {QStringLiteral(
              "Schaltet wie die Kästchen des Fensters: diagnostic das Transaktions-Log, ranking das\n"
              "Ranking-Engine-Log, roon Roon, roon-log das Bridge-Player-Log, inspector den\n"
              "Connection Inspector, inspector-log sein Transaktionslog."),
          QStringLiteral(
              "Switches as the window's checkboxes do: diagnostic the transaction log, ranking the\n"
              "Ranking Engine log, roon Roon, roon-log the Bridge Player log, inspector the\n"
              "Connection Inspector, inspector-log its transaction log.")}},
        {QStringLiteral("autostart"),
         QStringLiteral("autostart on|off"),
         {QStringLiteral("Bridge Server bei der Anmeldung starten"),
          QStringLiteral("Start Bridge Server at login")},
         {QStringLiteral("Schaltet den Start des Bridge Servers bei der macOS-Anmeldung ein oder aus. Der\n"
                         "laufende Bridge Server bleibt unberührt."),
          QStringLiteral(
              "Switches the Bridge Server's start at macOS login on or off. A running Bridge Server\n"
              "is not touched.")}},
        {QStringLiteral("hqplayer"),
         QStringLiteral("hqplayer list [--json]|select ID|discover|add HOST"),
         {QStringLiteral("HQPlayer auflisten, wählen, suchen oder hinzufügen"),
          QStringLiteral("List, select, discover or add HQPlayer")},
         {QStringLiteral(
              "list zeigt die HQPlayer der Liste, je Zeile durch Tabulatoren getrennt: ● für den\n"
              "verwendeten, sonst ○, die ID und den Namen. select ID wechselt zu diesem HQPlayer,\n"
              "discover startet die Suche neu, add HOST verbindet den HQPlayer unter dieser\n"
              "IP-Adresse oder diesem Hostnamen."),
          QStringLiteral(
              "list shows the HQPlayers of the list, one a line, in columns parted by tabs: ● for\n"
              "the one in use, else ○, the ID and the name. select ID switches to that HQPlayer,\n"
              "discover searches again, add HOST connects to the HQPlayer at that IP address or\n"
              "hostname.")}},
        {QStringLiteral("address"),
         QStringLiteral("address show [--json]|auto|set IPV4"),
         {QStringLiteral("Bridge-Server IPv4 anzeigen oder wählen"),
          QStringLiteral("Show or choose the Bridge Server IPv4")},
         {QStringLiteral(
              "show zeigt die Einstellung und die aktiven Adressen dieses Macs, ● die gewählte.\n"
              "auto lässt den Bridge Server selbst wählen, set IPV4 legt eine aktive Adresse fest.\n"
              "Bei einer Änderung startet ein laufender Bridge Server neu."),
          QStringLiteral("show shows the preference and the active addresses of this Mac, ● the chosen one.\n"
                         "auto lets the Bridge Server choose, set IPV4 pins an active address.\n"
                         "Changing it restarts a running Bridge Server.")}},
        {QStringLiteral("completion"),
         QStringLiteral("completion bash|zsh"),
         {QStringLiteral("Vervollständigung für bash oder zsh ausgeben"),
          QStringLiteral("Print the completion for bash or zsh")},
         {QStringLiteral("Gibt das Vervollständigungsskript für die Shell aus, etwa für ~/.bashrc:\n"
                         "  source <(kelvanectl completion bash)\n"
                         "Das Manager-Bundle enthält beide unter Contents/Resources/completion/."),
          QStringLiteral("Prints the completion script for the shell, for example for ~/.bashrc:\n"
                         "  source <(kelvanectl completion bash)\n"
                         "The manager's bundle holds both in Contents/Resources/completion/.")}},
        {QStringLiteral("report"),
         QStringLiteral("report [-o FILE]"),
         {QStringLiteral("Support-Bericht sichern"), QStringLiteral("Save a support report")},
         {QStringLiteral(
              "Schreibt einen Support-Bericht als .zip: Statuszeilen, die Ansichten des Bridge Servers,\n"
              "seine drei Logs, den Zustand des Agenten, config.json und die letzten Meldungen des\n"
              "Managers; index.txt nennt den Inhalt und was nicht gelesen werden konnte. Ohne -o\n"
              "entsteht Lumaro-Bridge-Report-JJJJ-MM-TT-hhmm.zip im aktuellen Ordner."),
          QStringLiteral(
              "Writes a support report as a .zip: the status lines, the Bridge Server's views, its\n"
              "three logs, the agent's state, config.json and the manager's recent messages;\n"
              "index.txt lists the contents and what could not be read. Without -o it is\n"
              "Lumaro-Bridge-Report-YYYY-MM-DD-hhmm.zip in the current folder.")}},
    };
    // The list is built on the first call and lives until the program ends, so references to its
    // entries stay valid.
    return all;
}

// Ends without a line break; programHelp adds two to leave a blank line after it. Adjacent
// literals join with nothing between them, so the space at the end of each first piece has to
// stay.
TextPair programIntroduction() {
    return {QStringLiteral("kelvanectl – Tolva Audio Lumaro Bridge ohne Fenster: Status, Steuerung und "
                           "Verbindungsbericht."),
            QStringLiteral("kelvanectl – Tolva Audio Lumaro Bridge without a window: status, control and the "
                           "connection report.")};
}

// A finished block: its lines carry their own indent, and it ends with a line break, which the
// JSON title after it needs to get a blank line above it.
TextPair optionsText() {
    // The explanations start after 21 characters: “  --version” is 11 long and gets 10 spaces, “
    // --language de|en” is 18 long and gets 3. Wrapped lines begin with 21 spaces to stay in that
    // column, so a longer option means realigning both languages.
    return {
        QStringLiteral(
            "  --language de|en   Sprache der Ausgabe; sonst die gewählte des Managers, sonst die\n"
            "                     der Umgebung (LC_ALL, LC_MESSAGES, LANG), sonst Deutsch\n"
            "  --version          Version des Managers\n"
            "  -q, --quiet        ohne Fortschritts- und Ergebniszeilen; Fehler weiter auf stderr\n"
            "  -h, --help         diese Hilfe; kelvanectl BEFEHL --help für einen Befehl\n"
            "Eine Option mit Wert geht auch als --option=WERT.\n"),
        QStringLiteral("  --language de|en   language of the output; else the manager's chosen one, else\n"
                       "                     the environment's (LC_ALL, LC_MESSAGES, LANG), else German\n"
                       "  --version          the manager's version\n"
                       "  -q, --quiet        no progress and result lines; errors still on stderr\n"
                       "  -h, --help         this help; kelvanectl COMMAND --help for a command\n"
                       "An option with a value may also be written --option=VALUE.\n")};
}

// The same numbers appear in the details of is-running (0, 3 and 4) and of start and stop (1), in
// both languages. A change to an exit status has to reach those places too.
TextPair exitStatusText() {
    // Starts with a line break because programHelp puts a title ending in a space directly before
    // it; without the break, status 0 would stand on the title's line. Wrapped lines take five
    // spaces, the width of “  0  ”, to line up with the text above.
    return {
        QStringLiteral("\n"
                       "  0  Erfolg; is-running: der Bridge Server antwortet\n"
                       "  1  Fehler (seine Beschreibung auf stderr), auch wenn gerade eine andere Aktion\n"
                       "     im Manager-Fenster oder in kelvanectl läuft\n"
                       "  2  falscher Aufruf (nichts wurde angefasst)\n"
                       "  3  is-running: der Bridge Server läuft nicht\n"
                       "  4  is-running: die Bridge ist für diesen Benutzer nicht installiert\n"
                       "Ist die Ausgabe eine geschlossene Pipe, endet kelvanectl still wie durch SIGPIPE.\n"),
        QStringLiteral("\n"
                       "  0  success; is-running: the Bridge Server answers\n"
                       "  1  failure (its description on stderr), also while another action runs in\n"
                       "     the manager window or in kelvanectl\n"
                       "  2  usage error (nothing was touched)\n"
                       "  3  is-running: the Bridge Server is not running\n"
                       "  4  is-running: the Bridge is not installed for this user\n"
                       "When the output is a closed pipe, kelvanectl ends quietly as by SIGPIPE.\n")};
}

// Names the commands whose usage in helpTopics offers --json. Giving the option to another command
// means extending both halves here.
TextPair jsonHelpText() {
    // Unlike the exit status block, this one has no leading line break, so its first line runs on
    // after “JSON: ”.
    return {
        QStringLiteral("status, monitor, hqplayer list und address show geben mit --json ein JSON-Objekt\n"
                       "mit \"schemaVersion\" aus; die Felder beschreibt man kelvanectl.\n"),
        QStringLiteral("status, monitor, hqplayer list and address show print one JSON object with\n"
                       "\"schemaVersion\" under --json; man kelvanectl describes its fields.\n")};
}

namespace {

// Shared by the program's page and the pages of single commands, so both open alike. It ends with
// a space because the command follows directly. As a namespace constant it is set up at program
// start, not on first use, so help must not be built from another file's static initialiser.
const TextPair usageTitle{QStringLiteral("Aufruf: "), QStringLiteral("Usage: ")};

// From the command list on, each block ends with a line break and each section title starts with
// one, which leaves a single blank line between sections. A new section has to keep both halves of
// that rule.
QString programHelp(const QString& language) {
    QString text = programIntroduction().in(language) + QStringLiteral("\n\n");
    // The blank line and the heading of the command list belong to this pair, so the loop below
    // can start straight with its first entry.
    text += usageTitle.in(language) +
            TextPair{QStringLiteral("kelvanectl [--language de|en] [-q] BEFEHL [ARGUMENTE]\n\nBefehle:\n"),
                     QStringLiteral("kelvanectl [--language de|en] [-q] COMMAND [ARGUMENTS]\n\nCommands:\n")}
                .in(language);
    // The table's order is the printed order. is-running, for example, becomes “  is-running” and
    // below it, six spaces in, “Whether the Bridge Server runs, as the exit status”. With the
    // summary on a line of its own, a long usage needs no column.
    for (const HelpTopic& topic : helpTopics()) {
        text += QStringLiteral("  ") + topic.usage + u'\n';
        text += QStringLiteral("      ") + topic.summary.in(language) + u'\n';
    }
    // These options apply to the program as a whole; those of one command, such as --wait, stand
    // in that command's usage and details.
    text += TextPair{QStringLiteral("\nOptionen:\n"), QStringLiteral("\nOptions:\n")}.in(language) +
            optionsText().in(language);
    // This title and the next end in a space instead of a line break; the block behind each
    // decides whether the text goes on in the same line.
    text += TextPair{QStringLiteral("\nJSON: "), QStringLiteral("\nJSON: ")}.in(language) +
            jsonHelpText().in(language);
    text += TextPair{QStringLiteral("\nExit-Status: "), QStringLiteral("\nExit status: ")}.in(language) +
            exitStatusText().in(language);
    return text;
}

} // namespace

// For “stop” in English the result is “Usage: kelvanectl stop [--wait SECONDS|--no-wait]”, a blank
// line, the details and a final line break. Matching is exact and minds case, so “Stop” does not
// find the entry.
QString helpText(const QString& topic, const QString& language) {
    for (const HelpTopic& entry : helpTopics()) {
        if (entry.word == topic)
            return usageTitle.in(language) + QStringLiteral("kelvanectl ") + entry.usage +
                   QStringLiteral("\n\n") + entry.details.in(language) + u'\n';
    }
    // Reached for an empty topic and equally for a word the table does not hold. The caller is not
    // told which it was, so an unknown command has to be noticed before this call.
    return programHelp(language);
}

// Returns the line without a line break; usageText adds it. The topic is inserted without a lookup
// in helpTopics, so pass a word from that table or an empty string.
QString helpHint(const QString& topic, const QString& language) {
    // “set” gives “kelvanectl set --help”, an empty topic “kelvanectl --help”. The empty case
    // needs its own text, as filling it into the pattern would leave two spaces.
    const QString command = topic.isEmpty() ? QStringLiteral("kelvanectl --help")
                                            : QStringLiteral("kelvanectl %1 --help").arg(topic);
    return TextPair{QStringLiteral("Hilfe: "), QStringLiteral("Help: ")}.in(language) + command;
}

// For the topic “logs” in English the second line reads “Help: kelvanectl logs --help”. The prefix
// is the one failureMessage uses, so both sorts of failure start alike on standard error. The
// header only declares UsageError; reading its members here takes the full type.
QString usageText(const UsageError& error, const QString& language) {
    return QStringLiteral("kelvanectl: ") + error.message.in(language) + u'\n' +
           helpHint(error.topic, language) + u'\n';
}

// Takes no language, as the line is the same in German and English. The version is appended as
// given, so an empty one leaves the line ending in a space.
QString versionText(const QString& managerVersion) {
    return QStringLiteral("kelvanectl (Tolva Audio Lumaro Bridge Manager) ") + managerVersion + u'\n';
}
