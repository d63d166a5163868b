/*
 * Turns a failure description, one part or several joined by " · ", into a kind, a text in the
 * chosen language and, for some kinds, a hint. explainError cuts the description up and hands its
 * parts to explainPart, which tries the command line's own texts, then the manager's bilingual
 * ones, then Qt's connection phrases. The first part that yields a kind decides it, and hintFor
 * maps that kind to advice. failureMessage lays the result out for standard error. The tables are
 * constant and built on first use.
 */
#include "ErrorText.h"

#include "StatusReport.h"
#include "TextPair.h"

#include <QStringList>

namespace {

// Ties the start of a manager text to a kind. Matching by prefix lets the German half go on after
// the stored words, so “Bitte eine aktive IPv4-Adresse” also catches a longer sentence that begins
// with it.
struct Known {
    QString kind;
    QString german; // the German half of the manager's bilingual text, or a text of its own
};

// The manager's bilingual texts by their German half, which no other text starts with.
const QList<Known>& knownTexts() {
    static const QList<Known> all{
        {QStringLiteral("timedOut"), QStringLiteral("Zeitüberschreitung")},
        {QStringLiteral("untrusted"),
         QStringLiteral("Das Zertifikat des Bridge Servers ist nicht vertrauenswürdig")},
        {QStringLiteral("invalidResponse"), QStringLiteral("Ungültige Bridge-Antwort")},
        {QStringLiteral("invalidAddress"), QStringLiteral("Bitte eine aktive IPv4-Adresse")},
        {QStringLiteral("stillRunning"), QStringLiteral("Bridge Server läuft weiterhin")},
        {QStringLiteral("badCertificate"), QStringLiteral("Ungültiges CA-Zertifikat")},
        {QStringLiteral("missingFile"), QStringLiteral("Datei fehlt")},
        {QStringLiteral("openFailed"), QStringLiteral("Öffnen fehlgeschlagen")},
    };
    return all;
}

// Qt's English texts for a connection that did not come about, and ours in their place.
struct Connection {
    QString kind;
    // Keep new phrases in lower case: explainPart lowers the incoming part but not these, so a
    // capital letter here would never match.
    QStringList phrases; // as Qt writes them, compared without case
    TextPair text;       // "%1" the address tried
};

// The order decides when a part holds phrases of two rows. “TLS handshake timed out” contains both
// “timed out” and “tls”; the timedOut row stands earlier, so that is the kind, and the broad words
// of the untrusted row get their turn last.
const QList<Connection>& connectionTexts() {
    static const QList<Connection> all{
        {QStringLiteral("refused"),
         {QStringLiteral("connection refused")},
         {QStringLiteral("Verbindung abgelehnt: Unter %1 antwortet kein Bridge Server."),
          QStringLiteral("Connection refused: no Bridge Server answers at %1.")}},
        {QStringLiteral("timedOut"),
         {QStringLiteral("timed out"), QStringLiteral("timeout")},
         {QStringLiteral("Zeitüberschreitung: Der Bridge Server unter %1 hat nicht rechtzeitig geantwortet."),
          QStringLiteral("Timed out: the Bridge Server at %1 did not answer in time.")}},
        {QStringLiteral("unreachable"),
         {QStringLiteral("not found"), QStringLiteral("unreachable"), QStringLiteral("no route"),
          QStringLiteral("network access is disabled")},
         {QStringLiteral("%1 ist nicht erreichbar."), QStringLiteral("%1 cannot be reached.")}},
        {QStringLiteral("dropped"),
         {QStringLiteral("closed"), QStringLiteral("connection reset")},
         {QStringLiteral("Der Bridge Server unter %1 hat die Verbindung beendet."),
          QStringLiteral("The Bridge Server at %1 ended the connection.")}},
        {QStringLiteral("untrusted"),
         {QStringLiteral("ssl"), QStringLiteral("tls"), QStringLiteral("certificate")},
         {QStringLiteral("Die sichere Verbindung zu %1 kam nicht zustande."),
          QStringLiteral("The secure connection to %1 failed.")}},
    };
    return all;
}

// The command line's own reasons (see ControlProgram's unavailableReason) and the inspector's words for a
// server that is not running.
const QList<std::pair<QString, QStringList>>& ownTexts() {
    // Compared with a whole part, letter for letter, full stop included. Rewording a sentence
    // where it is produced, but not here, would lose its kind and hint.
    static const QList<std::pair<QString, QStringList>> all{
        {QStringLiteral("notInstalled"),
         {QStringLiteral("Die Bridge ist für diesen Benutzer nicht installiert."),
          QStringLiteral("The Bridge is not installed for this user."),
          QStringLiteral("Die Bridge ist nicht installiert."),
          QStringLiteral("The Bridge is not installed.")}},
        {QStringLiteral("notRunning"),
         {QStringLiteral("Bridge Server ist beendet."), QStringLiteral("Bridge Server is stopped.")}},
    };
    return all;
}

// Kinds with the same remedy share a hint. For invalidResponse, stillRunning, openFailed, http and
// other there is none.
std::optional<TextPair> hintFor(const QString& kind) {
    if (kind == QLatin1String("refused") || kind == QLatin1String("unreachable") ||
        kind == QLatin1String("dropped") || kind == QLatin1String("notRunning"))
        return TextPair{QStringLiteral("„kelvanectl start“ startet den Bridge Server."),
                        QStringLiteral("“kelvanectl start” starts the Bridge Server.")};
    if (kind == QLatin1String("timedOut"))
        return TextPair{QStringLiteral("„kelvanectl restart“ startet einen hängenden Bridge Server neu."),
                        QStringLiteral("“kelvanectl restart” restarts a Bridge Server that hangs.")};
    if (kind == QLatin1String("untrusted") || kind == QLatin1String("badCertificate"))
        return TextPair{
            QStringLiteral("Die Bridge-CA im Datenordner muss die des Bridge Servers sein; die "
                           "Reparatur im Manager stellt sie wieder her."),
            QStringLiteral("The Bridge CA in the data folder must be the Bridge Server's own; the "
                           "manager's repair restores it.")};
    if (kind == QLatin1String("notInstalled") || kind == QLatin1String("missingFile"))
        return TextPair{QStringLiteral("Tolva Audio Lumaro Bridge Setup installiert sie."),
                        QStringLiteral("Tolva Audio Lumaro Bridge Setup installs it.")};
    if (kind == QLatin1String("invalidAddress"))
        return TextPair{QStringLiteral("„kelvanectl address show“ zeigt die aktiven Adressen."),
                        QStringLiteral("“kelvanectl address show” lists the active addresses.")};
    return std::nullopt;
}

// One part of a description: its kind when it is known, and its text in `language`.
std::pair<QString, QString> explainPart(const QString& part, const QString& language, const QString& server) {
    if (part.startsWith(QLatin1String("HTTP ")))
        return {QStringLiteral("http"), part};
    // A match comes back as it was given, whatever the language, because each of these sentences
    // is in a single language and has no second half to choose.
    for (const auto& [kind, texts] : ownTexts())
        if (texts.contains(part))
            return {kind, part};
    const qsizetype slash = part.indexOf(QLatin1String(" / "));
    // Exactly one separator is needed, with text before it. With two, for instance when a path
    // contains “ / ”, it is unclear where the German half ends, so the part goes on undivided to
    // the phrase search below.
    if (slash > 0 && part.indexOf(QLatin1String(" / "), slash + 3) < 0) {
        const QString german = part.left(slash);
        QString english = part.mid(slash + 3);
        // "Datei fehlt / File missing: PATH": the payload follows the English half only.
        QString payload;
        // With “Datei fehlt / File missing: /tmp/a” the payload is “: /tmp/a”, so the German
        // result is “Datei fehlt: /tmp/a”. When the German half has a colon of its own, nothing is
        // moved.
        if (const qsizetype colon = english.indexOf(QLatin1String(": "));
            colon > 0 && !german.contains(u':')) {
            payload = english.mid(colon);
            english = english.left(colon);
        }
        // A bilingual text the table does not know still settles the kind: “other” is not empty,
        // so explainError takes no kind from later parts.
        QString kind = QStringLiteral("other");
        for (const Known& known : knownTexts())
            if (german.startsWith(known.german))
                kind = known.kind;
        return {kind, (language == QLatin1String("en") ? english : german) + payload};
    }
    const QString lower = part.toLower();
    for (const Connection& connection : connectionTexts())
        for (const QString& phrase : connection.phrases)
            if (lower.contains(phrase))
                return {connection.kind, connection.text.in(language).arg(server)};
    // An empty kind tells explainError to keep looking, while the text is still shown unchanged.
    return {QString(), part};
}

} // namespace

