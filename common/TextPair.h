/*
 * Holds a text in both interface languages and joins such pairs language by language, so the
 * choice can wait until in() is called.
 */
#pragma once

#include <QString>

// The user interface speaks German unless the language is exactly "en".
struct TextPair {
    QString german;
    QString english;

    // The match is exact and case-sensitive: "EN" and "en-GB" both give German.
    QString in(const QString& language) const { return language == QLatin1String("en") ? english : german; }

    friend TextPair operator+(const TextPair& a, const TextPair& b) {
        return {a.german + b.german, a.english + b.english};
    }
    friend TextPair operator+(const TextPair& a, const QString& both) {
        return {a.german + both, a.english + both};
    }
    friend TextPair operator+(const QString& both, const TextPair& a) {
        return {both + a.german, both + a.english};
    }
    friend bool operator==(const TextPair&, const TextPair&) = default;
};
