#include "HelpTexts.h"

#include "TextPair.h"

#include <QList>

namespace {

struct Topic {
    QString word;
    QString usage; // after "kelvanectl "
    TextPair summary;
    TextPair details;
};

const QList<Topic>& topics() {
    static const QList<Topic> all{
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
        {QStringLiteral("start"),
         QStringLiteral("start"),
         {QStringLiteral("Bridge Server starten"), QStringLiteral("Start Bridge Server")},
         {QStringLiteral("Startet den Bridge Server über launchd, wie „Bridge Server starten“ im Fenster.\n"
                         "Läuft er schon, bleibt er unverändert."),
          QStringLiteral("Starts the Bridge Server through launchd, as “Start Bridge Server” in the window.\n"
                         "A running server is left as it is.")}},
        {QStringLiteral("stop"),
         QStringLiteral("stop"),
         {QStringLiteral("Bridge Server beenden"), QStringLiteral("Stop Bridge Server")},
         {QStringLiteral("Bittet den Bridge Server, sich zu beenden, und entlädt den Agenten, wenn er nicht\n"
                         "reagiert, wie „Bridge Server beenden“ im Fenster."),
          QStringLiteral("Asks the Bridge Server to stop and unloads its agent when it does not, as “Stop\n"
                         "Bridge Server” in the window.")}},
        {QStringLiteral("restart"),
         QStringLiteral("restart"),
         {QStringLiteral("Bridge Server beenden und wieder starten"),
          QStringLiteral("Stop and start Bridge Server again")},
         {QStringLiteral(
              "Beendet den Bridge Server wie „stop“ und startet ihn dann wie „start“. Scheitert das\n"
              "Beenden, wird nicht gestartet."),
          QStringLiteral(
              "Stops the Bridge Server as “stop” does, then starts it as “start” does. When the stop\n"
              "fails, nothing is started.")}},
        {QStringLiteral("monitor"),
         QStringLiteral("monitor [--watch]"),
         {QStringLiteral("Bericht des Connection Monitors"),
          QStringLiteral("The Connection Monitor's report")},
         {QStringLiteral("Gibt Messzeitpunkt, Zusammenfassung und Bericht des Connection Monitors aus.\n"
                         "Mit --watch wird er jede Sekunde gelesen und neu gezeichnet, sobald er sich\n"
                         "ändert; Strg+C beendet das."),
          QStringLiteral("Prints the Connection Monitor's measurement time, summary and report.\n"
                         "With --watch it is read every second and drawn again whenever it changes;\n"
                         "Ctrl+C ends it.")}},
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
         QStringLiteral("hqplayer list|select ID|discover|add HOST"),
         {QStringLiteral("HQPlayer auflisten, wählen, suchen oder hinzufügen"),
          QStringLiteral("List, select, discover or add HQPlayer")},
         {QStringLiteral(
              "list zeigt die HQPlayer der Liste mit ihrer ID, ● der verwendete. select ID wechselt\n"
              "zu diesem HQPlayer, discover startet die Suche neu, add HOST verbindet den HQPlayer\n"
              "unter dieser IP-Adresse oder diesem Hostnamen."),
          QStringLiteral(
              "list shows the HQPlayers of the list with their ID, ● the one in use. select ID\n"
              "switches to that HQPlayer, discover searches again, add HOST connects to the HQPlayer\n"
              "at that IP address or hostname.")}},
        {QStringLiteral("address"),
         QStringLiteral("address show|auto|set IPV4"),
         {QStringLiteral("Bridge-Server IPv4 anzeigen oder wählen"),
          QStringLiteral("Show or choose the Bridge Server IPv4")},
         {QStringLiteral(
              "show zeigt die Einstellung und die aktiven Adressen dieses Macs, ● die gewählte.\n"
              "auto lässt den Bridge Server selbst wählen, set IPV4 legt eine aktive Adresse fest.\n"
              "Bei einer Änderung startet ein laufender Bridge Server neu."),
          QStringLiteral("show shows the preference and the active addresses of this Mac, ● the chosen one.\n"
                         "auto lets the Bridge Server choose, set IPV4 pins an active address.\n"
                         "Changing it restarts a running Bridge Server.")}},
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
    return all;
}

const TextPair usageTitle{QStringLiteral("Aufruf: "), QStringLiteral("Usage: ")};

QString programHelp(const QString& language) {
    QString text = TextPair{QStringLiteral("kelvanectl – Tolva Audio Lumaro Bridge ohne Fenster: Status, "
                                           "Steuerung und Verbindungsbericht.\n\n"),
                            QStringLiteral("kelvanectl – Tolva Audio Lumaro Bridge without a window: status, "
                                           "control and the connection report.\n\n")}
                       .in(language);
    text += usageTitle.in(language) +
            TextPair{QStringLiteral("kelvanectl [--language de|en] BEFEHL [ARGUMENTE]\n\nBefehle:\n"),
                     QStringLiteral("kelvanectl [--language de|en] COMMAND [ARGUMENTS]\n\nCommands:\n")}
                .in(language);
    for (const Topic& topic : topics()) {
        text += QStringLiteral("  ") + topic.usage + u'\n';
        text += QStringLiteral("      ") + topic.summary.in(language) + u'\n';
    }
    text +=
        TextPair{
            QStringLiteral("\nOptionen:\n"
                           "  --language de|en   Sprache der Ausgabe; sonst die des Managers\n"
                           "  -h, --help         diese Hilfe; kelvanectl BEFEHL --help für einen Befehl\n"
                           "\nExit-Status: 0 bei Erfolg, 1 bei einem Fehler (seine Beschreibung auf\n"
                           "stderr), 2 bei einem falschen Aufruf.\n"),
            QStringLiteral("\nOptions:\n"
                           "  --language de|en   language of the output; else the manager's\n"
                           "  -h, --help         this help; kelvanectl COMMAND --help for a command\n"
                           "\nExit status: 0 on success, 1 on a failure (its description on stderr),\n"
                           "2 on a usage error.\n")}
            .in(language);
    return text;
}

} // namespace

QString helpText(const QString& topic, const QString& language) {
    for (const Topic& entry : topics()) {
        if (entry.word == topic)
            return usageTitle.in(language) + QStringLiteral("kelvanectl ") + entry.usage +
                   QStringLiteral("\n\n") + entry.details.in(language) + u'\n';
    }
    return programHelp(language);
}

QString helpHint(const QString& topic, const QString& language) {
    const QString command = topic.isEmpty() ? QStringLiteral("kelvanectl --help")
                                            : QStringLiteral("kelvanectl %1 --help").arg(topic);
    return TextPair{QStringLiteral("Hilfe: "), QStringLiteral("Help: ")}.in(language) + command;
}
