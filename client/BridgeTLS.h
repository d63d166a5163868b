#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <optional>

// Trust in the Bridge Server rests on the Bridge CA file alone: it is the only anchor (system roots are never
// consulted), it is read anew for every request so a replaced file governs the next new connection, and the
// server certificate must name the address 127.0.0.1 itself.
namespace BridgeTLS {

inline const QString expectedHost = QStringLiteral("127.0.0.1");

// The CA certificate, or nothing when the file is missing, unreadable or not a DER certificate.
std::optional<QSslCertificate> readAnchor(const QString& caCertificatePath);

// The TLS settings of one request: verify the peer against `anchor` only; with no anchor nothing verifies.
QSslConfiguration configuration(const std::optional<QSslCertificate>& anchor);

// The checks Qt's own verification leaves out: the host must be exactly 127.0.0.1 and the certificate must
// carry that address as an IP entry of its subject alternative names (Qt also accepts a common name).
bool acceptsPeer(const QString& host, const QSslCertificate& peer);

// Whether a transport failure is a server's demand for a client certificate. Under TLS 1.2 the demand
// fails the handshake; under TLS 1.3 it comes as an alert after the handshake, while the reply is read,
// and only OpenSSL's text names it.
bool isClientCertificateDemand(const QString& transportErrorText);

} // namespace BridgeTLS
