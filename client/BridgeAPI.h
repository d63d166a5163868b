#pragma once

#include "BridgePorts.h"
#include "StatusDocument.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

class BridgeSession;

// How much of a reply is read, by its kind, and the whole time one request may take. A reply that grows
// past its kind's size stops being read and fails; an error reply past its size is judged by what was read.
struct ReplyLimits {
    qint64 statusBytes = 256 * 1024 * 1024;
    qint64 documentBytes = 128 * 1024 * 1024;
    // The replies to commands and settings, which are ignored or small.
    qint64 commandBytes = 1024 * 1024;
    qint64 errorBytes = 16 * 1024;
    // Absent: each endpoint's own overall deadline. Tests shorten it.
    std::optional<std::chrono::milliseconds> requestDeadline;
};

// The manager's one client of the Bridge Server's HTTPS interface. A small value: copies share one session,
// which lives as long as the last copy or request in flight.
//
// Failures arrive as exceptions: ManagerError, DecodingError, or PlatformError(network). A time-out and a
// refused server (untrusted certificate, a challenge for a password) carry our own text in both languages;
// other transport failures carry Qt's text. A request gives up when its transfer stalls for the endpoint's
// time-out or when it has not ended by the endpoint's overall deadline, whichever comes first.
// Arguments are taken by value because the tasks may outlive the caller's temporaries.
class BridgeAPI {
public:
    static inline const QString defaultBaseUrl =
        QStringLiteral("https://127.0.0.1:") + QString::number(bridgeHttpsPort);

    // `baseUrl` is there for tests that run a server on another port; the manager always uses the default.
    explicit BridgeAPI(const QString& caCertificate, const QString& baseUrl = defaultBaseUrl,
                       ReplyLimits limits = {});

    // The same client, whose requests are aborted when a stop is requested on `cancellation`: they then
    // end with cancelledError() (TaskScope.h).
    BridgeAPI withCancellation(std::stop_token cancellation) const;
    // The same client with a session of its own, whose network manager is made on the thread of its first
    // request: a client for another thread, which must also be the thread its last copy ends on.
    BridgeAPI withOwnSession() const;
    std::stop_token cancellationToken() const { return cancellation; }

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
    std::stop_token cancellation;
};