ExplainedError explainError(const QString& description, const QString& language, const QString& server) {
    ExplainedError error{QStringLiteral("other"), QString(), std::nullopt};
    QStringList parts;
    bool kindFound = false;
    const QStringList split = description.split(QStringLiteral(" · "));
    for (qsizetype i = 0; i < split.size(); ++i) {
        // After "HTTP 500" comes the server's own text, " · " and " / " in it included.
        if (split[i].startsWith(QLatin1String("HTTP "))) {
            // Joining with the same separator restores the server's text exactly, and leaving the
            // loop keeps words such as “timeout” in it from being explained.
            parts << split.mid(i).join(QStringLiteral(" · "));
            if (!kindFound)
                error.kind = QStringLiteral("http");
            kindFound = true;
            break;
        }
        auto [kind, text] = explainPart(split[i], language, server);
        // The first part that says what went wrong gives the kind; "HTTP 500" wins over what follows it.
        if (!kind.isEmpty() && !kindFound) {
            error.kind = kind;
            kindFound = true;
        }
        parts << text;
    }
    error.text = parts.join(QStringLiteral(" · "));
    if (const std::optional<TextPair> hint = hintFor(error.kind))
        error.hint = hint->in(language);
    return error;
}

// Only the description goes through terminalText, since it can carry words from a server or from
// Qt; a hint set by explainError is one of hintFor's fixed texts.
QString failureMessage(const ExplainedError& error, const QString& language) {
    QString message = QStringLiteral("kelvanectl: ") + terminalText(error.text) + u'\n';
    if (error.hint)
        message += TextPair{QStringLiteral("Hinweis: "), QStringLiteral("Hint: ")}.in(language) +
                   *error.hint + u'\n';
    return message;
}

// Kept by hand beside the tables above: a kind added to one of them has to be added here too.
QStringList errorKinds() {
    return {
        QStringLiteral("refused"),        QStringLiteral("unreachable"),  QStringLiteral("timedOut"),
        QStringLiteral("dropped"),        QStringLiteral("untrusted"),    QStringLiteral("invalidResponse"),
        QStringLiteral("http"),           QStringLiteral("notInstalled"), QStringLiteral("notRunning"),
        QStringLiteral("invalidAddress"), QStringLiteral("stillRunning"), QStringLiteral("badCertificate"),
        QStringLiteral("missingFile"),    QStringLiteral("openFailed"),   QStringLiteral("other")};
}
