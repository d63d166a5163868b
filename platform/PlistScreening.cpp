#include "PlistScreening.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace PlistScreening {

namespace {

constexpr qsizetype headerSize = 8;
constexpr qsizetype trailerSize = 32;

constexpr quint8 integerType = 0x1;
constexpr quint8 dataType = 0x4;
constexpr quint8 asciiType = 0x5;
constexpr quint8 utf16Type = 0x6;
constexpr quint8 arrayType = 0xA;
constexpr quint8 setType = 0xC;
constexpr quint8 dictionaryType = 0xD;

bool isContainer(quint8 type) {
    return type == arrayType || type == setType || type == dictionaryType;
}

bool isString(quint8 type) {
    return type == asciiType || type == utf16Type;
}

// Types whose marker carries a length, extended by an integer object when the marker's nibble is 0xF.
bool hasLength(quint8 type) {
    return type == dataType || isString(type) || isContainer(type);
}

struct Object {
    quint8 type = 0;
    quint64 count = 0;   // entries, characters or bytes, as the type says
    quint64 content = 0; // where they begin
};

// The "bplist00" format: objects, then a table of their offsets, then a 32-byte trailer. Every number read
// from the file is checked against the file before it is used as an offset or a count.
class BinaryList {
public:
    explicit BinaryList(const QByteArray& bytes) : bytes(bytes) {}

    bool readTrailer() {
        if (bytes.size() < headerSize + trailerSize + 1)
            return false;
        const quint64 trailer = quint64(bytes.size() - trailerSize);
        offsetSize = quint8(bytes[qsizetype(trailer) + 6]);
        referenceSize = quint8(bytes[qsizetype(trailer) + 7]);
        objectCount = bigEndian(trailer + 8, 8);
        topObject = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8)
            return false;
        if (tableOffset <= quint64(headerSize) || tableOffset >= trailer)
            return false;
        if (objectCount == 0 || topObject >= objectCount ||
            objectCount > (trailer - tableOffset) / offsetSize)
            return false;
        objectsEnd = tableOffset;
        offsets.resize(objectCount);
        for (quint64 index = 0; index < objectCount; ++index) {
            offsets[index] = bigEndian(tableOffset + index * offsetSize, offsetSize);
            if (offsets[index] < quint64(headerSize) || offsets[index] >= objectsEnd)
                return false;
        }
        return true;
    }

    std::optional<Object> object(quint64 index) const {
        const quint64 at = offsets[index];
        const quint8 marker = quint8(bytes[qsizetype(at)]);
        Object object{quint8(marker >> 4), quint64(marker & 0x0F), at + 1};
        if (hasLength(object.type) && object.count == 0x0F) {
            if (object.content >= objectsEnd)
                return std::nullopt;
            const quint8 lengthMarker = quint8(bytes[qsizetype(object.content)]);
            if ((lengthMarker >> 4) != integerType || (lengthMarker & 0x0F) > 3)
                return std::nullopt;
            const quint64 size = quint64(1) << (lengthMarker & 0x0F);
            if (size >= objectsEnd - object.content)
                return std::nullopt;
            object.count = bigEndian(object.content + 1, int(size));
            object.content += 1 + size;
        }
        quint64 unit = 0;
        if (isContainer(object.type))
            unit = quint64(referenceSize) * (object.type == dictionaryType ? 2 : 1);
        else if (object.type == utf16Type)
            unit = 2;
        else if (object.type == asciiType || object.type == dataType)
            unit = 1;
        if (unit != 0 && object.count > (objectsEnd - object.content) / unit)
            return std::nullopt;
        return object;
    }

    // What libplist copies of a string or data object for each reference: UTF-16 becomes up to three bytes
    // of UTF-8 per unit.
    static qint64 contentBytes(const Object& object) {
        if (object.type == utf16Type)
            return qint64(3 * object.count);
        if (object.type == asciiType || object.type == dataType)
            return qint64(object.count);
        return 0;
    }

    static quint64 children(const Object& container) {
        return container.type == dictionaryType ? 2 * container.count : container.count;
    }

    quint64 reference(const Object& container, quint64 entry) const {
        return bigEndian(container.content + entry * referenceSize, referenceSize);
    }

    // A string's text; absent when it holds U+0000, a byte outside ASCII in an ASCII string, or an unpaired
    // UTF-16 surrogate.
    std::optional<QString> text(const Object& string) const {
        QString result;
        result.reserve(qsizetype(string.count));
        for (quint64 index = 0; index < string.count; ++index) {
            const char16_t unit = string.type == asciiType
                                      ? char16_t(quint8(bytes[qsizetype(string.content + index)]))
                                      : char16_t(bigEndian(string.content + 2 * index, 2));
            if (unit == 0 || (string.type == asciiType && unit >= 0x80))
                return std::nullopt;
            result.append(QChar(unit));
        }
        for (qsizetype index = 0; index < result.size(); ++index) {
            if (result[index].isHighSurrogate() && index + 1 < result.size() &&
                result[index + 1].isLowSurrogate())
                ++index;
            else if (result[index].isSurrogate())
                return std::nullopt;
        }
        return result;
    }

