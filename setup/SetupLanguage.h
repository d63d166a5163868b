#pragma once

#include <QString>

#include <optional>

enum class SetupLanguage { de, en };

inline QString text(SetupLanguage language) {
    return language == SetupLanguage::en ? QStringLiteral("en") : QStringLiteral("de");
}

// Exactly "de" or "en"; anything else is no language.
inline std::optional<SetupLanguage> setupLanguage(const QString& text) {
    if (text == QLatin1String("de"))
        return SetupLanguage::de;
    if (text == QLatin1String("en"))
        return SetupLanguage::en;
    return std::nullopt;
}

// What happens to existing Bridge data.
enum class DataChoice { keep, reset };

inline QString text(DataChoice choice) {
    return choice == DataChoice::reset ? QStringLiteral("reset") : QStringLiteral("keep");
}
