#include "AtomicFile.h"

#include "Failure.h"

#include <QFile>
#include <QSaveFile>

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The default fallback writes in place when the folder refuses a temporary file; that is not atomic.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(PlatformError::Domain::fileSystem, file.error(),
                            path + QStringLiteral(": ") + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(PlatformError::Domain::fileSystem, file.error(),
                            path + QStringLiteral(": ") + file.errorString());
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(PlatformError::Domain::fileSystem, file.error(),
                            path + QStringLiteral(": ") + file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(PlatformError::Domain::fileSystem, file.error(),
                            path + QStringLiteral(": ") + file.errorString());
    return bytes;
}