    Result screen() {
        if (!readTrailer())
            return {};
        const auto top = object(topObject);
        if (!top || top->type != dictionaryType)
            return {};
        if (!walk(*top))
            return {};
        Result result{true, true, {}};
        for (quint64 entry = 0; entry < top->count; ++entry) {
            // The walk has checked every reference and object of the dictionary.
            const auto key = object(reference(*top, entry));
            const auto value = object(reference(*top, top->count + entry));
            result.topLevel.append(Entry{key ? text(*key) : std::nullopt,
                                         value && isString(value->type) ? text(*value) : std::nullopt});
        }
        return result;
    }

private:
    quint64 bigEndian(quint64 at, int size) const {
        quint64 value = 0;
        for (int index = 0; index < size; ++index)
            value = (value << 8) | quint8(bytes[qsizetype(at) + index]);
        return value;
    }

    // Depth first without recursion. An object already finished (shared) adds its remembered height, node
    // count and content bytes, as libplist copies it again for each reference; one still open on the path is
    // a cycle.
    bool walk(const Object& top) {
        enum class Mark : quint8 { unseen, open, done };
        // What a finished object stands for once libplist has built it.
        struct Cost {
            int height = 1;
            qint64 nodes = 1;
            qint64 bytes = 0;
        };
        struct Frame {
            quint64 index;
            Object object;
            quint64 next = 0;
            Cost cost;
        };
        std::vector<Mark> marks(objectCount, Mark::unseen);
        std::vector<quint8> types(objectCount, 0);
        std::vector<Cost> costs(objectCount);
        std::vector<Frame> path;
        path.push_back(Frame{topObject, top, 0, Cost{}});
        marks[topObject] = Mark::open;
        types[topObject] = top.type;

        // Adds a child's cost to the container being walked; false beyond a limit.
        const auto add = [&path](Frame& frame, const Cost& child) {
            frame.cost.height = std::max(frame.cost.height, 1 + child.height);
            frame.cost.nodes += child.nodes;
            frame.cost.bytes += child.bytes;
            return qsizetype(path.size()) - 1 + frame.cost.height <= maximumDepth &&
                   frame.cost.nodes <= maximumNodes && frame.cost.bytes <= maximumContentBytes;
        };

        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next == children(frame.object)) {
                const Frame finished = frame;
                path.pop_back();
                marks[finished.index] = Mark::done;
                costs[finished.index] = finished.cost;
                if (!path.empty() && !add(path.back(), finished.cost))
                    return false;
                continue;
            }
            const quint64 entry = frame.next++;
            const bool isKey = frame.object.type == dictionaryType && entry < frame.object.count;
            const quint64 child = reference(frame.object, entry);
            if (child >= objectCount || marks[child] == Mark::open)
                return false;
            if (marks[child] == Mark::done) {
                if ((isKey && !isString(types[child])) || !add(frame, costs[child]))
                    return false;
                continue;
            }
            const auto object = this->object(child);
            if (!object || (isKey && !isString(object->type)))
                return false;
            types[child] = object->type;
            if (isContainer(object->type)) {
                if (qsizetype(path.size()) + 1 > maximumDepth)
                    return false;
                marks[child] = Mark::open;
                path.push_back(Frame{child, *object, 0, Cost{}}); // `frame` is not used after this
                continue;
            }
            marks[child] = Mark::done;
            costs[child] = Cost{0, 1, contentBytes(*object)};
            if (!add(frame, costs[child]))
                return false;
        }
        return true;
    }

    const QByteArray& bytes;
    int offsetSize = 0;
    int referenceSize = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 objectsEnd = 0;
    std::vector<quint64> offsets;
};

// An XML list must be well-formed XML to the letter: that rules out U+0000 in any form, and its depth is
// counted on the same elements libplist sees. An internal DTD subset is refused because it can declare text
// that a simpler parser takes for elements. Bytes that are no UTF-8 pass here as U+FFFD; the entry holding
// them is left out when it is read. Every "&" counts as a reference, also one in a comment or CDATA: that
// only refuses sooner.
Result screenXml(const QByteArray& bytes) {
    if (bytes.contains('\0') || bytes.count('&') > maximumEntities)
        return {};
    QXmlStreamReader reader(QString::fromUtf8(bytes));
    std::vector<bool> open; // per open element: is it an array or a dictionary
    int containers = 0;
    bool topLevelSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // <plist> around exactly one value, and that a dictionary.
            if (open.empty() && reader.name() != QLatin1String("plist"))
                return {};
            if (open.size() == 1) {
                if (topLevelSeen || reader.name() != QLatin1String("dict"))
                    return {};
                topLevelSeen = true;
            }
            const bool container =
                reader.name() == QLatin1String("array") || reader.name() == QLatin1String("dict");
            open.push_back(container);
            containers += container ? 1 : 0;
            // The <plist> element and a leaf inside the deepest container come on top of the containers.
            if (containers > maximumDepth || qsizetype(open.size()) > maximumDepth + 2)
                return {};
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty()) {
                containers -= open.back() ? 1 : 0;
                open.pop_back();
            }
            break;
        case QXmlStreamReader::DTD:
            if (reader.text().contains(u'['))
                return {};
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !topLevelSeen)
        return {};
    return Result{true, false, {}};
}

} // namespace

Result screen(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > maximumSize)
        return {};
    // The same test libplist uses to choose its parser.
    if (bytes.startsWith("bplist00"))
        return BinaryList(bytes).screen();
    return screenXml(bytes);
}

} // namespace PlistScreening
