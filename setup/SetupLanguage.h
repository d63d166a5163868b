#pragma once

#include "Language.h"

#include <QString>

#include <optional>

enum class SetupLanguage { de, en };

inline QString text(SetupLanguage language) {
    return language == SetupLanguage::en ? QStringLiteral("en") : QStringLiteral("de");
}

// Exactly "de" or "en" (isLanguage); anything else is no language.
inline std::optional<SetupLanguage> setupLanguage(const QString& text) {
    if (!isLanguage(text))
        return std::nullopt;
    return text == QLatin1String("en") ? SetupLanguage::en : SetupLanguage::de;
}

// What happens to existing Bridge data.
enum class DataChoice { keep, reset };

inline QString text(DataChoice choice) {
    return choice == DataChoice::reset ? QStringLiteral("reset") : QStringLiteral("keep");
}
