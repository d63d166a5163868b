#include "StartupSettings.h"

#include "BundleInfo.h"

namespace {

bool isLanguage(const QString& code) {
    return code == QLatin1String("de") || code == QLatin1String("en");
}

} // namespace

QString resolveLanguage(const QStringList& arguments, const std::optional<QString>& stored) {
    const qsizetype option = arguments.indexOf(QStringLiteral("--language"));
    if (option >= 0 && option + 1 < arguments.size() && isLanguage(arguments[option + 1]))
        return arguments[option + 1];
    if (stored && isLanguage(*stored))
        return *stored;
    return QStringLiteral("de");
}

QString bundleVersion(const QString& bundlePath) {
    const std::optional<BundleInfo> info = BundleInfo::read(bundlePath);
    return (info ? info->productVersion() : std::nullopt).value_or(QStringLiteral("–"));
}
