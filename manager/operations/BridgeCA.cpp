/*
 * Reads the CA certificate and prepares what is made from it: fingerprint, export files,
 * information text and the trust command. parseDer is the test of validity, used by
 * readCertificate to reject a file and by certificateName to find a name. The digests and the
 * export work on whatever bytes they are given, so readCertificate has to come first where
 * validity matters.
 */
#include "BridgeCA.h"

#include "AtomicFile.h"
#include "CommandRunner.h"
#include "Documents.h"
#include "ManagerError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>

namespace {

const QString certificateFile = QStringLiteral("TolvaAudio-Lumaro-Bridge-CA.cer");
const QString checksumFile = QStringLiteral("TolvaAudio-Lumaro-Bridge-CA-SHA256.txt");

// Exactly one DER certificate and nothing after it: a single certificate whose own encoding is all the
// bytes. Qt's TLS back-end parses it, so OpenSSL loads only once a certificate is first read.
std::optional<QSslCertificate> parseDer(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    const QList<QSslCertificate> found = QSslCertificate::fromData(bytes, QSsl::Der);
    // Encoding the certificate again must give back the input exactly; this rejects bytes after
    // its end that the parser might pass over.
    if (found.size() != 1 || found.constFirst().isNull() || found.constFirst().toDer() != bytes)
        return std::nullopt;
    return found.constFirst();
}

QString hexDigest(const QByteArray& bytes, char separator) {
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // The separator goes between bytes, so a 32-byte digest gives 64 digits, or 95 characters with
    // colons. A separator of 0 means none.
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
    if (const std::optional<QSslCertificate> certificate = parseDer(der)) {
        for (const auto attribute : {QSslCertificate::CommonName, QSslCertificate::Organization,
                                     QSslCertificate::OrganizationalUnitName}) {
            // value(0) of an empty list is an empty string, so an absent attribute and a blank one
            // both lead on to the next.
            if (const QString entry = certificate->subjectInfo(attribute).value(0).trimmed();
                !entry.isEmpty())
                return entry;
        }
    }
    // Also reached when the bytes do not parse, so the caller always gets a name to show.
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
        // exists follows a link and is false when its target is gone; isSymLink catches that case.
        if (existing.exists() || existing.isSymLink())
            return true;
    }
    return false;
}

// Does not ask exportWouldReplace itself, so a caller that wants to warn the user has to do it
// before this call. If writing the certificate throws, the checksum file is not touched.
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
    // The snapshot and its manager block are both optional, and both must be there before the
    // version is read.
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
    // Each call gets its own folder, so the fixed file name does not overwrite a page made
    // earlier.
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
    // The returned bytes are not needed. The call is made for its exception, which ends the task
    // before the tool runs on an invalid file.
    readCertificate(certificate);
    co_await runChecked(std::move(security), trustArguments(keychain, certificate), std::nullopt, timeLimit);
}
