#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What a property list must pass before libplist 2.2 parses it. libplist recurses once per nested array or
// dictionary, builds a fresh copy of a shared object for every reference to it (a small file can so ask for
// gigabytes), unescapes each XML entity by moving the rest of its string, and aborts on a key holding U+0000
// because it cannot hand out a key with its length; it also cuts binary ASCII strings at U+0000 and drops
// unpaired UTF-16 surrogates without a sign. So oversized, too deep or cyclic files, files whose copies
// would exceed a byte budget, files full of entities and any top level but a dictionary are refused here,
// and the top level of a binary list is read here as well, with every length known.
namespace PlistScreening {

// An Info.plist is a few kilobytes.
inline constexpr qsizetype maximumSize = 1024 * 1024;
// Arrays and dictionaries inside one another, the outermost counting as one.
inline constexpr int maximumDepth = 64;
// Nodes libplist builds for a binary list, shared objects counted once per reference.
inline constexpr qint64 maximumNodes = qint64(1) << 18;
// Bytes of the strings and data libplist copies for a binary list, once per reference, as UTF-8.
inline constexpr qint64 maximumContentBytes = qint64(4) << 20;
// Entity and character references in an XML list: each costs libplist a move of the rest of its string.
inline constexpr qsizetype maximumEntities = 1024;

// An entry of a binary list's top-level dictionary. Absent where the key or the string holds U+0000, a byte
// outside ASCII in an ASCII string or an unpaired surrogate; `text` is absent as well for values of other
// types.
struct Entry {
    std::optional<QString> key;
    std::optional<QString> text;
};

struct Result {
    bool accepted = false;
    bool binary = false;
    // Binary lists: the entries of the top-level dictionary in file order.
    QList<Entry> topLevel;
};

Result screen(const QByteArray& bytes);

} // namespace PlistScreening
