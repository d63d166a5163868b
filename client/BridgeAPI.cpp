#include "BridgeAPI.h"

#include "BridgeTLS.h"
#include "ManagerError.h"
#include "Text.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>

namespace {

// A jar that neither keeps nor hands out cookies: every request stands alone.
class RefusingCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

constexpr qsizetype errorMessageLimit = 300;

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Errors of the connection itself (refused, timed out, TLS, dropped, proxy), as opposed to the codes Qt
// derives from an HTTP status that did arrive.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return code >= 1 && code < 200;
}

// The first 300 bytes of the text, a character cut there ending in U+FFFD.
QString cutMessage(const QByteArray& utf8) {
    return decodeUtf8Lossy(utf8.left(errorMessageLimit));
}

// An error text is shown in one line of the window, so a server's own text is cut like a raw body.
QString requestFailedMessage(const QByteArray& body) {
    try {
        return cutMessage(decodeErrorResponse(body).error.toUtf8());
    } catch (const DecodingError&) {
        return cutMessage(body);
    }
}

} // namespace

class BridgeSession {
public:
    BridgeSession(QString caCertificate, QString baseUrl)
        : caCertificate(std::move(caCertificate)), baseUrl(std::move(baseUrl)) {
        network.setCookieJar(new RefusingCookieJar(&network));
        network.setCache(nullptr);
        // An explicit proxy setting keeps Qt from consulting http_proxy and friends.
        network.setProxy(QNetworkProxy::NoProxy);
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        network.setStrictTransportSecurityEnabled(false);
        network.setAutoDeleteReplies(false);
    }

    // The TLS settings for the next request. Qt keeps the settings a connection was made with for every later
    // connection to the same server, so when the CA file changes the cached connections are dropped and the
    // next connection is made under the new file.
    QSslConfiguration tlsConfiguration() {
        const std::optional<QSslCertificate> anchor = BridgeTLS::readAnchor(caCertificate);
        const QByteArray anchorBytes = anchor ? anchor->toDer() : QByteArray();
        if (anchorBytes != anchorInUse) {
            network.clearConnectionCache();
            anchorInUse = anchorBytes;
        }
        return BridgeTLS::configuration(anchor);
    }

    const QString caCertificate;
    const QString baseUrl;
    QNetworkAccessManager network;

private:
    QByteArray anchorInUse;
};

