/*
 * Settles two texts needed at start, the interface language and the version, by trying sources in
 * order and ending in a fixed fallback, so neither function reports a failure.
 */
#include "StartupSettings.h"

#include "BundleInfo.h"
#include "Language.h"

QString resolveLanguage(const QStringList& arguments, const std::optional<QString>& stored) {
    if (const std::optional<QString> chosen = languageArgument(arguments))
        return *chosen;
    if (stored && isLanguage(*stored))
        return *stored;
    return QStringLiteral("de");
}

QString bundleVersion(const QString& bundlePath) {
    const std::optional<BundleInfo> info = BundleInfo::read(bundlePath);
    return (info ? info->productVersion() : std::nullopt).value_or(QStringLiteral("–"));
}
