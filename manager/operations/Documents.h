#pragma once

#include "BridgeAPI.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

// Hands a file or URL to the default application; false when it is refused.
using Opener = std::function<bool(const QUrl&)>;

// The base name of a server text's local copy (".txt" is appended); the same in both languages.
QString documentName(BridgeAPI::Document which);

// Names of the PDF resources, without the ".pdf" extension.
QString eulaResource(const QString& language);
QString noticesResource(const QString& language);
inline const QString versionResource = QStringLiteral("TolvaAudio-Lumaro-Bridge-Version");

// A new owner-only (0700) folder "TolvaAudioBridge-<UUID>" directly in the user's temporary folder;
// missing parents are not created. Throws PlatformError(fileSystem) with the system's text.
QString temporaryFolder();
// The same inside `parent`.
QString temporaryFolder(const QString& parent);

// Fetches the document, writes it as UTF-8 to <new temporary folder>/<documentName>.txt atomically and
// opens that file. Throws the request's error, PlatformError(fileSystem), or ManagerError::openFailed
// with the file's path when the opener refuses (the file stays).
QCoro::Task<void> openDocument(BridgeAPI api, BridgeAPI::Document which, Opener open);

// <resourcesDir>/<name>.pdf, or throws ManagerError::missingFile(name + ".pdf").
QString bundledPdf(const QString& resourcesDir, const QString& name);

// Opens `path`; ManagerError::openFailed(path) when the opener refuses.
void openFile(const QString& path, const Opener& open);
