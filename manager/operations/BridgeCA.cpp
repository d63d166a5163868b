#include "BridgeCA.h"

#include "AtomicFile.h"
#include "CommandRunner.h"
#include "Documents.h"
#include "ManagerError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <openssl/x509.h>

#include <memory>

namespace {

const QString certificateFile = QStringLiteral("TolvaAudio-Lumaro-Bridge-CA.cer");
const QString checksumFile = QStringLiteral("TolvaAudio-Lumaro-Bridge-CA-SHA256.txt");

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// Exactly one DER certificate and nothing after it.
Certificate parseDer(const QByteArray& bytes) {
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* cursor = start;
    Certificate certificate(d2i_X509(nullptr, &cursor, long(bytes.size())));
    if (!certificate || cursor != start + bytes.size())
        return nullptr;
    return certificate;
}

QString nameEntry(X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text.trimmed();
}

QString hexDigest(const QByteArray& bytes, char separator) {
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return QString::fromLatin1(separator ? digest.toHex(separator) : digest.toHex()).toUpper();
}

} // namespace

QByteArray readCertificate(const QString& path) {
    QByteArray bytes = readWholeFile(path);
    if (!parseDer(bytes))
        throw ManagerError::badCertificate();
    return bytes;
}

QString fingerprint(const QByteArray& fileBytes) {
    return hexDigest(fileBytes, ':');
}

QByteArray checksumFileContent(const QByteArray& fileBytes) {
    return hexDigest(fileBytes, 0).toLatin1() + '\n';
}

QString certificateName(const QByteArray& der) {
    if (const Certificate certificate = parseDer(der)) {
        X509_NAME* subject = X509_get_subject_name(certificate.get());
        for (const int nid : {NID_commonName, NID_organizationName, NID_organizationalUnitName}) {
            if (const QString entry = nameEntry(subject, nid); !entry.isEmpty())
                return entry;
        }
    }
    return QStringLiteral("Bridge CA");
}

QStringList exportFileNames() {
    return {certificateFile, checksumFile};
}

bool exportWouldReplace(const QString& folder) {
    const QDir target(folder);
    for (const QString& name : exportFileNames()) {
        // A dangling link or a folder of that name is in the way too.
        const QFileInfo existing(target.filePath(name));
        if (existing.exists() || existing.isSymLink())
            return true;
    }
    return false;
}

QStringList exportCA(const QString& folder, const QByteArray& der) {
    const QDir target(folder);
    const QString certificatePath = target.filePath(certificateFile);
    const QString checksumPath = target.filePath(checksumFile);
    writeFileAtomically(certificatePath, der);
    writeFileAtomically(checksumPath, checksumFileContent(der));
    return {certificatePath, checksumPath};
}

QString informationVersion(const std::optional<InspectorSnapshot>& lastSnapshot,
                           const QString& managerVersion) {
    if (lastSnapshot && lastSnapshot->manager)
        return lastSnapshot->manager->version;
    return managerVersion;
}

QString informationBody(const QString& name, const QString& fingerprint, const QString& version,
                        const QString& endpointText) {
    return name + QStringLiteral("\n\nSHA-256\n") + fingerprint + QStringLiteral("\n\nBridge Server ") +
           version + u'\n' + endpointText;
}

QString writeInformationPdf(const QByteArray& pdf) {
    const QString path = QDir(temporaryFolder()).filePath(informationFileName);
    writeFileAtomically(path, pdf);
    return path;
}

QStringList trustArguments(const QString& keychain, const QString& certificate) {
    return {QStringLiteral("add-trusted-cert"),
            QStringLiteral("-r"),
            QStringLiteral("trustRoot"),
            QStringLiteral("-p"),
            QStringLiteral("ssl"),
            QStringLiteral("-k"),
            keychain,
            certificate};
}

QCoro::Task<void> trustCA(QString keychain, QString certificate, QString security,
                          std::chrono::milliseconds timeLimit) {
    readCertificate(certificate);
    co_await runChecked(std::move(security), trustArguments(keychain, certificate), std::nullopt, timeLimit);
}
