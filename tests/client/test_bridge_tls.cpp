/*
 * Checks which server certificates the client accepts for a given CA file, and from when on a
 * changed CA file counts. Each test forges certificates, writes the CA file, starts a server with
 * a chosen identity and asks for the advertised address. trustMatrix covers the combinations of
 * certificate, file and host, while the other two tests replace CA and certificate during the life
 * of one client. All tests use the same file path, so each one puts the file into the state it
 * needs before its first request.
 */
#include "BridgeAPI.h"
#include "Outcome.h"
#include "TestHttpsServer.h"
#include "TlsFixture.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Reply = TestHttpsServer::Reply;

namespace {

// serverPresenting() sets the reply for this path, and advertisedAddress() asks for it.
const QByteArray statusPath = "/api/bridge-status";
// The one text expected for every refusal in trustMatrix, whether the certificate, the CA file or
// the host is at fault.
const QString untrustedText =
    QStringLiteral("Das Zertifikat des Bridge Servers ist nicht vertrauenswürdig. / "
                   "The Bridge Server's certificate is not trusted.");

} // namespace

// Holds only what the tests can share; servers and clients are created in each test, so no
// connection passes from one to the next.
class TestBridgeTLS : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The CA that a correct setup trusts. otherCa is the foreign one, used once as issuer and once
    // as the content of the CA file.
    CertForge::Issued bridgeCa;
    CertForge::Issued otherCa;

    QString caPath() const { return dir.filePath("bridge-ca.cer"); }

    // Returns a listening server that already answers the status request; the caller owns it, and
    // it ends with the test.
    std::unique_ptr<TestHttpsServer> serverPresenting(const CertForge::Issued& presented) {
        auto server = std::make_unique<TestHttpsServer>(certificateOf(presented), keyOf(presented));
        server->setReply(statusPath, Reply{200, R"({"advertisedAddress":"10.0.0.7"})", {}, 0, false});
        // QVERIFY contains a plain return and cannot be used in a function with a result, so a
        // failure ends the whole run here.
        if (!server->listen())
            qFatal("cannot listen");
        return server;
    }

    // Issues a server certificate from the given CA. Dates left out stay null, which leaves the
    // period of validity to CertForge; only the rows about time set them.
    static CertForge::Issued leaf(const CertForge::Issued& issuer, const QString& commonName, QStringList dns,
                                  QStringList ips,
                                  CertForge::ExtendedUsage usage = CertForge::ExtendedUsage::serverAuth,
                                  QDateTime notBefore = {}, QDateTime notAfter = {}) {
        CertForge::CertificateRequest request;
        request.commonName = commonName;
        request.dnsNames = dns;
        request.ipAddresses = ips;
        request.extendedUsage = usage;
        request.notBefore = notBefore;
        request.notAfter = notAfter;
        return CertForge::issue(issuer, request);
    }

