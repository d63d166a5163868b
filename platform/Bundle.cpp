/*
 * Derives bundle paths from the folder layout and checks on disk; only the executable lookup also
 * reads Info.plist.
 */
#include "Bundle.h"

#include "BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

std::optional<QString> bundleOfExecutable(const QString& executablePath) {
    const QFileInfo executable(executablePath);
    QDir folder = executable.absoluteDir();
    // Each cdUp moves `folder` one level higher before the next name test, so the order matters:
    // /Apps/X.app/Contents/MacOS/x passes all three and leaves /Apps/X.app.
    if (folder.dirName() != QLatin1String("MacOS") || !folder.cdUp() ||
        folder.dirName() != QLatin1String("Contents") || !folder.cdUp() ||
        !folder.dirName().endsWith(QLatin1String(".app")))
        return std::nullopt;
    return folder.absolutePath();
}

std::optional<QString> mainBundlePath() {
    return bundleOfExecutable(QCoreApplication::applicationFilePath());
}

std::optional<QString> bundleResource(const QString& bundlePath, const QString& name,
                                      const QString& extension) {
    const QString path =
        QDir(bundlePath).filePath(QStringLiteral("Contents/Resources/") + name + u'.' + extension);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QString> bundleExecutable(const QString& bundlePath) {
    const QDir programs(QDir(bundlePath).filePath(QStringLiteral("Contents/MacOS")));
    const auto info = BundleInfo::read(bundlePath);
    // An unreadable Info.plist and a key without a text value both lead to the folder search
    // below.
    if (const auto name = info ? info->text(QStringLiteral("CFBundleExecutable")) : std::nullopt) {
        const QString path = programs.filePath(*name);
        // A slash could lead out of Contents/MacOS. A name that fails here ends the lookup, with
        // no folder search.
        if (!name->contains(u'/') && QFileInfo(path).isFile())
            return path;
        return std::nullopt;
    }
    // Files without execute permission don't count; two candidates would be ambiguous.
    const QStringList files = programs.entryList(QDir::Files | QDir::Executable);
    if (files.size() != 1)
        return std::nullopt;
    return programs.filePath(files.first());
}
