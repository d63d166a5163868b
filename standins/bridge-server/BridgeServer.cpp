/*
 * Runs a local HTTPS interface and a plain HTTP player page, both bound to the loopback address,
 * on top of a simulated state whose settings live in a data directory. start() builds the parts in
 * a fixed order: directory, certificates, simulation, API, then the two listeners and the ready
 * notice. An accepted socket is handed to an HttpConnection, HTTPS requests go on to the API, and
 * the API reaches back through callbacks to save settings or to stop. Startup problems surface as
 * std::runtime_error, whereas a failed settings write is just printed.
 */
#include "BridgeServer.h"

#include "AtomicFile.h"
#include "Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

const QString configName = QStringLiteral("config.json");
const QString settingsName = QStringLiteral("standin-state.json");
const QString serverVersion = QStringLiteral("1.0.0-standin");

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QSslConfiguration tlsConfiguration(const ServerIdentity& identity) {
    const QSslCertificate leaf(identity.leaf.certificatePem, QSsl::Pem);
    const QSslCertificate issuer(identity.issuer.certificatePem, QSsl::Pem);
    const QSslKey key(identity.leaf.privateKeyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    // Qt reports an unparsable certificate, or a key that is not a readable EC key, as a null
    // object rather than as an error, so this has to be tested before use.
    if (leaf.isNull() || key.isNull())
        fail(QStringLiteral("the server certificate or its key could not be loaded into the TLS library"));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // A self-signed leaf equals its issuer and is sent once; otherwise the issuer follows the
    // leaf, because TLS expects the server's own certificate first.
    configuration.setLocalCertificateChain(leaf == issuer ? QList<QSslCertificate>{leaf}
                                                          : QList<QSslCertificate>{leaf, issuer});
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

} // namespace

BridgeServer::BridgeServer(ServerOptions options, QObject* parent)
    : QObject(parent), options(std::move(options)) {}

BridgeServer::~BridgeServer() = default;

void BridgeServer::prepareDataDirectory() {
    const QDir directory(options.dataDirectory);
    // An existing directory is used as it stands, permissions included.
    if (directory.exists())
        return;
    const QString absolute = directory.absolutePath();
    QDir parent = QFileInfo(absolute).dir();
    // Missing ancestors get default permissions; just the last directory is limited to its owner.
    if (!parent.mkpath(QStringLiteral(".")) ||
        !parent.mkdir(QFileInfo(absolute).fileName(),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fail(QStringLiteral("cannot create the data directory %1").arg(absolute));
}

std::optional<QString> BridgeServer::readAdvertisedAddress() const {
    const QString path = QDir(options.dataDirectory).filePath(configName);
    QFile file(path);
    if (!file.exists()) {
        // The server owns this file; having it in place lets the manager pin an address later.
        try {
            writeFileAtomically(path, "{}\n");
        } catch (const Failure& failure) {
            std::fprintf(stderr, "tolva-bridge-server: %s\n", failure.what());
        }
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Unparsable JSON yields an empty object, so the loop finds nothing and the result is the same
    // as for a missing key.
    const QJsonObject object = document.object();
    // Lookups by key are case-sensitive, hence the walk over the entries. The first match decides,
    // and a value that is not a string counts as no address.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(QStringLiteral("advertisedAddress"), Qt::CaseInsensitive) == 0)
            return it.value().isString() ? std::optional<QString>(it.value().toString()) : std::nullopt;
    return std::nullopt;
}

StoredSettings BridgeServer::readSettings() const {
    QFile file(QDir(options.dataDirectory).filePath(settingsName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Broken JSON becomes an empty object, which fromJson() turns into the defaults.
    return StoredSettings::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

// A failed write does not reach the caller; the new settings stay in force in memory.
void BridgeServer::saveSettings(const StoredSettings& settings) const {
    try {
        writeFileAtomically(QDir(options.dataDirectory).filePath(settingsName),
                            QJsonDocument(settings.toJson()).toJson(QJsonDocument::Indented));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "tolva-bridge-server: %s\n", failure.what());
    }
}

void BridgeServer::start() {
    BridgeApi::Context context;
    if (!options.faultsFile.isEmpty())
        context.faults = readFaults(options.faultsFile);

    prepareDataDirectory();
    const CertForge::Issued bridgeCa = loadOrCreateBridgeCa(options.dataDirectory);
    const ServerIdentity identity = makeServerIdentity(options.certificateMode, bridgeCa);

    simulation = std::make_unique<BridgeSimulation>(readSettings(), serverVersion, options.pace);
    // The API gets a bare pointer. Members are destroyed in reverse order, so simulation must stay
    // declared above api to outlive it.
    context.simulation = simulation.get();
    context.advertisedAddress = readAdvertisedAddress();
    context.saveSettings = [this](const StoredSettings& settings) { saveSettings(settings); };
    context.stopRequested = [this] { stopRequested(); };
    api = std::make_unique<BridgeApi>(std::move(context));

    httpsServer = new QSslServer(this);
    httpsServer->setSslConfiguration(tlsConfiguration(identity));
    connect(httpsServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several queued sockets, so the queue is drained until it
        // returns null.
        while (QTcpSocket* socket = httpsServer->nextPendingConnection())
            new HttpConnection(
                socket, [this](const HttpRequest& request) { return api->handle(request); }, this);
    });
    // Port 0 lets the system pick a free port; announceReady() reads the real number back.
    if (!httpsServer->listen(QHostAddress::LocalHost, options.port))
        fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                 .arg(options.port)
                 .arg(httpsServer->errorString()));

    playerServer = new QTcpServer(this);
    connect(playerServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = playerServer->nextPendingConnection())
            new HttpConnection(socket, handlePlayerPage, this);
    });
    if (!playerServer->listen(QHostAddress::LocalHost, options.playerPort))
        fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                 .arg(options.playerPort)
                 .arg(playerServer->errorString()));

    announceReady();
}

// Must run after both listeners are up, because serverPort() returns 0 until then. The ready file
// is written before the line on stdout, so whoever sees that line can already read the file.
void BridgeServer::announceReady() {
    const QByteArray https = QByteArray::number(httpsServer->serverPort());
    const QByteArray http = QByteArray::number(playerServer->serverPort());
    if (!options.readyFile.isEmpty()) {
        try {
            writeFileAtomically(options.readyFile,
                                "https=" + https + "\nhttp=" + http +
                                    "\npid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
        } catch (const Failure& failure) {
            fail(QString::fromUtf8(failure.what()));
        }
    }
    std::printf("ready https=%s http=%s\n", https.constData(), http.constData());
    // Output to a pipe is block-buffered; without the flush a waiting parent process might not see
    // the line.
    std::fflush(stdout);
}

void BridgeServer::stopRequested() {
    // The stopping flag drops repeated requests, so finished() is triggered once.
    if (options.ignoreStop || stopping)
        return;
    stopping = true;
    // No new connections from here on, as a shutting-down server would behave.
    httpsServer->close();
    playerServer->close();
    // A delay of 500 makes finished() come from the event loop half a second later; with 0 it is
    // emitted before this call returns.
    if (options.stopDelayMs > 0)
        QTimer::singleShot(options.stopDelayMs, this, &BridgeServer::finished);
    else
        emit finished();
}
