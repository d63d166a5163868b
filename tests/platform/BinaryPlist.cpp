/*
 * Objects are kept as encoded bytes and named by their position in the list, which is the number
 * containers use to refer to them. Nothing is checked, and file offsets are worked out only in
 * build, so objects may be added or replaced in any order before it.
 */
#include "BinaryPlist.h"

namespace {

// Fills from the last byte back; higher bytes that do not fit are dropped, so 0x12345 in 2 bytes
// becomes 23 45.
QByteArray bigEndian(quint64 value, int size) {
    QByteArray bytes(size, '\0');
    for (int index = size - 1; index >= 0; --index) {
        bytes[index] = char(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

} // namespace

QByteArray BinaryPlist::marker(quint8 type, quint64 count) {
    // The low four bits hold counts up to 14; 15 announces a separate 8-byte integer. Type 0x5
    // gives 53 for 3, but 5F 13 and then the count for 20.
    if (count < 0x0F)
        return QByteArray(1, char((type << 4) | count));
    return QByteArray(1, char((type << 4) | 0x0F)) + char(0x13) + bigEndian(count, 8);
}

QByteArray BinaryPlist::references(const QList<int>& entries) const {
    // Always 4 bytes each, whatever referenceSize the trailer declares.
    QByteArray bytes;
    for (int entry : entries)
        bytes += bigEndian(quint64(entry), 4);
    return bytes;
}

int BinaryPlist::raw(const QByteArray& bytes) {
    objects.append(bytes);
    return int(objects.size() - 1);
}

int BinaryPlist::ascii(const QByteArray& text) {
    return raw(marker(0x5, quint64(text.size())) + text);
}

int BinaryPlist::utf16(const std::u16string& text) {
    // The count is in 16-bit units, not bytes.
    QByteArray bytes = marker(0x6, text.size());
    for (char16_t unit : text)
        bytes += bigEndian(unit, 2);
    return raw(bytes);
}

int BinaryPlist::data(const QByteArray& bytes) {
    return raw(marker(0x4, quint64(bytes.size())) + bytes);
}

int BinaryPlist::array(const QList<int>& entries) {
    return raw(marker(0xA, quint64(entries.size())) + references(entries));
}

void BinaryPlist::setArray(int index, const QList<int>& entries) {
    objects[index] = marker(0xA, quint64(entries.size())) + references(entries);
}

int BinaryPlist::dictionary(const QList<int>& keys, const QList<int>& values) {
    // Only keys set the count, so values needs the same length.
    return raw(marker(0xD, quint64(keys.size())) + references(keys) + references(values));
}

QByteArray BinaryPlist::build(int top, const Trailer& trailer) const {
    QByteArray file("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(file.size()));
        file += object;
    }
    const quint64 tableOffset = quint64(file.size());
    for (quint64 offset : offsets)
        file += bigEndian(offset, trailer.offsetSize);
    file += QByteArray(6, '\0');
    file += char(trailer.offsetSize);
    file += char(trailer.referenceSize);
    file += bigEndian(trailer.objectCount.value_or(quint64(objects.size())), 8);
    file += bigEndian(quint64(top), 8);
    file += bigEndian(trailer.offsetTableOffset.value_or(tableOffset), 8);
    return file;
}
