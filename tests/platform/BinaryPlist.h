#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <string>

// Writes "bplist00" files object by object, so that a test can build what no well-behaved writer would:
// strings holding U+0000, cycles, shared objects, numbers in the trailer that point anywhere.
class BinaryPlist {
public:
    int ascii(const QByteArray& text);
    int utf16(const std::u16string& text);
    int data(const QByteArray& bytes);
    int array(const QList<int>& entries);
    int dictionary(const QList<int>& keys, const QList<int>& values);
    // An object given as its raw bytes.
    int raw(const QByteArray& bytes);
    // Changes the entries of an array made before, for example to make it hold itself.
    void setArray(int index, const QList<int>& entries);

    struct Trailer {
        int offsetSize = 4;
        int referenceSize = 4;
        std::optional<quint64> objectCount;
        std::optional<quint64> offsetTableOffset;
    };
    QByteArray build(int top, const Trailer& trailer) const;
    QByteArray build(int top) const { return build(top, Trailer{}); }

private:
    static QByteArray marker(quint8 type, quint64 count);
    QByteArray references(const QList<int>& entries) const;
    QList<QByteArray> objects;
};
