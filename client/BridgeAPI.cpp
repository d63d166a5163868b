#include "BridgeAPI.h"

#include "BridgeTLS.h"
#include "FileStamp.h"
#include "ManagerError.h"
#include "TaskScope.h"
#include "Text.h"

#include <QDeadlineTimer>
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
#include <QThread>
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

// What a reply carries, which decides how much of it is read.
enum class ReplyKind { status, document, command };

// Every endpoint the manager calls, with how long a transfer may stall before it counts as timed out, how
// long the whole request may take, however steadily the reply trickles, and what kind of reply it gets.
struct Endpoint {
    const char* path;
    double timeoutSeconds;
    double deadlineSeconds;
    ReplyKind kind;
};

namespace Endpoints {
using enum ReplyKind;
constexpr Endpoint managerSnapshot{"/api/connection-inspector?manager=1", 2.5, 10, status};
constexpr Endpoint monitorSnapshot{"/api/connection-inspector?monitor=1", 2.5, 20, status};
constexpr Endpoint bridgeStatus{"/api/bridge-status", 2.5, 10, status};
constexpr Endpoint uiLanguage{"/api/ui-language", 5, 15, command};
constexpr Endpoint stop{"/api/stop", 3, 10, command};
constexpr Endpoint diagnosticLogEnabled{"/api/diagnostic-log/enabled", 5, 15, command};
constexpr Endpoint rankingLogEnabled{"/api/ranking/log/enabled", 5, 15, command};
constexpr Endpoint roonSettings{"/api/roon/settings", 5, 15, command};
constexpr Endpoint roonLogEnabled{"/api/roon/log/enabled", 5, 15, command};
constexpr Endpoint inspectorSettings{"/api/connection-inspector/settings", 5, 15, command};
constexpr Endpoint discoverHqPlayers{"/api/hqplayers/discover", 20, 60, command};
constexpr Endpoint selectHqPlayer{"/api/hqplayer/select", 20, 60, command};
constexpr Endpoint addHqPlayer{"/api/config/hqplayer", 20, 60, command};
constexpr Endpoint rawData{"/api/admin/raw-data", 5, 60, document};
constexpr Endpoint diagnosticLog{"/api/diagnostic-log", 5, 60, document};
constexpr Endpoint rankingLog{"/api/ranking/log", 5, 60, document};
constexpr Endpoint roonLog{"/api/roon/log", 5, 60, document};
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

// The limit as the largest whole unit that states it exactly.
QString sizeText(qint64 limit, const QString& bytes) {
    if (limit % (1024 * 1024) == 0)
        return QString::number(limit / (1024 * 1024)) + QStringLiteral(" MiB");
    if (limit % 1024 == 0)
        return QString::number(limit / 1024) + QStringLiteral(" KiB");
    return QString::number(limit) + u' ' + bytes;
}

PlatformError tooLarge(qint64 limit) {
    return PlatformError(
        PlatformError::Domain::network, QNetworkReply::UnknownContentError,
        QStringLiteral("Die Antwort des Bridge Servers ist größer als ") +
            sizeText(limit, QStringLiteral("Byte")) +
            QStringLiteral(" und wurde nicht verwendet. / The Bridge Server's reply is larger than ") +
            sizeText(limit, QStringLiteral("bytes")) + QStringLiteral(" and was not used."));
}

qint64 sizeLimit(const ReplyLimits& limits, ReplyKind kind) {
    switch (kind) {
    case ReplyKind::status:
        return limits.statusBytes;
    case ReplyKind::document:
        return limits.documentBytes;
    case ReplyKind::command:
        break;
    }
    return limits.commandBytes;
}

bool isSuccess(const QVariant& status) {
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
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

// An error body read only up to its limit: when it is an ErrorResponse whose text runs on past the cut,
// closing that text where the cut falls gives the same first 300 bytes as the whole body would (the limit
// is far above 300 bytes of text, escapes included). The closing is tried a few bytes further back too,
// for a cut inside an escape or a character.
std::optional<QString> errorTextOfCutBody(const QByteArray& prefix) {
    for (qsizetype back = 0; back <= 12 && back < prefix.size(); ++back) {
        try {
            return decodeErrorResponse(prefix.chopped(back) + QByteArrayLiteral("\"}")).error;
        } catch (const DecodingError&) {
        }
    }
    return std::nullopt;
}

// An error text is shown in one line of the window, so a server's own text is cut like a raw body.
QString requestFailedMessage(const QByteArray& body, bool cut) {
    try {
        return cutMessage(decodeErrorResponse(body).error.toUtf8());
    } catch (const DecodingError&) {
        if (cut)
            if (const std::optional<QString> text = errorTextOfCutBody(body))
                return cutMessage(text->toUtf8());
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
    BridgeSession(QString caCertificate, QString baseUrl, ReplyLimits limits)
        : caCertificate(std::move(caCertificate)), baseUrl(std::move(baseUrl)), limits(limits) {}

    // Qt keeps the settings a connection was made with for every later request to the same server, so a
    // changed CA file gets a network manager of its own, and with it new connections. Requests in flight
    // hold the manager they started on and finish on their own connections.
    BridgeRoute route() {
        // A CA file whose stamp has not changed is not read again for every request.
        const FileStamp stamp = FileStamp::of(caCertificate);
        if (!network || !stamp.vouchesFor(anchorStamp)) {
            const std::optional<QSslCertificate> anchor = BridgeTLS::readAnchor(caCertificate);
            // Certificates compare by their encoding; one read from unchanged bytes is the same object.
            if (!network || anchor != anchorInUse) {
                network = makeNetwork();
                anchorInUse = anchor;
                tls = BridgeTLS::configuration(anchor);
            }
        }
        anchorStamp = stamp;
        return {network, tls};
    }

    const QString caCertificate;
    const QString baseUrl;
    const ReplyLimits limits;

private:
    std::shared_ptr<QNetworkAccessManager> network;
    std::optional<QSslCertificate> anchorInUse;
    QSslConfiguration tls;
    std::optional<FileStamp> anchorStamp;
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

// The client a request is made through: its session and the stop that aborts the request.
struct Caller {
    std::shared_ptr<BridgeSession> session;
    std::stop_token cancellation;
};

// Aborts the reply when a stop is requested; from another thread the abort is handed to the reply's own.
struct AbortOnStop {
    QNetworkReply* reply;
    void operator()() const {
        if (QThread::currentThread() == reply->thread())
            reply->abort();
        else
            QMetaObject::invokeMethod(
                reply, [reply = reply] { reply->abort(); }, Qt::QueuedConnection);
    }
};

std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(std::lround(seconds * 1000));
}

QCoro::Task<QByteArray> sendOn(Caller caller, Endpoint endpoint, std::optional<QByteArray> body) {
    const std::shared_ptr<BridgeSession>& session = caller.session;
    throwIfCancelled(caller.cancellation);
    const QString path = QString::fromLatin1(endpoint.path);
    const ReplyLimits& limits = session->limits;
    const qint64 successLimit = sizeLimit(limits, endpoint.kind);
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

    // The body is taken as it arrives, so reading stops at the limit of its kind instead of after the
    // whole of it; an error reply gets the small limit of an error text.
    QByteArray bytes;
    bool overLimit = false;
    qint64 limit = successLimit;
    const auto take = [raw, successLimit, &limits, &bytes, &overLimit, &limit] {
        // An aborted reply is closed: it has nothing more to give, and reading it only warns.
        if (overLimit || !raw->isOpen())
            return;
        limit = isSuccess(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute)) ? successLimit
                                                                                    : limits.errorBytes;
        // What has arrived, never more than one byte past the limit: asked for the whole limit, QIODevice
        // sets aside a buffer that large for every read.
        const qint64 wanted = std::min(raw->bytesAvailable(), limit + 1 - bytes.size());
        if (wanted > 0)
            bytes += raw->read(wanted);
        if (bytes.size() > limit) {
            overLimit = true;
            bytes.truncate(limit);
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);

    // Our own transfer time-out, restarted by every progress as Qt's is, so that running out of time is
    // told apart from any other cancellation; and the deadline of the whole request, which a reply that
    // trickles cannot push back. One timer keeps both: it is set to whichever comes first.
    bool expired = false;
    const std::chrono::milliseconds stall = milliseconds(endpoint.timeoutSeconds);
    const QDeadlineTimer deadline(limits.requestDeadline.value_or(milliseconds(endpoint.deadlineSeconds)),
                                  Qt::PreciseTimer);
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    limitTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limitTimer, &QTimer::timeout, raw, [raw, &expired] {
        expired = true;
        raw->abort();
    });
    const auto progressed = [&limitTimer, &deadline, stall] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        limitTimer.start(std::min(stall, left));
    };
    QObject::connect(raw, &QNetworkReply::uploadProgress, &limitTimer, progressed);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &limitTimer, progressed);
    progressed();