private slots:
    // Both CAs are made once, because trustMatrix runs anew for each row and only needs new
    // leaves.
    void initTestCase() {
        bridgeCa = CertForge::makeCertificateAuthority(QStringLiteral("Bridge CA"));
        otherCa = CertForge::makeCertificateAuthority(QStringLiteral("Other CA"));
    }

    // The first row is the correct setup, and the others depart from it. The first two columns are
    // keys which trustMatrix translates into a certificate and a file.
    void trustMatrix_data() {
        QTest::addColumn<QString>("presented");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("right CA") << "bridge"
                                  << "der"
                                  << "127.0.0.1" << true;
        // A certificate that states no extended usage is not restricted to one, unlike the row for
        // client use only.
        QTest::newRow("certificate without extended usage") << "no-usage"
                                                            << "der"
                                                            << "127.0.0.1" << true;
        QTest::newRow("other CA") << "other-ca"
                                  << "der"
                                  << "127.0.0.1" << false;
        QTest::newRow("expired") << "expired"
                                 << "der"
                                 << "127.0.0.1" << false;
        QTest::newRow("not yet valid") << "not-yet-valid"
                                       << "der"
                                       << "127.0.0.1" << false;
        // The certificate names localhost but not the address that the client connects to.
        QTest::newRow("host name only") << "hostname-only"
                                        << "der"
                                        << "127.0.0.1" << false;
        // The address stands only in the common name, which does not count; it has to be among the
        // alternative names.
        QTest::newRow("127.0.0.1 only as common name") << "common-name-only"
                                                       << "der"
                                                       << "127.0.0.1" << false;
        QTest::newRow("another address") << "other-address"
                                         << "der"
                                         << "127.0.0.1" << false;
        QTest::newRow("client use only") << "client-only"
                                         << "der"
                                         << "127.0.0.1" << false;
        // This is the very certificate in the CA file; being the trusted root does not make it
        // valid as the server's own.
        QTest::newRow("CA certificate as server certificate") << "ca-itself"
                                                              << "der"
                                                              << "127.0.0.1" << false;
        // From here on the server's certificate is right and the file is at fault. A file that
        // cannot be used must lead to a refusal, never to a connection without a check.
        QTest::newRow("CA file missing") << "bridge"
                                         << "missing"
                                         << "127.0.0.1" << false;
        QTest::newRow("CA file garbage") << "bridge"
                                         << "garbage"
                                         << "127.0.0.1" << false;
        QTest::newRow("CA file empty") << "bridge"
                                       << "empty"
                                       << "127.0.0.1" << false;
        // The right CA in the wrong encoding: only DER is accepted.
        QTest::newRow("CA file in PEM form") << "bridge"
                                             << "pem"
                                             << "127.0.0.1" << false;
        QTest::newRow("CA file holds the other CA") << "bridge"
                                                    << "other-ca"
                                                    << "127.0.0.1" << false;
        // The certificate covers both names, so it cannot be the reason; the client refuses any
        // host but 127.0.0.1.
        QTest::newRow("host other than 127.0.0.1") << "bridge-and-localhost"
                                                   << "der"
                                                   << "localhost" << false;
    }
    // Builds certificate and file from the row's keys, makes one request with a new client and
    // compares the outcome.
    void trustMatrix() {
        QFETCH(QString, presented);
        QFETCH(QString, caFile);
        QFETCH(QString, host);
        QFETCH(bool, accepted);

        // Read once, so that both ends of a validity period are counted from the same moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList loopback{QStringLiteral("127.0.0.1")};
        using Usage = CertForge::ExtendedUsage;
        // An unknown key ends in QFAIL, so a misspelt row cannot pass as a refusal.
        CertForge::Issued identity;
        if (presented == "bridge")
            identity = leaf(bridgeCa, "Bridge Server", {}, loopback);
        else if (presented == "no-usage")
            identity = leaf(bridgeCa, "Bridge Server", {}, loopback, Usage::none);
        else if (presented == "other-ca")
            identity = leaf(otherCa, "Bridge Server", {}, loopback);
        else if (presented == "expired")
            identity = leaf(bridgeCa, "Bridge Server", {}, loopback, Usage::serverAuth, now.addDays(-30),
                            now.addDays(-1));
        else if (presented == "not-yet-valid")
            identity = leaf(bridgeCa, "Bridge Server", {}, loopback, Usage::serverAuth, now.addDays(1),
                            now.addDays(30));
        else if (presented == "hostname-only")
            identity = leaf(bridgeCa, "localhost", {"localhost"}, {});
        else if (presented == "common-name-only")
            identity = leaf(bridgeCa, "127.0.0.1", {}, {});
        else if (presented == "other-address")
            identity = leaf(bridgeCa, "Bridge Server", {}, {"127.0.0.2"});
        else if (presented == "client-only")
            identity = leaf(bridgeCa, "Bridge Server", {}, loopback, Usage::clientAuth);
        else if (presented == "ca-itself")
            identity = bridgeCa;
        else if (presented == "bridge-and-localhost")
            identity = leaf(bridgeCa, "Bridge Server", {"localhost"}, loopback);
        else
            QFAIL("unknown row");

        // Clears what the previous row left behind. The key "missing" matches no branch below, so
        // for it the file stays absent.
        QFile::remove(caPath());
        if (caFile == "der")
            writeBytes(caPath(), bridgeCa.certificateDer);
        else if (caFile == "garbage")
            writeBytes(caPath(), "this is not a certificate");
        else if (caFile == "empty")
            writeBytes(caPath(), {});
        else if (caFile == "pem")
            writeBytes(caPath(), bridgeCa.certificatePem);
        else if (caFile == "other-ca")
            writeBytes(caPath(), otherCa.certificateDer);

        const auto server = serverPresenting(identity);
        // Built by hand instead of taken from baseUrl(), because the host is part of the row.
        const QString base = QStringLiteral("https://") + host + ':' + QString::number(server->port());
        std::optional<QString> address;
        const Outcome outcome = outcomeOf(BridgeAPI(caPath(), base).advertisedAddress(), &address);
        if (accepted) {
            QCOMPARE(outcome.verdict(), QString("ok"));
            QCOMPARE(address, std::optional<QString>("10.0.0.7"));
        } else {
            // Checking the text as well separates a refused certificate from other platform
            // errors, such as a refused connection.
            QCOMPARE(outcome.kind, QString("PlatformError"));
            QCOMPARE(outcome.text, untrustedText);
            QVERIFY(!address);
        }
    }

    // A new CA file governs new connections only: a request already under way finishes on its own.
    void requestInFlightSurvivesACaChange() {
        // The file must be in place before the first request, which opens a connection under the
        // old CA.
        writeBytes(caPath(), bridgeCa.certificateDer);
        const auto server = serverPresenting(leaf(bridgeCa, "Bridge Server", {}, {"127.0.0.1"}));
        // The delay of 1500 keeps this request open while certificate and CA file are replaced.
        server->setReply("/api/diagnostic-log", Reply{200, R"({"text":"slow"})", {}, 1500, false});
        const BridgeAPI api(caPath(), server->baseUrl());
        QCOMPARE(outcomeOf(api.advertisedAddress()).verdict(), QString("ok"));

        // The task is held and not awaited, so it proceeds in the event loop while the test goes
        // on.
        QCoro::Task<QString> slow = api.document(BridgeAPI::Document::diagnosticLog);
        // Waits until the server has the slow request; replacing the file earlier could catch it
        // still connecting.
        QTRY_VERIFY(!server->requests().isEmpty() &&
                    server->requests().last().target == "/api/diagnostic-log");
        const int slowConnection = server->requests().last().connection;

        const CertForge::Issued newCa = CertForge::makeCertificateAuthority(QStringLiteral("New Bridge CA"));
        const CertForge::Issued newLeaf = leaf(newCa, "Bridge Server", {}, {"127.0.0.1"});
        // Server and file change together before the next request, as the new certificate can only
        // be verified with the new CA.
        server->setCertificate(certificateOf(newLeaf), keyOf(newLeaf));
        writeBytes(caPath(), newCa.certificateDer);
        std::optional<QString> address;
        QCOMPARE(outcomeOf(api.advertisedAddress(), &address).verdict(), QString("ok"));
        QCOMPARE(address, std::optional<QString>("10.0.0.7"));
        // Connection numbers rise, so a higher one proves a new connection, opened under the new
        // CA beside the slow one.
        QVERIFY(server->requests().last().connection > slowConnection);

        QString text;
        const Outcome slowOutcome = outcomeOf(std::move(slow), &text);
        // Comparing the text with an empty string instead of the kind makes a failure print the
        // error message.
        QCOMPARE(slowOutcome.text, QString());
        QCOMPARE(text, QString("slow"));
        QCOMPARE(outcomeOf(api.advertisedAddress()).verdict(), QString("ok"));
    }

    // One client lives through both replacements, so it has to take up the new file without being
    // built again.
    void replacedCaFileGovernsTheNextNewConnection() {
        writeBytes(caPath(), bridgeCa.certificateDer);
        const auto server = serverPresenting(leaf(bridgeCa, "Bridge Server", {}, {"127.0.0.1"}));
        const BridgeAPI api(caPath(), server->baseUrl());
        QCOMPARE(outcomeOf(api.advertisedAddress()).verdict(), QString("ok"));

        // The server comes back with a new CA, as after a reinstall; the file on disk follows it.
        const CertForge::Issued newCa = CertForge::makeCertificateAuthority(QStringLiteral("New Bridge CA"));
        const CertForge::Issued newLeaf = leaf(newCa, "Bridge Server", {}, {"127.0.0.1"});
        server->setCertificate(certificateOf(newLeaf), keyOf(newLeaf));
        // An open connection would outlive the change, so closing it forces a new handshake.
        server->closeAllConnections();
        // Each try sends a new request until one is refused: the new certificate does not match
        // the old CA still on disk.
        QTRY_COMPARE_WITH_TIMEOUT(outcomeOf(api.advertisedAddress()).kind, QString("PlatformError"), 30000);

        // The file comes first, so that every connection opened after the close already meets the
        // new CA.
        writeBytes(caPath(), newCa.certificateDer);
        server->closeAllConnections();
        // No retry here: with file and certificate matching again, the first request has to
        // succeed.
        QCOMPARE(outcomeOf(api.advertisedAddress()).verdict(), QString("ok"));

        // And the old CA no longer opens a connection to the new server.
        writeBytes(caPath(), bridgeCa.certificateDer);
        server->closeAllConnections();
        QTRY_COMPARE_WITH_TIMEOUT(outcomeOf(api.advertisedAddress()).kind, QString("PlatformError"), 30000);
    }
};

// Needs no GUI, only the event loop of a QCoreApplication.
QTEST_GUILESS_MAIN(TestBridgeTLS)
#include "test_bridge_tls.moc"
