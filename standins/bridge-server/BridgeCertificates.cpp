/*
 * Provides the certificates the bridge server presents. A CA is loaded from the data directory, or
 * created and stored when no usable pair is there, and makeServerIdentity then issues a server
 * certificate from it. The chosen CertificateMode decides whether that identity is a normal one or
 * has one particular property that a client should refuse. Modes are selected by name through a
 * single table.
 */
#include "BridgeCertificates.h"

#include "AtomicFile.h"
#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

const QString caCertificateName = QStringLiteral("bridge-ca.cer");
const QString caKeyName = QStringLiteral("bridge-ca.key");
const QString caCommonName = QStringLiteral("Tolva Audio Lumaro Bridge CA");

struct ModeName {
    CertificateMode mode;
    const char* name;
};
// Serves both directions, name to mode and the list of names, so a new mode needs an entry here
// before it can be chosen by name.
constexpr ModeName modeNames[] = {
    {CertificateMode::normal, "normal"},
    {CertificateMode::otherCa, "other-ca"},
    {CertificateMode::expired, "expired"},
    {CertificateMode::notYetValid, "not-yet-valid"},
    {CertificateMode::hostnameOnly, "hostname-only"},
    {CertificateMode::commonNameOnly, "common-name-only"},
    {CertificateMode::clientOnly, "client-only"},
    {CertificateMode::caAsServer, "ca-as-server"},
};

// A stored pair is only usable when the key really belongs to the certificate; otherwise every leaf we sign
// would fail verification with an unhelpful signature error on the client side.
bool keyMatchesCertificate(const CertForge::Issued& ca) {
    // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets this local one.
    const auto* der = reinterpret_cast<const unsigned char*>(ca.certificateDer.constData());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &der, ca.certificateDer.size()),
                                                            &X509_free);
    // The BIO reads the key bytes in place without copying them, so ca must stay alive and
    // unchanged while it is in use.
    std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(
        BIO_new_mem_buf(ca.privateKeyPem.constData(), static_cast<int>(ca.privateKeyPem.size())),
        &BIO_free_all);
    if (!certificate || !bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    // The key is null when the PEM text cannot be parsed, so it is tested before OpenSSL compares
    // it with the certificate's public key.
    return key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

void writePrivateFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // part way leaves an existing key file as it was.
    QSaveFile file(path);
    // With the fallback off, open fails when no temporary file can be created, instead of
    // overwriting the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    // Restricted before the key is written, so it is never readable by others, not even briefly.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
}

// An empty result makes the caller create a new CA. A missing file is normal on first start and
// stays silent; an unreadable or mismatched pair is reported on stderr.
std::optional<CertForge::Issued> loadStoredCa(const QDir& directory) {
    const QString certificatePath = directory.filePath(caCertificateName);
    const QString keyPath = directory.filePath(caKeyName);
    if (!QFile::exists(certificatePath) || !QFile::exists(keyPath))
        return std::nullopt;
    CertForge::Issued ca;
    try {
        ca.certificateDer = readWholeFile(certificatePath);
        ca.privateKeyPem = readWholeFile(keyPath);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "tolva-bridge-server: %s; creating a new Bridge CA\n", failure.what());
        return std::nullopt;
    }
    const QSslCertificate certificate(ca.certificateDer, QSsl::Der);
    if (certificate.isNull() || !keyMatchesCertificate(ca)) {
        std::fprintf(stderr, "tolva-bridge-server: the stored Bridge CA is unusable; creating a new one\n");
        return std::nullopt;
    }
    // Only the DER form is on disk, so the PEM form is rebuilt to complete the loaded CA.
    ca.certificatePem = certificate.toPem();
    return ca;
}

// The normal request, valid for the address 127.0.0.1. The modes in makeServerIdentity start from
// it and change only what they are about.
CertForge::CertificateRequest serverRequest() {
    CertForge::CertificateRequest request;
    request.commonName = QStringLiteral("Tolva Audio Lumaro Bridge Server");
    request.ipAddresses = {QStringLiteral("127.0.0.1")};
    return request;
}

} // namespace

