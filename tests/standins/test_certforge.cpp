#include "CertForge.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTest>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr parse(const QByteArray& der) {
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()), &X509_free);
}

// Verifies `leaf` for TLS server use with `ca` as the only anchor; returns the OpenSSL verification result.
int verifyAsServer(const CertForge::Issued& ca, const CertForge::Issued& leaf, const char* ip) {
    X509Ptr anchor = parse(ca.certificateDer);
    X509Ptr certificate = parse(leaf.certificateDer);
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            &X509_STORE_CTX_free);
    X509_STORE_add_cert(store.get(), anchor.get());
    X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr);
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set1_ip_asc(parameters, ip);
    X509_verify_cert(context.get());
    return X509_STORE_CTX_get_error(context.get());
}

} // namespace

class CertForgeTest : public QObject {
    Q_OBJECT

private slots:
    void certificateAuthority();
    void leafVerification_data();
    void leafVerification();
    void leafExtensions();
    void serialsAreRandom();
    void failuresNameTheStep();
};

void CertForgeTest::certificateAuthority() {
    const QDateTime notAfter = QDateTime::currentDateTimeUtc().addYears(3);
    const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Prüf-CA"), {}, notAfter);
    const QSslCertificate certificate(ca.certificateDer, QSsl::Der);
    QVERIFY(!certificate.isNull());
    QCOMPARE(QSslCertificate(ca.certificatePem, QSsl::Pem), certificate);
    QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName).value(0), QStringLiteral("Prüf-CA"));
    QCOMPARE(certificate.issuerInfo(QSslCertificate::CommonName).value(0), QStringLiteral("Prüf-CA"));
    QVERIFY(certificate.isSelfSigned());
    QCOMPARE(certificate.expiryDate().toSecsSinceEpoch(), notAfter.toSecsSinceEpoch());
    QVERIFY(certificate.effectiveDate() <= QDateTime::currentDateTimeUtc().addSecs(-3500));
    QVERIFY(ca.privateKeyPem.startsWith("-----BEGIN PRIVATE KEY-----"));
    QVERIFY(!QSslKey(ca.privateKeyPem, QSsl::Ec, QSsl::Pem).isNull());

    X509Ptr parsed = parse(ca.certificateDer);
    QVERIFY(X509_check_ca(parsed.get()) == 1);
    const uint32_t usage = X509_get_key_usage(parsed.get());
    QCOMPARE(usage & (KU_KEY_CERT_SIGN | KU_CRL_SIGN), uint32_t(KU_KEY_CERT_SIGN | KU_CRL_SIGN));
    QCOMPARE(usage & KU_DIGITAL_SIGNATURE, 0u);
    QVERIFY(X509_get0_subject_key_id(parsed.get()) != nullptr);
    int critical = -1;
    BASIC_CONSTRAINTS* constraints = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(parsed.get(), NID_basic_constraints, &critical, nullptr));
    QVERIFY(constraints != nullptr);
    QVERIFY(constraints->ca);
    QCOMPARE(critical, 1);
    BASIC_CONSTRAINTS_free(constraints);
}

void CertForgeTest::leafVerification_data() {
    QTest::addColumn<QStringList>("ipAddresses");
    QTest::addColumn<QStringList>("dnsNames");
    QTest::addColumn<int>("usage");
    QTest::addColumn<int>("startDays");
    QTest::addColumn<int>("endDays");
    QTest::addColumn<int>("expected");

    const QStringList loopback{QStringLiteral("127.0.0.1")};
    const int server = int(CertForge::ExtendedUsage::serverAuth);
    QTest::newRow("server for 127.0.0.1") << loopback << QStringList() << server << 0 << 0 << X509_V_OK;
    QTest::newRow("no EKU is fine for a server")
        << loopback << QStringList() << int(CertForge::ExtendedUsage::none) << 0 << 0 << X509_V_OK;
    QTest::newRow("client only") << loopback << QStringList() << int(CertForge::ExtendedUsage::clientAuth)
                                 << 0 << 0 << X509_V_ERR_INVALID_PURPOSE;
    QTest::newRow("expired") << loopback << QStringList() << server << -10 << -1
                             << X509_V_ERR_CERT_HAS_EXPIRED;
    QTest::newRow("not yet valid") << loopback << QStringList() << server << 1 << 10
                                   << X509_V_ERR_CERT_NOT_YET_VALID;
    QTest::newRow("host name only") << QStringList() << QStringList{QStringLiteral("localhost")} << server
                                    << 0 << 0 << X509_V_ERR_IP_ADDRESS_MISMATCH;
    QTest::newRow("another address") << QStringList{QStringLiteral("10.0.0.7"), QStringLiteral("::1")}
                                     << QStringList() << server << 0 << 0 << X509_V_ERR_IP_ADDRESS_MISMATCH;
}

