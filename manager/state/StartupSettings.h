#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The language the manager starts in: the value after the first "--language", then the stored choice, then
// German; only "de" and "en" count, spelled exactly so.
QString resolveLanguage(const QStringList& arguments, const std::optional<QString>& stored);

// The product version shown in the title: TolvaBridgeProductVersion, else CFBundleShortVersionString, else
// "–", read from the bundle's Info.plist; values that are not texts count as missing.
QString bundleVersion(const QString& bundlePath);