    {
        const std::stop_callback<AbortOnStop> onStop(caller.cancellation, AbortOnStop{raw});
        co_await qCoro(raw).waitForFinished();
    }
    limitTimer.stop();
    take();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (caller.cancellation.stop_requested() && !overLimit && error == QNetworkReply::OperationCanceledError)
        throw cancelledError();
    if (expired)
        throw timedOut();
    if (refused || error == QNetworkReply::SslHandshakeFailedError || isChallenge(*reply, statusAttribute) ||
        BridgeTLS::isClientCertificateDemand(reply->errorString()))
        throw notTrusted();
    if (!overLimit && error != QNetworkReply::NoError &&
        (isTransportError(error) || !statusAttribute.isValid()))
        throw PlatformError(PlatformError::Domain::network, error, reply->errorString());
    // A reused connection was checked when it was made; this keeps any path round that check from passing.
    if (!BridgeTLS::acceptsPeer(host, reply->sslConfiguration().peerCertificate()))
        throw notTrusted();
    if (!statusAttribute.isValid())
        throw ManagerError::invalidResponse();

    const int status = statusAttribute.toInt();
    if (status >= 200 && status <= 299) {
        if (overLimit)
            throw tooLarge(limit);
        co_return bytes;
    }
    throw ManagerError::requestFailed(status, requestFailedMessage(bytes, overLimit));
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

QCoro::Task<InspectorSnapshot> fetchSnapshot(Caller caller, Endpoint endpoint, bool managerView) {
    QByteArray bytes = co_await sendOn(caller, endpoint, std::nullopt);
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

QCoro::Task<std::optional<QString>> fetchAdvertisedAddress(Caller caller) {
    const QByteArray bytes = co_await sendOn(caller, Endpoints::bridgeStatus, std::nullopt);
    co_return decodeBridgeStatus(bytes).advertisedAddress;
}

QCoro::Task<QString> fetchDocument(Caller caller, Endpoint endpoint) {
    const QByteArray bytes = co_await sendOn(caller, endpoint, std::nullopt);
    try {
        co_return decodeTextResponse(bytes).text;
    } catch (const DecodingError&) {
        co_return decodeUtf8Lossy(bytes);
    }
}

QCoro::Task<void> sendLanguage(Caller caller, QString code) {
    const QJsonObject body{{QStringLiteral("locale"), code}};
    const QByteArray bytes =
        co_await sendOn(caller, Endpoints::uiLanguage, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const LocalePreference stored = decodeLocaleResponse(bytes).localePreference;
    if (!stored.locale || *stored.locale != code || stored.revision < 1)
        throw ManagerError::invalidResponse();
}

// `body` maps text to Boolean or text.
QCoro::Task<void> postOn(Caller caller, Endpoint endpoint, QJsonObject body) {
    co_await sendOn(caller, endpoint, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject enabledBody(bool enabled) {
    return QJsonObject{{QStringLiteral("enabled"), enabled}};
}

} // namespace

BridgeAPI::BridgeAPI(const QString& caCertificate, const QString& baseUrl, ReplyLimits limits)
    : session(std::make_shared<BridgeSession>(caCertificate, baseUrl, limits)) {}

BridgeAPI BridgeAPI::withCancellation(std::stop_token stop) const {
    BridgeAPI bound = *this;
    bound.cancellation = std::move(stop);
    return bound;
}

BridgeAPI BridgeAPI::withOwnSession() const {
    BridgeAPI separate = *this;
    separate.session =
        std::make_shared<BridgeSession>(session->caCertificate, session->baseUrl, session->limits);
    return separate;
}

QCoro::Task<InspectorSnapshot> BridgeAPI::snapshot() const {
    return fetchSnapshot(Caller{session, cancellation}, Endpoints::managerSnapshot, true);
}

QCoro::Task<InspectorSnapshot> BridgeAPI::monitor() const {
    return fetchSnapshot(Caller{session, cancellation}, Endpoints::monitorSnapshot, false);
}

QCoro::Task<QByteArray> BridgeAPI::managerViewBytes() const {
    return sendOn(Caller{session, cancellation}, Endpoints::managerSnapshot, std::nullopt);
}

QCoro::Task<QByteArray> BridgeAPI::monitorViewBytes() const {
    return sendOn(Caller{session, cancellation}, Endpoints::monitorSnapshot, std::nullopt);
}

QCoro::Task<std::optional<QString>> BridgeAPI::advertisedAddress() const {
    return fetchAdvertisedAddress(Caller{session, cancellation});
}

QCoro::Task<QString> BridgeAPI::document(Document which) const {
    return fetchDocument(Caller{session, cancellation}, documentEndpoint(which));
}

QCoro::Task<void> BridgeAPI::setLanguage(QString code) const {
    return sendLanguage(Caller{session, cancellation}, std::move(code));
}

QCoro::Task<void> BridgeAPI::requestStop() const {
    return postOn(Caller{session, cancellation}, Endpoints::stop, QJsonObject());
}

QCoro::Task<void> BridgeAPI::setDiagnosticLog(bool enabled) const {
    return postOn(Caller{session, cancellation}, Endpoints::diagnosticLogEnabled, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setRankingLog(bool enabled) const {
    return postOn(Caller{session, cancellation}, Endpoints::rankingLogEnabled, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setRoon(bool enabled) const {
    return postOn(Caller{session, cancellation}, Endpoints::roonSettings, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setRoonLog(bool enabled) const {
    return postOn(Caller{session, cancellation}, Endpoints::roonLogEnabled, enabledBody(enabled));
}

QCoro::Task<void> BridgeAPI::setInspector(bool enabled, bool logEnabled) const {
    return postOn(
        Caller{session, cancellation}, Endpoints::inspectorSettings,
        QJsonObject{{QStringLiteral("enabled"), enabled}, {QStringLiteral("logEnabled"), logEnabled}});
}

QCoro::Task<void> BridgeAPI::discoverHqPlayers() const {
    return postOn(Caller{session, cancellation}, Endpoints::discoverHqPlayers, QJsonObject());
}

QCoro::Task<void> BridgeAPI::selectHqPlayer(QString id) const {
    return postOn(Caller{session, cancellation}, Endpoints::selectHqPlayer,
                  QJsonObject{{QStringLiteral("id"), id}});
}

QCoro::Task<void> BridgeAPI::addHqPlayer(QString host) const {
    return postOn(Caller{session, cancellation}, Endpoints::addHqPlayer,
                  QJsonObject{{QStringLiteral("host"), host}});
}

QString BridgeAPI::caCertificate() const {
    return session->caCertificate;
}

QString BridgeAPI::baseUrl() const {
    return session->baseUrl;
}