void CertForgeTest::leafVerification() {
    QFETCH(QStringList, ipAddresses);
    QFETCH(QStringList, dnsNames);
    QFETCH(int, usage);
    QFETCH(int, startDays);
    QFETCH(int, endDays);
    QFETCH(int, expected);

    const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Test CA"));
    CertForge::CertificateRequest request;
    request.commonName = QStringLiteral("leaf");
    request.ipAddresses = ipAddresses;
    request.dnsNames = dnsNames;
    request.extendedUsage = static_cast<CertForge::ExtendedUsage>(usage);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (startDays != 0 || endDays != 0) {
        request.notBefore = now.addDays(startDays);
        request.notAfter = now.addDays(endDays);
    }
    const CertForge::Issued leaf = CertForge::issue(ca, request);
    QCOMPARE(verifyAsServer(ca, leaf, "127.0.0.1"), expected);

    // The same leaf is never accepted under an unrelated CA.
    const CertForge::Issued other = CertForge::makeCertificateAuthority(QStringLiteral("Test CA"));
    QCOMPARE(verifyAsServer(other, leaf, "127.0.0.1"), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

void CertForgeTest::leafExtensions() {
    const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Test CA"));
    CertForge::CertificateRequest request;
    request.commonName = QStringLiteral("127.0.0.1");
    request.ipAddresses = {QStringLiteral("127.0.0.1")};
    request.dnsNames = {QStringLiteral("bridge.local"), QStringLiteral("localhost")};
    const CertForge::Issued leaf = CertForge::issue(ca, request);

    const QSslCertificate certificate(leaf.certificateDer, QSsl::Der);
    const auto names = certificate.subjectAlternativeNames();
    QCOMPARE(names.values(QSsl::IpAddressEntry), QStringList{QStringLiteral("127.0.0.1")});
    QStringList dns = names.values(QSsl::DnsEntry);
    dns.sort();
    QCOMPARE(dns, (QStringList{QStringLiteral("bridge.local"), QStringLiteral("localhost")}));
    QVERIFY(!QSslKey(leaf.privateKeyPem, QSsl::Ec, QSsl::Pem).isNull());

    X509Ptr parsed = parse(leaf.certificateDer);
    X509Ptr issuer = parse(ca.certificateDer);
    QCOMPARE(X509_check_ca(parsed.get()), 0);
    QCOMPARE(X509_get_key_usage(parsed.get()) & (KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN),
             uint32_t(KU_DIGITAL_SIGNATURE));
    QCOMPARE(X509_get_extended_key_usage(parsed.get()) & (XKU_SSL_SERVER | XKU_SSL_CLIENT),
             uint32_t(XKU_SSL_SERVER));
    const ASN1_OCTET_STRING* authority = X509_get0_authority_key_id(parsed.get());
    QVERIFY(authority != nullptr);
    QCOMPARE(ASN1_OCTET_STRING_cmp(authority, X509_get0_subject_key_id(issuer.get())), 0);

    request.ipAddresses.clear();
    request.dnsNames.clear();
    const CertForge::Issued bare = CertForge::issue(ca, request);
    QVERIFY(QSslCertificate(bare.certificateDer, QSsl::Der).subjectAlternativeNames().isEmpty());
    request.extendedUsage = CertForge::ExtendedUsage::none;
    X509Ptr noUsage = parse(CertForge::issue(ca, request).certificateDer);
    QCOMPARE(X509_get_ext_by_NID(noUsage.get(), NID_ext_key_usage, -1), -1);
}

void CertForgeTest::serialsAreRandom() {
    const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Test CA"));
    CertForge::CertificateRequest request;
    request.ipAddresses = {QStringLiteral("127.0.0.1")};
    const QSslCertificate first(CertForge::issue(ca, request).certificateDer, QSsl::Der);
    const QSslCertificate second(CertForge::issue(ca, request).certificateDer, QSsl::Der);
    QVERIFY(first.serialNumber() != second.serialNumber());
    // 16 bytes written as colon-separated hex pairs.
    QCOMPARE(first.serialNumber().count(':'), 15);
}

void CertForgeTest::failuresNameTheStep() {
    const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Test CA"));
    CertForge::CertificateRequest request;
    request.ipAddresses = {QStringLiteral("not-an-address")};
    try {
        CertForge::issue(ca, request);
        QFAIL("an invalid address was accepted");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QByteArray(error.what()).contains("a2i_IPADDRESS"), error.what());
    }
    CertForge::Issued broken = ca;
    broken.privateKeyPem = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    request.ipAddresses = {QStringLiteral("127.0.0.1")};
    try {
        CertForge::issue(broken, request);
        QFAIL("a broken issuer key was accepted");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QByteArray(error.what()).contains("PEM_read_bio_PrivateKey"), error.what());
    }
    broken = ca;
    broken.certificateDer = "garbage";
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, CertForge::issue(broken, request));
}

QTEST_GUILESS_MAIN(CertForgeTest)
#include "test_certforge.moc"
