#include "BridgeAPI.h"

#include "BridgeTLS.h"
#include "ManagerError.h"
#include "Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorofuture.h>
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

// Every endpoint the manager calls, with how long a transfer may stall before it counts as timed out.
struct Endpoint {
    const char* path;
    double timeoutSeconds;
};

namespace Endpoints {
constexpr Endpoint managerSnapshot{"/api/connection-inspector?manager=1", 2.5};
constexpr Endpoint monitorSnapshot{"/api/connection-inspector?monitor=1", 2.5};
constexpr Endpoint bridgeStatus{"/api/bridge-status", 2.5};
constexpr Endpoint uiLanguage{"/api/ui-language", 5};
constexpr Endpoint stop{"/api/stop", 3};
constexpr Endpoint diagnosticLogEnabled{"/api/diagnostic-log/enabled", 5};
constexpr Endpoint rankingLogEnabled{"/api/ranking/log/enabled", 5};
constexpr Endpoint roonSettings{"/api/roon/settings", 5};
constexpr Endpoint roonLogEnabled{"/api/roon/log/enabled", 5};
constexpr Endpoint inspectorSettings{"/api/connection-inspector/settings", 5};
constexpr Endpoint discoverHqPlayers{"/api/hqplayers/discover", 20};
constexpr Endpoint selectHqPlayer{"/api/hqplayer/select", 20};
constexpr Endpoint addHqPlayer{"/api/config/hqplayer", 20};
constexpr Endpoint rawData{"/api/admin/raw-data", 5};
constexpr Endpoint diagnosticLog{"/api/diagnostic-log", 5};
constexpr Endpoint rankingLog{"/api/ranking/log", 5};
constexpr Endpoint roonLog{"/api/roon/log", 5};
} // namespace Endpoints

Endpoint documentEndpoint(BridgeAPI::Document which) {
    switch (which) {
    case BridgeAPI::Document::rawData:
        return Endpoints::rawData;
    case BridgeAPI::Document::diagnosticLog:
        return Endpoints::diagnosticLog;
    case BridgeAPI::Document::rankingLog:
        return Endpoints::rankingLog;
    case BridgeAPI::Document::roonLog:
        break;
    }
    return Endpoints::roonLog;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Errors of the connection itself (refused, timed out, TLS, dropped, proxy), as opposed to the codes Qt
// derives from an HTTP status that did arrive. Qt reports a server's own 407 as a proxy error.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return code >= 1 && code < 200 && error != QNetworkReply::ProxyAuthenticationRequiredError;
}

PlatformError timedOut() {
    return PlatformError(
        PlatformError::Domain::network, QNetworkReply::TimeoutError,
        QStringLiteral("Zeitüberschreitung: Der Bridge Server hat nicht rechtzeitig geantwortet. / "
                       "Timed out: the Bridge Server did not answer in time."));
}

PlatformError notTrusted() {
    return PlatformError(PlatformError::Domain::network, QNetworkReply::SslHandshakeFailedError,
                         QStringLiteral("Das Zertifikat des Bridge Servers ist nicht vertrauenswürdig. / "
                                        "The Bridge Server's certificate is not trusted."));
}

// A reply that asks for a password: the Bridge Server never does, so whoever asks is not trusted.
bool isChallenge(const QNetworkReply& reply, const QVariant& status) {
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    return (code == 401 && reply.hasRawHeader("WWW-Authenticate")) ||
           (code == 407 && reply.hasRawHeader("Proxy-Authenticate"));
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

std::shared_ptr<QNetworkAccessManager> makeNetwork() {
    auto network = std::make_shared<QNetworkAccessManager>();
    network->setCookieJar(new RefusingCookieJar(network.get()));
    network->setCache(nullptr);
    // An explicit proxy setting keeps Qt from consulting http_proxy and friends.
    network->setProxy(QNetworkProxy::NoProxy);
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network->setStrictTransportSecurityEnabled(false);
    network->setAutoDeleteReplies(false);
    return network;
}

// The network manager for requests under the current CA file and the TLS settings they are made with.
struct BridgeRoute {
    std::shared_ptr<QNetworkAccessManager> network;
    QSslConfiguration tls;
};

} // namespace

class BridgeSession {
public:
    BridgeSession(QString caCertificate, QString baseUrl)
        : caCertificate(std::move(caCertificate)), baseUrl(std::move(baseUrl)) {}

