#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

// A small scripted HTTPS/1.1 server inside the test process: it answers each path with a prepared reply and
// records the requests exactly as they arrived, so tests can look at the bytes the client really sent.
class TestHttpsServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool noAnswer = false;
    };

    struct Request {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        int connection = 0;
    };

    TestHttpsServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);

    // Listens on 127.0.0.1 with a free port.
    bool listen();
    quint16 port() const;
    QString baseUrl() const;

    void setReply(const QByteArray& target, const Reply& reply);
    void setCertificate(const QSslCertificate& certificate, const QSslKey& key);
    // QueryPeer asks every new connection for a client certificate, VerifyPeer insists on one.
    void setClientCertificateMode(QSslSocket::PeerVerifyMode mode);
    // The TLS versions new connections may use; by default whatever Qt and OpenSSL agree on.
    void setProtocol(QSsl::SslProtocol protocol);

    const QList<Request>& requests() const { return received; }
    int connectionsAccepted() const { return accepted; }
    // Connections the server still holds open.
    int openConnections() const { return int(buffers.size()); }
    // Connections whose client presented a certificate.
    int clientCertificatesSeen() const { return clientCertificates; }
    void closeAllConnections();

private:
    void serve(QSslSocket* socket);
    void readFrom(QSslSocket* socket, int connection);
    void answer(QSslSocket* socket, const Request& request);

    QSslServer server;
    QSslCertificate certificate;
    QSslKey key;
    QSslSocket::PeerVerifyMode clientCertificateMode = QSslSocket::VerifyNone;
    QSsl::SslProtocol protocol = QSsl::SecureProtocols;
    QHash<QByteArray, Reply> replies;
    QList<Request> received;
    QHash<QSslSocket*, QByteArray> buffers;
    int accepted = 0;
    int clientCertificates = 0;

    void configure();
};
