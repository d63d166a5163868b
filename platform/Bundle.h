#pragma once

#include <QString>

#include <optional>

// Application bundles laid out as on macOS: X.app/Contents/{Info.plist, MacOS/<executable>, Resources/...}.

// The bundle the running program was started from, or absent when its executable does not sit in
// <bundle>/Contents/MacOS.
std::optional<QString> mainBundlePath();

// The bundle that holds `executablePath` directly in its Contents/MacOS folder, or absent.
std::optional<QString> bundleOfExecutable(const QString& executablePath);

// <bundle>/Contents/Resources/<name>.<extension> when that file exists.
std::optional<QString> bundleResource(const QString& bundlePath, const QString& name,
                                      const QString& extension);

// The program a bundle starts: Contents/MacOS/ + its "CFBundleExecutable", or the only file in
// Contents/MacOS when the key is missing. Absent when neither names an existing file.
std::optional<QString> bundleExecutable(const QString& bundlePath);