    // Qt keeps the settings a connection was made with for every later request to the same server, so a
    // changed CA file gets a network manager of its own, and with it new connections. Requests in flight
    // hold the manager they started on and finish on their own connections.
    BridgeRoute route() {
        const std::optional<QSslCertificate> anchor = BridgeTLS::readAnchor(caCertificate);
        // Certificates compare by their encoding; one read from unchanged bytes is the same object.
        if (!network || anchor != anchorInUse) {
            network = makeNetwork();
            anchorInUse = anchor;
        }
        return {network, BridgeTLS::configuration(anchor)};
    }

    const QString caCertificate;
    const QString baseUrl;

private:
    std::shared_ptr<QNetworkAccessManager> network;
    std::optional<QSslCertificate> anchorInUse;
};

namespace {

QNetworkRequest makeRequest(const BridgeSession& session, const BridgeRoute& route, const QString& path) {
    QNetworkRequest request(QUrl(session.baseUrl + path));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // No credentials of any kind: without this Qt answers an NTLM or Negotiate challenge by itself.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setSslConfiguration(route.tls);
    return request;
}

QCoro::Task<QByteArray> sendOn(std::shared_ptr<BridgeSession> session, Endpoint endpoint,
                               std::optional<QByteArray> body) {
    const QString path = QString::fromLatin1(endpoint.path);
    const double timeoutSeconds = endpoint.timeoutSeconds;
    // Declared before the reply, so the manager outlives it.
    const BridgeRoute route = session->route();
    QNetworkRequest request = makeRequest(*session, route, path);
    ReplyHandle reply;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply.reset(route.network->post(request, *body));
    } else {
        reply.reset(route.network->get(request));
    }
    QNetworkReply* const raw = reply.get();

    bool refused = false;
    const QString host = request.url().host();
    QObject::connect(raw, &QNetworkReply::encrypted, raw, [raw, host, &refused] {
        if (!BridgeTLS::acceptsPeer(host, raw->sslConfiguration().peerCertificate())) {
            refused = true;
            raw->abort();
        }
    });

    // Our own transfer time-out, restarted by every progress as Qt's is, so that running out of time is
    // told apart from any other cancellation.
    bool expired = false;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(static_cast<int>(std::lround(timeoutSeconds * 1000)));
    QObject::connect(&idle, &QTimer::timeout, raw, [raw, &expired] {
        expired = true;
        raw->abort();
    });
    const auto progressed = [&idle] { idle.start(); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, progressed);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, progressed);
    idle.start();

    co_await qCoro(raw).waitForFinished();
    idle.stop();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (expired)
        throw timedOut();
    if (refused || error == QNetworkReply::SslHandshakeFailedError || isChallenge(*reply, statusAttribute))
        throw notTrusted();
    if (error != QNetworkReply::NoError && (isTransportError(error) || !statusAttribute.isValid()))
        throw PlatformError(PlatformError::Domain::network, error, reply->errorString());
    // A reused connection was checked when it was made; this keeps any path round that check from passing.
    if (!BridgeTLS::acceptsPeer(host, reply->sslConfiguration().peerCertificate()))
        throw notTrusted();
    if (!statusAttribute.isValid())
        throw ManagerError::invalidResponse();

    const int status = statusAttribute.toInt();
    const QByteArray bytes = reply->readAll();
    if (status >= 200 && status <= 299)
        co_return bytes;
    throw ManagerError::requestFailed(status, requestFailedMessage(bytes));
}

