/*
 * Fetches server texts, finds bundled PDFs and opens files through an Opener. openDocument links
 * the parts: it awaits the text, writes it into a fresh temporaryFolder under the name from
 * documentName, and passes the file to openFile. Failures leave as exceptions.
 */
#include "Documents.h"

#include "AtomicFile.h"
#include "Failure.h"
#include "ManagerError.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

QString documentName(BridgeAPI::Document which) {
    switch (which) {
    case BridgeAPI::Document::rawData:
        return QStringLiteral("Bridge-Rohdaten");
    case BridgeAPI::Document::diagnosticLog:
        return QStringLiteral("Bridge-Transaktions-Log");
    case BridgeAPI::Document::rankingLog:
        return QStringLiteral("Bridge-Ranking-Engine-Log");
    // roonLog shares the return after the switch, which also covers a value outside the
    // enumerators. With no default label, a compiler can still warn when a new enumerator is not
    // handled.
    case BridgeAPI::Document::roonLog:
        break;
    }
    return QStringLiteral("Bridge-Player-Log");
}

QString eulaResource(const QString& language) {
    // The language code "de" gives "EULA-DE".
    return QStringLiteral("EULA-") + language.toUpper();
}

QString noticesResource(const QString& language) {
    return QStringLiteral("THIRD-PARTY-NOTICES-") + language.toUpper();
}

QString temporaryFolder() {
    return temporaryFolder(QDir::tempPath());
}

QString temporaryFolder(const QString& parent) {
    // The random UUID keeps calls apart. Should the name exist all the same, mkdir fails and the
    // existing folder is not used.
    const QString name =
        QStringLiteral("TolvaAudioBridge-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = QDir(parent).filePath(name);
    // mkdir(2) itself: it creates no parents and sets the mode in the same step, so the folder is never
    // open to others for a moment.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        // errno is copied at once, since building the message may change it.
        const int error = errno;
        throw PlatformError(PlatformError::Domain::fileSystem, error,
                            folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    }
    // The umask may have taken bits away; the owner must keep all three.
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        const int error = errno;
        throw PlatformError(PlatformError::Domain::fileSystem, error,
                            folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    }
    return folder;
}

void openFile(const QString& path, const Opener& open) {
    if (!open(QUrl::fromLocalFile(path)))
        throw ManagerError::openFailed(path);
}

QCoro::Task<void> openDocument(BridgeAPI api, BridgeAPI::Document which, Opener open) {
    // Nothing is created on disk until the text has arrived, so a failed request leaves no empty
    // folder behind.
    const QString text = co_await api.document(which);
    const QString file = QDir(temporaryFolder()).filePath(documentName(which) + QStringLiteral(".txt"));
    writeFileAtomically(file, text.toUtf8());
    openFile(file, open);
}

QString bundledPdf(const QString& resourcesDir, const QString& name) {
    const QString file = name + QStringLiteral(".pdf");
    const QString path = QDir(resourcesDir).filePath(file);
    // A folder of that name does not count as the file. The error carries the bare file name, not
    // the path.
    if (!QFileInfo(path).isFile())
        throw ManagerError::missingFile(file);
    return path;
}
