#include "CertForge.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace CertForge {
namespace {

template<auto Free> struct Deleter {
    template<typename T> void operator()(T* p) const { Free(p); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, Deleter<GENERAL_NAME_free>>;
using OctetStringPtr = std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>>;
using Ia5StringPtr = std::unique_ptr<ASN1_IA5STRING, Deleter<ASN1_IA5STRING_free>>;

[[noreturn]] void fail(const char* step) {
    std::string message = std::string("CertForge: ") + step + " failed";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += ": ";
        message += text;
    }
    ERR_clear_error();
    throw std::runtime_error(message);
}

void check(int result, const char* step) {
    if (result <= 0)
        fail(step);
}

template<typename T> T* check(T* pointer, const char* step) {
    if (!pointer)
        fail(step);
    return pointer;
}

KeyPtr makeKey() {
    return KeyPtr(check(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), "EVP_PKEY_Q_keygen(P-256)"));
}

QByteArray drain(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

BioPtr memoryBio() {
    return BioPtr(check(BIO_new(BIO_s_mem()), "BIO_new"));
}

void setRandomSerial(X509* certificate) {
    unsigned char bytes[16];
    check(RAND_bytes(bytes, sizeof bytes), "RAND_bytes");
    bytes[0] &= 0x7f; // DER INTEGER serials must be positive
    bytes[0] |= 0x01; // and keep the full 128-bit length
    BignumPtr number(check(BN_bin2bn(bytes, sizeof bytes, nullptr), "BN_bin2bn"));
    IntegerPtr serial(check(BN_to_ASN1_INTEGER(number.get(), nullptr), "BN_to_ASN1_INTEGER"));
    check(X509_set_serialNumber(certificate, serial.get()), "X509_set_serialNumber");
}

void setValidity(X509* certificate, QDateTime notBefore, QDateTime notAfter) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!notBefore.isValid())
        notBefore = now.addSecs(-3600);
    if (!notAfter.isValid())
        notAfter = now.addDays(825);
    check(ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(notBefore.toSecsSinceEpoch())),
          "ASN1_TIME_set(notBefore)");
    check(ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(notAfter.toSecsSinceEpoch())),
          "ASN1_TIME_set(notAfter)");
}

void setSubject(X509* certificate, const QString& commonName) {
    X509_NAME* name = X509_get_subject_name(certificate);
    const QByteArray utf8 = commonName.toUtf8();
    if (!utf8.isEmpty())
        check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(utf8.constData()),
                                         static_cast<int>(utf8.size()), -1, 0),
              "X509_NAME_add_entry_by_txt(CN)");
}

void addConfExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value, const char* step) {
    ExtensionPtr extension(check(X509V3_EXT_conf_nid(nullptr, context, nid, value), step));
    check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

// Built entry by entry rather than through a config string so a name cannot smuggle in extra entries.
void addSubjectAltName(X509* certificate, const CertificateRequest& request) {
    if (request.dnsNames.isEmpty() && request.ipAddresses.isEmpty())
        return;
    GeneralNamesPtr names(check(GENERAL_NAMES_new(), "GENERAL_NAMES_new"));
    for (const QString& dns : request.dnsNames) {
        const QByteArray ascii = dns.toUtf8();
        Ia5StringPtr text(check(ASN1_IA5STRING_new(), "ASN1_IA5STRING_new"));
        check(ASN1_STRING_set(text.get(), ascii.constData(), static_cast<int>(ascii.size())),
              "ASN1_STRING_set(DNS)");
        GeneralNamePtr name(check(GENERAL_NAME_new(), "GENERAL_NAME_new"));
        GENERAL_NAME_set0_value(name.get(), GEN_DNS, text.release());
        check(sk_GENERAL_NAME_push(names.get(), name.get()), "sk_GENERAL_NAME_push");
        name.release();
    }
    for (const QString& ip : request.ipAddresses) {
        const QByteArray ascii = ip.toLatin1();
        OctetStringPtr address(check(a2i_IPADDRESS(ascii.constData()), "a2i_IPADDRESS"));
        GeneralNamePtr name(check(GENERAL_NAME_new(), "GENERAL_NAME_new"));
        GENERAL_NAME_set0_value(name.get(), GEN_IPADD, address.release());
        check(sk_GENERAL_NAME_push(names.get(), name.get()), "sk_GENERAL_NAME_push");
        name.release();
    }
    check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT),
          "X509_add1_ext_i2d(subjectAltName)");
}

