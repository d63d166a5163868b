#pragma once

#include "CertForge.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Test certificates as the Qt types the servers need.
inline QSslCertificate certificateOf(const CertForge::Issued& issued) {
    return QSslCertificate(issued.certificateDer, QSsl::Der);
}

inline QSslKey keyOf(const CertForge::Issued& issued) {
    return QSslKey(issued.privateKeyPem, QSsl::Ec, QSsl::Pem);
}

inline CertForge::Issued bridgeServerCertificate(const CertForge::Issued& ca) {
    CertForge::CertificateRequest request;
    request.commonName = QStringLiteral("Bridge Server");
    // Clients connect by address, so the address has to be listed here; the common name does not
    // stand in for it.
    request.ipAddresses = {QStringLiteral("127.0.0.1")};
    return CertForge::issue(ca, request);
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure, and qFatal aborts the whole test program.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}
