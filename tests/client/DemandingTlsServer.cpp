/*
 * Runs a loopback TLS server on a worker thread and requires a client certificate in each
 * handshake. The constructor binds the port and starts the thread; serve() prepares one context
 * and then handles connections one after another. Waits for a connection, for data and for the
 * client's close all go through readable(), which also watches the stop flag. That flag and the
 * byte count are atomics because the test's thread and the worker share them.
 */
#include "DemandingTlsServer.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct FreeContext {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct FreeSsl {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The BIO refers to the bytes without copying them, so the array has to outlive it.
std::unique_ptr<BIO, FreeBio> memory(const QByteArray& bytes) {
    return std::unique_ptr<BIO, FreeBio>(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Waits, in short steps so the destructor can end it, until `fd` is readable.
bool readable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        pollfd entry{fd, POLLIN, 0};
        // The 50 ms limit bounds how long a change of the stop flag goes unnoticed; a time-out
        // returns 0 and goes round again.
        const int ready = ::poll(&entry, 1, 50);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
    return false;
}

} // namespace

DemandingTlsServer::DemandingTlsServer(const QByteArray& certificatePem, const QByteArray& keyPem,
                                       Version version) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // On failure boundPort stays 0 and no thread starts; the destructor still closes a socket that
    // was opened.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    boundPort = ntohs(address.sin_port);
    // The PEM data is captured by copy, since the caller's arrays may be gone while the thread
    // still runs.
    worker = std::thread([this, certificatePem, keyPem, version] { serve(certificatePem, keyPem, version); });
}

DemandingTlsServer::~DemandingTlsServer() {
    // The flag has to be set before the join, or the worker would keep waiting. The listener is
    // closed last because the worker polls it until it ends.
    stopping = true;
    if (worker.joinable())
        worker.join();
    if (listener >= 0)
        ::close(listener);
}

void DemandingTlsServer::serve(const QByteArray& certificatePem, const QByteArray& keyPem, Version version) {
    const std::unique_ptr<SSL_CTX, FreeContext> context(SSL_CTX_new(TLS_server_method()));
    const std::unique_ptr<X509, FreeCertificate> certificate(
        PEM_read_bio_X509(memory(certificatePem).get(), nullptr, nullptr, nullptr));
    const std::unique_ptr<EVP_PKEY, FreeKey> key(
        PEM_read_bio_PrivateKey(memory(keyPem).get(), nullptr, nullptr, nullptr));
    if (!context || !certificate || !key || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        return;
    // Minimum and maximum are set to the same version, so a client that does not offer it cannot
    // connect.
    const int wanted = version == Version::tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
    SSL_CTX_set_min_proto_version(context.get(), wanted);
    SSL_CTX_set_max_proto_version(context.get(), wanted);
    // Any certificate would do; none is what fails.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX*) { return 1; });

    while (readable(listener, stopping)) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        const std::unique_ptr<SSL, FreeSsl> ssl(SSL_new(context.get()));
        SSL_set_fd(ssl.get(), connection);
        if (SSL_accept(ssl.get()) == 1) {
            char buffer[4096];
            while (readable(connection, stopping)) {
                const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
                if (got <= 0)
                    break;
                received += got;
            }
        }
        // OpenSSL's error queue belongs to the thread, so entries from a failed handshake would
        // otherwise linger into the next connection.
        ERR_clear_error();
        // Lets the alert reach the client before the connection closes.
        SSL_shutdown(ssl.get());
        ::shutdown(connection, SHUT_WR);
        char drain[512];
        // Closing a socket with unread data can reset the connection and lose the alert, so input
        // is discarded until the client closes.
        while (readable(connection, stopping) && ::read(connection, drain, sizeof drain) > 0) {
        }
        ::close(connection);
    }
}
