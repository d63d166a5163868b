#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Makes throw-away CAs and leaf certificates for the stand-ins and the TLS tests.
namespace CertForge {

struct Issued {
    QByteArray certificateDer;
    QByteArray certificatePem;
    QByteArray privateKeyPem; // PKCS#8 PEM, unencrypted
};

enum class ExtendedUsage { serverAuth, clientAuth, none }; // none = no EKU extension

struct CertificateRequest {
    QString commonName;
    QStringList dnsNames;    // subjectAltName DNS entries
    QStringList ipAddresses; // subjectAltName IP entries, e.g. "127.0.0.1"
    ExtendedUsage extendedUsage = ExtendedUsage::serverAuth;
    QDateTime notBefore; // invalid = now - 1 hour
    QDateTime notAfter;  // invalid = now + 825 days
};

// Self-signed CA: basicConstraints critical CA:TRUE, keyUsage keyCertSign+cRLSign, subject key id.
// Throws std::runtime_error naming the failed OpenSSL step.
Issued makeCertificateAuthority(const QString& commonName, QDateTime notBefore = {}, QDateTime notAfter = {});

// Leaf signed by `issuer`: basicConstraints CA:FALSE, keyUsage digitalSignature, EKU and SAN as requested,
// authority key id, random 128-bit serial. Throws std::runtime_error naming the failed OpenSSL step.
Issued issue(const Issued& issuer, const CertificateRequest& request);

} // namespace CertForge
