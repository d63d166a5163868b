#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The two languages both programs speak, by their codes: exactly "de" and "en", nothing else.
inline bool isLanguage(const QString& code) {
    return code == QLatin1String("de") || code == QLatin1String("en");
}

// The command-line option that picks a program's language.
inline const QString languageOption = QStringLiteral("--language");

// The value after the first languageOption in `arguments` when it is a language; a later one never counts.
inline std::optional<QString> languageArgument(const QStringList& arguments) {
    const qsizetype option = arguments.indexOf(languageOption);
    if (option < 0 || option + 1 >= arguments.size() || !isLanguage(arguments[option + 1]))
        return std::nullopt;
    return arguments[option + 1];
}
