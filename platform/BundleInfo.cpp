#include "BundleInfo.h"

#include "PlistScreening.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Text as the property list holds it, with its length; absent when it holds U+0000 or is no valid UTF-8.
std::optional<QString> strictText(const char* data, uint64_t length) {
    if (!data || length > uint64_t(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    const QByteArrayView bytes(data, qsizetype(length));
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString infoPlistPath(const QString& bundlePath) {
    return QDir(bundlePath).filePath(QStringLiteral("Contents/Info.plist"));
}

std::optional<BundleInfo> BundleInfo::read(const QString& bundlePath) {
    // A regular file only: opening a FIFO or a device in its place would wait or read for ever.
    const QString path = infoPlistPath(bundlePath);
    const QFileInfo about(path);
    if (!about.isFile() || about.size() > PlistScreening::maximumSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than allowed shows a file that grew after the look at its size.
    return parse(file.read(PlistScreening::maximumSize + 1));
}

std::optional<BundleInfo> BundleInfo::parse(const QByteArray& bytes) {
    const PlistScreening::Result screening = PlistScreening::screen(bytes);
    if (!screening.accepted)
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
    const PlistHandle root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    if (screening.binary && plist_dict_get_size(root.get()) != uint32_t(screening.topLevel.size()))
        return std::nullopt;

    BundleInfo info;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    bool consistent = true;
    // Keys are never asked from libplist without their length being known to match: it aborts on a key that
    // holds U+0000. A binary list's keys and texts come from the screening, in file order, and are only
    // compared with libplist's, so that the two readers must agree on every entry that is used.
    for (qsizetype index = 0;; ++index) {
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, nullptr, &value);
        if (!value)
            break;
        const plist_t keyNode = plist_dict_item_get_key(value);
        const bool isString = plist_get_node_type(value) == PLIST_STRING;
        std::optional<QString> name;
        std::optional<QString> text;
        if (screening.binary) {
            // Past the screened entries nothing is known; indexing, not value(), keeps GCC's -O2 from
            // warning about the default entry value() would make.
            if (index < screening.topLevel.size()) {
                const PlistScreening::Entry& entry = screening.topLevel[index];
                name = entry.key;
                text = isString ? entry.text : std::nullopt;
            }
            if ((name && plist_key_val_compare(keyNode, name->toUtf8().constData()) != 0) ||
                (name && text && plist_string_val_compare(value, text->toUtf8().constData()) != 0)) {
                consistent = false;
                break;
            }
        } else {
            // Well-formed XML holds no U+0000, so libplist's key has exactly the length strlen sees.
            char* key = nullptr;
            plist_get_key_val(keyNode, &key);
            if (key)
                name = strictText(key, std::strlen(key));
            std::free(key);
            if (isString) {
                uint64_t length = 0;
                const char* bytes = plist_get_string_ptr(value, &length);
                text = strictText(bytes, length);
            }
        }
        if (name && text)
            info.texts.insert(*name, *text);
    }
    std::free(iterator);
    if (!consistent)
        return std::nullopt;
    return info;
}

std::optional<QString> BundleInfo::text(const QString& key) const {
    const auto found = texts.constFind(key);
    if (found == texts.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> BundleInfo::productVersion() const {
    if (auto version = text(QStringLiteral("TolvaBridgeProductVersion")))
        return version;
    return text(QStringLiteral("CFBundleShortVersionString"));
}