namespace {

QNetworkRequest makeRequest(BridgeSession& session, const QString& path, double timeoutSeconds) {
    QNetworkRequest request(QUrl(session.baseUrl + path));
    request.setTransferTimeout(static_cast<int>(std::lround(timeoutSeconds * 1000)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setSslConfiguration(session.tlsConfiguration());
    return request;
}

QCoro::Task<QByteArray> sendOn(std::shared_ptr<BridgeSession> session, QString path,
                               std::optional<QByteArray> body, double timeoutSeconds) {
    QNetworkRequest request = makeRequest(*session, path, timeoutSeconds);
    ReplyHandle reply;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply.reset(session->network.post(request, *body));
    } else {
        reply.reset(session->network.get(request));
    }

    const QString host = request.url().host();
    QObject::connect(reply.get(), &QNetworkReply::encrypted, reply.get(), [raw = reply.get(), host] {
        if (!BridgeTLS::acceptsPeer(host, raw->sslConfiguration().peerCertificate()))
            raw->abort();
    });

    co_await qCoro(reply.get()).waitForFinished();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError &&
        (isTransportError(reply->error()) || !statusAttribute.isValid()))
        throw PlatformError(PlatformError::Domain::network, reply->error(), reply->errorString());
    // A reused connection was checked when it was made; this keeps any path round that check from passing.
    if (!BridgeTLS::acceptsPeer(host, reply->sslConfiguration().peerCertificate()))
        throw PlatformError(PlatformError::Domain::network, QNetworkReply::OperationCanceledError,
                            QStringLiteral("Operation canceled"));
    if (!statusAttribute.isValid())
        throw ManagerError::invalidResponse();

    const int status = statusAttribute.toInt();
    const QByteArray bytes = reply->readAll();
    if (status >= 200 && status <= 299)
        co_return bytes;
    throw ManagerError::requestFailed(status, requestFailedMessage(bytes));
}

QCoro::Task<InspectorSnapshot> fetchSnapshot(std::shared_ptr<BridgeSession> session, QString path,
                                             bool managerView) {
    const QByteArray bytes = co_await sendOn(session, std::move(path), std::nullopt, 2.5);
    InspectorSnapshot snapshot = decodeInspectorSnapshot(bytes);
    if (managerView && !acceptsManagerView(snapshot))
        throw ManagerError::invalidResponse();
    co_return snapshot;
}

QCoro::Task<std::optional<QString>> fetchAdvertisedAddress(std::shared_ptr<BridgeSession> session) {
    const QByteArray bytes =
        co_await sendOn(session, QStringLiteral("/api/bridge-status"), std::nullopt, 2.5);
    co_return decodeBridgeStatus(bytes).advertisedAddress;
}

QCoro::Task<QString> fetchDocument(std::shared_ptr<BridgeSession> session, QString path) {
    const QByteArray bytes = co_await sendOn(session, std::move(path), std::nullopt, 5);
    try {
        co_return decodeTextResponse(bytes).text;
    } catch (const DecodingError&) {
        co_return decodeUtf8Lossy(bytes);
    }
}

QCoro::Task<void> sendLanguage(std::shared_ptr<BridgeSession> session, QString code) {
    const QJsonObject body{{QStringLiteral("locale"), code}};
    const QByteArray bytes = co_await sendOn(session, QStringLiteral("/api/ui-language"),
                                             QJsonDocument(body).toJson(QJsonDocument::Compact), 5);
    const LocalePreference stored = decodeLocaleResponse(bytes).localePreference;
    if (!stored.locale || *stored.locale != code || stored.revision < 1)
        throw ManagerError::invalidResponse();
}

} // namespace

BridgeAPI::BridgeAPI(const QString& caCertificate, const QString& baseUrl)
    : session(std::make_shared<BridgeSession>(caCertificate, baseUrl)) {}

QCoro::Task<QByteArray> BridgeAPI::send(QString path, std::optional<QByteArray> body,
                                        double timeoutSeconds) const {
    return sendOn(session, std::move(path), std::move(body), timeoutSeconds);
}

QCoro::Task<QByteArray> BridgeAPI::post(QString path, double timeoutSeconds) const {
    return sendOn(session, std::move(path), QByteArrayLiteral("{}"), timeoutSeconds);
}

QCoro::Task<QByteArray> BridgeAPI::post(QString path, QJsonObject body, double timeoutSeconds) const {
    return sendOn(session, std::move(path), QJsonDocument(body).toJson(QJsonDocument::Compact),
                  timeoutSeconds);
}

QCoro::Task<InspectorSnapshot> BridgeAPI::snapshot() const {
    return fetchSnapshot(session, QStringLiteral("/api/connection-inspector?manager=1"), true);
}

QCoro::Task<InspectorSnapshot> BridgeAPI::monitor() const {
    return fetchSnapshot(session, QStringLiteral("/api/connection-inspector?monitor=1"), false);
}

QCoro::Task<std::optional<QString>> BridgeAPI::advertisedAddress() const {
    return fetchAdvertisedAddress(session);
}

QCoro::Task<QString> BridgeAPI::document(QString path) const {
    return fetchDocument(session, std::move(path));
}

QCoro::Task<void> BridgeAPI::setLanguage(QString code) const {
    return sendLanguage(session, std::move(code));
}

QString BridgeAPI::caCertificate() const {
    return session->caCertificate;
}

QString BridgeAPI::baseUrl() const {
    return session->baseUrl;
}
