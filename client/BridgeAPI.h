#pragma once

#include "StatusDocument.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class BridgeSession;

// The manager's one client of the Bridge Server's HTTPS interface. A small value: copies share one session,
// which lives as long as the last copy or request in flight.
//
// Failures arrive as exceptions: ManagerError, DecodingError, or PlatformError(network). A time-out and a
// refused server (untrusted certificate, a challenge for a password) carry our own text in both languages;
// other transport failures carry Qt's text.
// Arguments are taken by value because the tasks may outlive the caller's temporaries.
class BridgeAPI {
public:
    static inline const QString defaultBaseUrl = QStringLiteral("https://127.0.0.1:43822");

    // `baseUrl` is there for tests that run a server on another port; the manager always uses the default.
    explicit BridgeAPI(const QString& caCertificate, const QString& baseUrl = defaultBaseUrl);

    // The server's text documents.
    enum class Document { rawData, diagnosticLog, rankingLog, roonLog };

    QCoro::Task<InspectorSnapshot> snapshot() const;
    QCoro::Task<InspectorSnapshot> monitor() const;
    // The two views as the server sent them, undecoded, for a support report.
    QCoro::Task<QByteArray> managerViewBytes() const;
    QCoro::Task<QByteArray> monitorViewBytes() const;
    QCoro::Task<std::optional<QString>> advertisedAddress() const;
    QCoro::Task<QString> document(Document which) const;
    QCoro::Task<void> setLanguage(QString code) const;

    // The server's commands and settings; each sends compact JSON and expects a success status.
    QCoro::Task<void> requestStop() const;
    QCoro::Task<void> setDiagnosticLog(bool enabled) const;
    QCoro::Task<void> setRankingLog(bool enabled) const;
    QCoro::Task<void> setRoon(bool enabled) const;
    QCoro::Task<void> setRoonLog(bool enabled) const;
    QCoro::Task<void> setInspector(bool enabled, bool logEnabled) const;
    QCoro::Task<void> discoverHqPlayers() const;
    QCoro::Task<void> selectHqPlayer(QString id) const;
    QCoro::Task<void> addHqPlayer(QString host) const;

    QString caCertificate() const;
    QString baseUrl() const;

private:
    std::shared_ptr<BridgeSession> session;
};
