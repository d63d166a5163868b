#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The text values at the top level of an application bundle's Contents/Info.plist (XML or binary).
// Values of other types are left out, so a key holding a number reads as absent, and so is an entry whose key
// or text holds U+0000 or is no valid UTF-8.
class BundleInfo {
public:
    // Absent when the file cannot be read, is no property list, or its top level is not a dictionary, and for
    // lists beyond the limits of PlistScreening (size, nesting, cycles).
    static std::optional<BundleInfo> read(const QString& bundlePath);
    static std::optional<BundleInfo> parse(const QByteArray& bytes);

    std::optional<QString> text(const QString& key) const;

    std::optional<QString> bundleIdentifier() const { return text(QStringLiteral("CFBundleIdentifier")); }
    // "TolvaBridgeProductVersion", else "CFBundleShortVersionString".
    std::optional<QString> productVersion() const;

private:
    QHash<QString, QString> texts;
};

QString infoPlistPath(const QString& bundlePath);
