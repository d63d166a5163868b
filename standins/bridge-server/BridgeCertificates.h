#pragma once

#include "CertForge.h"

#include <QString>

#include <optional>

enum class CertificateMode {
    normal,
    otherCa,
    expired,
    notYetValid,
    hostnameOnly,
    commonNameOnly,
    clientOnly,
    caAsServer,
};

std::optional<CertificateMode> certificateModeFromName(const QString& name);
QStringList certificateModeNames();

// What the HTTPS server presents: the leaf first, then the CA that issued it.
struct ServerIdentity {
    CertForge::Issued leaf;
    CertForge::Issued issuer;
};

// Loads the Bridge CA from the data directory, or creates it there on first start ("bridge-ca.cer" in DER and
// "bridge-ca.key" readable by the owner only). Throws std::runtime_error when the directory cannot be used.
CertForge::Issued loadOrCreateBridgeCa(const QString& dataDirectory);

ServerIdentity makeServerIdentity(CertificateMode mode, const CertForge::Issued& bridgeCa);
