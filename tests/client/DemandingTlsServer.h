#pragma once

#include <QByteArray>

#include <atomic>
#include <thread>

// A TLS server on 127.0.0.1 that insists on a client certificate the way OpenSSL itself does it: it fails
// the handshake with an alert (handshake failure under TLS 1.2, "certificate required" after the handshake
// under TLS 1.3). Qt's own server only drops such a connection. It serves one connection on its own thread.
class DemandingTlsServer {
public:
    enum class Version { tls12, tls13 };

    DemandingTlsServer(const QByteArray& certificatePem, const QByteArray& keyPem, Version version);
    ~DemandingTlsServer();
    DemandingTlsServer(const DemandingTlsServer&) = delete;
    DemandingTlsServer& operator=(const DemandingTlsServer&) = delete;

    // Zero when it could not listen.
    quint16 port() const { return boundPort; }
    // Application bytes the client got through, which it never should; read after the client is done.
    qsizetype bytesReceived() const { return received.load(); }

private:
    void serve(const QByteArray& certificatePem, const QByteArray& keyPem, Version version);

    int listener = -1;
    quint16 boundPort = 0;
    std::atomic<qsizetype> received{0};
    std::atomic<bool> stopping{false};
    std::thread worker;
};