Issued finish(X509* certificate, EVP_PKEY* key) {
    Issued issued;
    {
        unsigned char* der = nullptr;
        const int size = i2d_X509(certificate, &der);
        if (size <= 0)
            fail("i2d_X509");
        issued.certificateDer = QByteArray(reinterpret_cast<const char*>(der), size);
        OPENSSL_free(der);
    }
    {
        BioPtr bio = memoryBio();
        check(PEM_write_bio_X509(bio.get(), certificate), "PEM_write_bio_X509");
        issued.certificatePem = drain(bio.get());
    }
    {
        BioPtr bio = memoryBio();
        check(PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
              "PEM_write_bio_PKCS8PrivateKey");
        issued.privateKeyPem = drain(bio.get());
    }
    return issued;
}

X509Ptr readCertificate(const QByteArray& der) {
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(check(d2i_X509(nullptr, &data, static_cast<long>(der.size())), "d2i_X509(issuer)"));
}

KeyPtr readKey(const QByteArray& pem) {
    BioPtr bio(check(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), "BIO_new_mem_buf"));
    return KeyPtr(check(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                        "PEM_read_bio_PrivateKey(issuer)"));
}

} // namespace

Issued makeCertificateAuthority(const QString& commonName, QDateTime notBefore, QDateTime notAfter) {
    KeyPtr key = makeKey();
    X509Ptr certificate(check(X509_new(), "X509_new"));
    check(X509_set_version(certificate.get(), X509_VERSION_3), "X509_set_version");
    setRandomSerial(certificate.get());
    setValidity(certificate.get(), notBefore, notAfter);
    setSubject(certificate.get(), commonName);
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())),
          "X509_set_issuer_name");
    check(X509_set_pubkey(certificate.get(), key.get()), "X509_set_pubkey");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    addConfExtension(certificate.get(), &context, NID_basic_constraints, "critical,CA:TRUE",
                     "X509V3_EXT_conf_nid(basicConstraints)");
    addConfExtension(certificate.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign",
                     "X509V3_EXT_conf_nid(keyUsage)");
    addConfExtension(certificate.get(), &context, NID_subject_key_identifier, "hash",
                     "X509V3_EXT_conf_nid(subjectKeyIdentifier)");

    check(X509_sign(certificate.get(), key.get(), EVP_sha256()), "X509_sign");
    return finish(certificate.get(), key.get());
}

Issued issue(const Issued& issuer, const CertificateRequest& request) {
    X509Ptr issuerCertificate = readCertificate(issuer.certificateDer);
    KeyPtr issuerKey = readKey(issuer.privateKeyPem);
    KeyPtr key = makeKey();

    X509Ptr certificate(check(X509_new(), "X509_new"));
    check(X509_set_version(certificate.get(), X509_VERSION_3), "X509_set_version");
    setRandomSerial(certificate.get());
    setValidity(certificate.get(), request.notBefore, request.notAfter);
    setSubject(certificate.get(), request.commonName);
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCertificate.get())),
          "X509_set_issuer_name");
    check(X509_set_pubkey(certificate.get(), key.get()), "X509_set_pubkey");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuerCertificate.get(), certificate.get(), nullptr, nullptr, 0);
    addConfExtension(certificate.get(), &context, NID_basic_constraints, "critical,CA:FALSE",
                     "X509V3_EXT_conf_nid(basicConstraints)");
    addConfExtension(certificate.get(), &context, NID_key_usage, "critical,digitalSignature",
                     "X509V3_EXT_conf_nid(keyUsage)");
    switch (request.extendedUsage) {
    case ExtendedUsage::serverAuth:
        addConfExtension(certificate.get(), &context, NID_ext_key_usage, "serverAuth",
                         "X509V3_EXT_conf_nid(extendedKeyUsage)");
        break;
    case ExtendedUsage::clientAuth:
        addConfExtension(certificate.get(), &context, NID_ext_key_usage, "clientAuth",
                         "X509V3_EXT_conf_nid(extendedKeyUsage)");
        break;
    case ExtendedUsage::none:
        break;
    }
    addSubjectAltName(certificate.get(), request);
    addConfExtension(certificate.get(), &context, NID_subject_key_identifier, "hash",
                     "X509V3_EXT_conf_nid(subjectKeyIdentifier)");
    addConfExtension(certificate.get(), &context, NID_authority_key_identifier, "keyid:always",
                     "X509V3_EXT_conf_nid(authorityKeyIdentifier)");

    check(X509_sign(certificate.get(), issuerKey.get(), EVP_sha256()), "X509_sign");
    return finish(certificate.get(), key.get());
}

} // namespace CertForge
