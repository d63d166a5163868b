#include "BridgeTLS.h"

#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QSslKey>
#include <QSslSocket>

namespace BridgeTLS {

namespace {

// The last certificate read and the bytes it came from: the file is read for every request, but parsing
// the same bytes again would cost more than the rest of a kept-alive request.
struct LastAnchor {
    QMutex lock;
    QByteArray bytes;
    QSslCertificate certificate;
};

LastAnchor& lastAnchor() {
    static LastAnchor last;
    return last;
}

} // namespace

std::optional<QSslCertificate> readAnchor(const QString& caCertificatePath) {
    QFile file(caCertificatePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        return std::nullopt;
    LastAnchor& last = lastAnchor();
    {
        const QMutexLocker locked(&last.lock);
        if (bytes == last.bytes)
            return last.certificate;
    }
    QSslCertificate certificate(bytes, QSsl::Der);
    if (certificate.isNull())
        return std::nullopt;
    const QMutexLocker locked(&last.lock);
    last.bytes = bytes;
    last.certificate = certificate;
    return certificate;
}

QSslConfiguration configuration(const std::optional<QSslCertificate>& anchor) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replacing the CA list also stops Qt from loading system roots on demand.
    config.setCaCertificates(anchor ? QList<QSslCertificate>{*anchor} : QList<QSslCertificate>{});
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setOcspStaplingEnabled(false);
    // Whatever the application's default holds, a server asking for a client certificate gets none.
    config.setLocalCertificateChain({});
    config.setPrivateKey(QSslKey());
    return config;
}

bool acceptsPeer(const QString& host, const QSslCertificate& peer) {
    if (host != expectedHost || peer.isNull())
        return false;
    const QHostAddress wanted(expectedHost);
    const auto names = peer.subjectAlternativeNames();
    for (auto it = names.constFind(QSsl::IpAddressEntry);
         it != names.cend() && it.key() == QSsl::IpAddressEntry; ++it) {
        if (QHostAddress(it.value()) == wanted)
            return true;
    }
    return false;
}

bool isClientCertificateDemand(const QString& transportErrorText) {
    // OpenSSL's reason code for the alert (SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED) and its text.
    return transportErrorText.contains(QLatin1String(":0A00045C:"), Qt::CaseInsensitive) ||
           transportErrorText.contains(QLatin1String("alert certificate required"), Qt::CaseInsensitive);
}

} // namespace BridgeTLS
