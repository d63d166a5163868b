#pragma once

#include "BuildSettings.h"
#include "CommandRunner.h"
#include "StatusDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The Bridge CA's public root certificate: reading and checking it, exporting it with its checksum, the
// information page, and trusting it in the login keychain.

// The file's bytes once they parse as one DER X.509 certificate. Throws PlatformError(fileSystem) with the
// file system's text, or ManagerError::badCertificate.
QByteArray readCertificate(const QString& path);

// SHA-256 of the file's bytes: 32 pairs of upper-case hexadecimal digits joined with ":".
QString fingerprint(const QByteArray& fileBytes);

// The checksum file: the 64 digits without colons and one line feed, nothing else.
QByteArray checksumFileContent(const QByteArray& fileBytes);

// The certificate's subject summary (its common name, else its organisation), or "Bridge CA".
QString certificateName(const QByteArray& der);

// The exported files, certificate first.
QStringList exportFileNames();
// Whether exporting into `folder` would replace one of them.
bool exportWouldReplace(const QString& folder);
// Writes the certificate, then the checksum file, each atomically, and answers their paths (certificate
// first). Throws PlatformError(fileSystem); a certificate written before a failed checksum stays.
QStringList exportCA(const QString& folder, const QByteArray& der);

// "Bridge Server " and this version on the information page: the server's, when a status document with
// a manager block has arrived, else the manager's own.
QString informationVersion(const std::optional<InspectorSnapshot>& lastSnapshot,
                           const QString& managerVersion);
// The page's body: name, SHA-256 with colons, the version line and the endpoint label's text.
QString informationBody(const QString& name, const QString& fingerprint, const QString& version,
                        const QString& endpointText);
inline const QString informationTitle = QStringLiteral("Tolva Audio Lumaro Bridge — CA");
inline const QString informationFileName = QStringLiteral("TolvaAudio-Lumaro-Bridge-CA-Information.pdf");

// Writes the information page's PDF (InformationPdf.h) atomically into a new temporaryFolder() and answers
// the file's path.
QString writeInformationPdf(const QByteArray& pdf);

// The security tool's arguments for trusting `certificate` as an SSL root in `keychain`.
QStringList trustArguments(const QString& keychain, const QString& certificate);

// Checks the certificate, then runs the security tool through runChecked with trustArguments; a tool
// still running after `timeLimit` is ended and reported as failed.
QCoro::Task<void> trustCA(QString keychain, QString certificate,
                          QString security = BuildSettings::SecurityPath,
                          std::chrono::milliseconds timeLimit = commandTimeLimit);
