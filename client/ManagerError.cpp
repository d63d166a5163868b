/*
 * Builds the user-visible texts of a ManagerError. Each text is put together when asked for, from
 * the case and its stored status or payload, so comparing two errors never depends on wording. A
 * launchctl timeout has no case of its own: it becomes a commandFailed whose payload is the
 * finished bilingual sentence.
 */
#include "ManagerError.h"

QString ManagerError::description() const {
    switch (errorCase) {
    case Case::requestFailed:
        // Status 404 with the message "x" reads "HTTP 404 · x".
        return QStringLiteral("HTTP ") + QString::number(statusCode) + QStringLiteral(" · ") + text;
    case Case::commandFailed:
        return text;
    case Case::missingFile:
        return QStringLiteral("Datei fehlt / File missing: ") + text;
    case Case::openFailed:
        return QStringLiteral("Öffnen fehlgeschlagen / Could not open: ") + text;
    case Case::invalidResponse:
        return QStringLiteral("Ungültige Bridge-Antwort / Invalid Bridge response");
    case Case::invalidIPv4:
        return QStringLiteral("Bitte eine aktive IPv4-Adresse dieses Macs wählen. / Select an active IPv4 "
                              "address of this Mac.");
    case Case::serviceStillRunning:
        return QStringLiteral("Bridge Server läuft weiterhin. / Bridge Server is still running.");
    case Case::badCertificate:
        return QStringLiteral("Ungültiges CA-Zertifikat / Invalid CA certificate");
    }
    // Reached only by a value outside the enumeration; with no default label, compilers can warn
    // when a new case lacks a text.
    return {};
}

ManagerError ManagerError::agentTimedOut(AgentOperation operation, std::chrono::milliseconds deadline) {
    // Dividing as double keeps fractions: 1500 ms reads "1.5", 20000 ms reads "20".
    const QString seconds = QString::number(double(deadline.count()) / 1000.0);
    const bool starting = operation == AgentOperation::start;
    return commandFailed(
        QStringLiteral("Zeitüberschreitung: Der Bridge Server konnte in ") + seconds +
        (starting ? QStringLiteral(" s nicht gestartet werden") : QStringLiteral(" s nicht beendet werden")) +
        QStringLiteral(
            ", launchctl hat nicht rechtzeitig geantwortet. / Timed out: the Bridge Server could not be ") +
        (starting ? QStringLiteral("started") : QStringLiteral("stopped")) + QStringLiteral(" within ") +
        seconds + QStringLiteral(" s; launchctl did not answer in time."));
}
