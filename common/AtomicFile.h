#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` so that a reader (or a crash) sees the old or the new content,
// never a mix. Throws PlatformError(fileSystem) with the file system's text on failure.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// Reads a whole file; throws PlatformError(fileSystem) when it cannot be read.
QByteArray readWholeFile(const QString& path);
