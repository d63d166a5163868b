#include "ManagerInstance.h"

#include "BuildSettings.h"

#include <QCryptographicHash>
#include <QDir>

#include <unistd.h>

QString managerInstanceName(const QString& home) {
    // Separate homes (as in tests and sandboxes) get separate managers even for the same user.
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(home).toUtf8(), QCryptographicHash::Sha256).toHex();
    return BuildSettings::ManagerBundleIdentifier + QStringLiteral("-") + QString::number(::getuid()) +
           QStringLiteral("-") + QString::fromLatin1(digest.left(12));
}