// The monitor view lists every connection; decoding thousands of them would hold the main thread.
QFuture<InspectorSnapshot> decodeInBackground(QByteArray bytes) {
    auto promise = std::make_shared<QPromise<InspectorSnapshot>>();
    QFuture<InspectorSnapshot> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes)] {
        try {
            promise->addResult(decodeInspectorSnapshot(bytes));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QCoro::Task<InspectorSnapshot> fetchSnapshot(std::shared_ptr<BridgeSession> session, Endpoint endpoint,
                                             bool managerView) {
    QByteArray bytes = co_await sendOn(session, endpoint, std::nullopt);
    std::optional<InspectorSnapshot> decoded;
    if (managerView) {
        decoded = decodeInspectorSnapshot(bytes);
    } else {
        QFuture<InspectorSnapshot> decoding = decodeInBackground(std::move(bytes));
        decoded = co_await decoding;
    }
    InspectorSnapshot snapshot = std::move(*decoded);
    if (managerView && !acceptsManagerView(snapshot))
        throw ManagerError::invalidResponse();
    co_return snapshot;
}

QCoro::Task<std::optional<QString>> fetchAdvertisedAddress(std::shared_ptr<BridgeSession> session) {
    const QByteArray bytes = co_await sendOn(session, Endpoints::bridgeStatus, std::nullopt);
    co_return decodeBridgeStatus(bytes).advertisedAddress;
}

QCoro::Task<QString> fetchDocument(std::shared_ptr<BridgeSession> session, Endpoint endpoint) {
    const QByteArray bytes = co_await sendOn(session, endpoint, std::nullopt);
    try {
        co_return decodeTextResponse(bytes).text;
    } catch (const DecodingError&) {
        co_return decodeUtf8Lossy(bytes);
    }
}

QCoro::Task<void> sendLanguage(std::shared_ptr<BridgeSession> session, QString code) {
    const QJsonObject body{{QStringLiteral("locale"), code}};
    const QByteArray bytes =
        co_await sendOn(session, Endpoints::uiLanguage, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const LocalePreference stored = decodeLocaleResponse(bytes).localePreference;
    if (!stored.locale || *stored.locale != code || stored.revision < 1)
        throw ManagerError::invalidResponse();
}

// `body` maps text to Boolean or text.
QCoro::Task<void> postOn(std::shared_ptr<BridgeSession> session, Endpoint endpoint, QJsonObject body) {
    co_await sendOn(session, endpoint, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject enabledBody(bool enabled) {
    return QJsonObject{{QStringLiteral("enabled"), enabled}};
}

} // namespace

BridgeAPI::BridgeAPI(const QString& caCertificate, const QString& baseUrl)
    : session(std::make_shared<BridgeSession>(caCertificate, baseUrl)) {}

QCoro::Task<InspectorSnapshot> BridgeAPI::snapshot() const {
    return fetchSnapshot(session, Endpoints::managerSnapshot, true);
}

QCoro::Task<InspectorSnapshot> BridgeAPI::monitor() const {
    return fetchSnapshot(session, Endpoints::monitorSnapshot, false);
}

QCoro::Task<QByteArray> BridgeAPI::managerViewBytes() const {
    return sendOn(session, Endpoints::managerSnapshot, std::nullopt);
}

QCoro::Task<QByteArray> BridgeAPI::monitorViewBytes() const {
    return sendOn(session, Endpoints::monitorSnapshot, std::nullopt);
}

QCoro::Task<std::optional<QString>> BridgeAPI::advertisedAddress() const {
    return fetchAdvertisedAddress(session);
}

QCoro::Task<QString> BridgeAPI::document(Document which) const {
    return fetchDocument(session, documentEndpoint(which));
}

QCoro::Task<void> BridgeAPI::setLanguage(QString code) const {
    return sendLanguage(session, std::move(code));
}

QCoro::Task<void> BridgeAPI::requestStop() const {
    return postOn(session, Endpoints::stop, QJsonObject());
}

QCoro::Task<void> BridgeAPI::setDiagnosticLog(bool enabled) const {
    return postOn(session, Endpoints::diagnosticLogEnabled, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setRankingLog(bool enabled) const {
    return postOn(session, Endpoints::rankingLogEnabled, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setRoon(bool enabled) const {
    return postOn(session, Endpoints::roonSettings, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setRoonLog(bool enabled) const {
    return postOn(session, Endpoints::roonLogEnabled, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setInspector(bool enabled, bool logEnabled) const {
    return postOn(
        session, Endpoints::inspectorSettings,
        QJsonObject{{QStringLiteral("enabled"), enabled}, {QStringLiteral("logEnabled"), logEnabled}});
}

QCoro::Task<void> BridgeAPI::discoverHqPlayers() const {
    return postOn(session, Endpoints::discoverHqPlayers, QJsonObject());
}

QCoro::Task<void> BridgeAPI::selectHqPlayer(QString id) const {
    return postOn(session, Endpoints::selectHqPlayer, QJsonObject{{QStringLiteral("id"), id}});
}

QCoro::Task<void> BridgeAPI::addHqPlayer(QString host) const {
    return postOn(session, Endpoints::addHqPlayer, QJsonObject{{QStringLiteral("host"), host}});
}

QString BridgeAPI::caCertificate() const {
    return session->caCertificate;
}

QString BridgeAPI::baseUrl() const {
    return session->baseUrl;
}