// The match is exact and case-sensitive: "expired" is found, "Expired" gives no mode.
std::optional<CertificateMode> certificateModeFromName(const QString& name) {
    for (const ModeName& entry : modeNames)
        if (name == QLatin1String(entry.name))
            return entry.mode;
    return std::nullopt;
}

QStringList certificateModeNames() {
    QStringList names;
    for (const ModeName& entry : modeNames)
        names.append(QString::fromLatin1(entry.name));
    return names;
}

CertForge::Issued loadOrCreateBridgeCa(const QString& dataDirectory) {
    const QDir directory(dataDirectory);
    if (std::optional<CertForge::Issued> stored = loadStoredCa(directory))
        return *stored;
    CertForge::Issued ca =
        CertForge::makeCertificateAuthority(caCommonName, {}, QDateTime::currentDateTimeUtc().addYears(10));
    // Key first: a certificate on disk without its key would be replaced again at the next start.
    writePrivateFile(directory.filePath(caKeyName), ca.privateKeyPem);
    // If this write fails, the new key is already stored. An old certificate left beside it no
    // longer matches, so the next start rejects the pair and creates another. The Failure is
    // rethrown so that callers see a std::runtime_error, as they do from writePrivateFile.
    try {
        writeFileAtomically(directory.filePath(caCertificateName), ca.certificateDer);
    } catch (const Failure& failure) {
        throw std::runtime_error(failure.what());
    }
    return ca;
}

// Apart from otherCa, each mode returns bridgeCa as the issuer, so a client that trusts it can
// only object to the leaf itself.
ServerIdentity makeServerIdentity(CertificateMode mode, const CertForge::Issued& bridgeCa) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CertForge::CertificateRequest request = serverRequest();
    switch (mode) {
    case CertificateMode::normal:
        return {CertForge::issue(bridgeCa, request), bridgeCa};
    case CertificateMode::otherCa: {
        // Made afresh on each call and not stored here. It is also returned as the issuer, so the
        // chain is consistent in itself and fails only because the client does not trust this CA.
        const CertForge::Issued other =
            CertForge::makeCertificateAuthority(QStringLiteral("Unrelated Test CA"));
        return {CertForge::issue(other, request), other};
    }
    case CertificateMode::expired:
        // The whole period lies in the past and ended a full day ago, so a client clock that is
        // some hours slow still sees an expired certificate.
        request.notBefore = now.addDays(-30);
        request.notAfter = now.addDays(-1);
        return {CertForge::issue(bridgeCa, request), bridgeCa};
    case CertificateMode::notYetValid:
        // Starts a full day ahead, so a client clock that is some hours fast still finds it too
        // early.
        request.notBefore = now.addDays(1);
        request.notAfter = now.addDays(30);
        return {CertForge::issue(bridgeCa, request), bridgeCa};
    case CertificateMode::hostnameOnly:
        request.commonName = QStringLiteral("localhost");
        request.ipAddresses.clear();
        request.dnsNames = {QStringLiteral("localhost")};
        return {CertForge::issue(bridgeCa, request), bridgeCa};
    case CertificateMode::commonNameOnly:
        // The address now stands only in the common name, so a client that checks just the subject
        // alternative names finds no match.
        request.commonName = QStringLiteral("127.0.0.1");
        request.ipAddresses.clear();
        return {CertForge::issue(bridgeCa, request), bridgeCa};
    case CertificateMode::clientOnly:
        // Name, dates and issuer stay as normal; only the permitted use is wrong for a TLS server.
        request.extendedUsage = CertForge::ExtendedUsage::clientAuth;
        return {CertForge::issue(bridgeCa, request), bridgeCa};
    case CertificateMode::caAsServer:
        // No leaf is issued: the CA certificate and its own key take the server's place.
        return {bridgeCa, bridgeCa};
    }
    // Each enumerator returns above, so this is reached only by a value outside the enumeration or
    // a newly added mode without a case.
    throw std::logic_error("unknown certificate mode");
}
