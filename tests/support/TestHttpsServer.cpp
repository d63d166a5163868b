#include "TestHttpsServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 407:
        return "Proxy Authentication Required";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

TestHttpsServer::TestHttpsServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QObject(parent) {
    setCertificate(certificate, key);
    server.setHandshakeTimeout(10000);
    // Asking, unlike insisting, takes whatever certificate a client offers, so it can be counted.
    connect(&server, &QSslServer::sslErrors, this, [this](QSslSocket* socket, const QList<QSslError>&) {
        if (clientCertificateMode == QSslSocket::QueryPeer)
            socket->ignoreSslErrors();
    });
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (server.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection());
            if (socket)
                serve(socket);
        }
    });
}

void TestHttpsServer::setCertificate(const QSslCertificate& presented, const QSslKey& presentedKey) {
    certificate = presented;
    key = presentedKey;
    configure();
}

void TestHttpsServer::setClientCertificateMode(QSslSocket::PeerVerifyMode mode) {
    clientCertificateMode = mode;
    configure();
}

void TestHttpsServer::setProtocol(QSsl::SslProtocol chosen) {
    protocol = chosen;
    configure();
}

void TestHttpsServer::configure() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(clientCertificateMode);
    config.setProtocol(protocol);
    // No anchors: any client certificate fails verification, which is what VerifyPeer is for here.
    config.setCaCertificates({});
    server.setSslConfiguration(config);
}

bool TestHttpsServer::listen() {
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpsServer::port() const {
    return server.serverPort();
}

QString TestHttpsServer::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:") + QString::number(port());
}

void TestHttpsServer::setReply(const QByteArray& target, const Reply& reply) {
    replies.insert(target, reply);
}

void TestHttpsServer::closeAllConnections() {
    const auto sockets = buffers.keys();
    for (QSslSocket* socket : sockets)
        socket->disconnectFromHost();
}

void TestHttpsServer::serve(QSslSocket* socket) {
    const int connection = ++accepted;
    if (!socket->peerCertificate().isNull())
        ++clientCertificates;
    socket->setParent(this);
    buffers.insert(socket, {});
    connect(socket, &QSslSocket::readyRead, this,
            [this, socket, connection] { readFrom(socket, connection); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        buffers.remove(socket);
        socket->deleteLater();
    });
    readFrom(socket, connection);
}

void TestHttpsServer::readFrom(QSslSocket* socket, int connection) {
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        request.connection = connection;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        received.append(request);
        answer(socket, request);
    }
}

void TestHttpsServer::answer(QSslSocket* socket, const Request& request) {
    const Reply reply =
        replies.value(request.target, Reply{404, R"({"error":"no such path"})", {}, 0, false});
    if (reply.noAnswer)
        return;
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += "Connection: keep-alive\r\n";
    bool hasContentType = false;
    for (const auto& [name, value] : reply.headers) {
        hasContentType = hasContentType || name.toLower() == "content-type";
        bytes += name + ": " + value + "\r\n";
    }
    if (!hasContentType)
        bytes += "Content-Type: application/json\r\n";
    bytes += "\r\n" + reply.body;
    QPointer<QSslSocket> target(socket);
    auto send = [target, bytes] {
        if (target)
            target->write(bytes);
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}
