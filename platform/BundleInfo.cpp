#include "BundleInfo.h"

#include <QDir>
#include <QFile>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

QString takeCString(char* text) {
    QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

} // namespace

QString infoPlistPath(const QString& bundlePath) {
    return QDir(bundlePath).filePath(QStringLiteral("Contents/Info.plist"));
}

std::optional<BundleInfo> BundleInfo::read(const QString& bundlePath) {
    QFile file(infoPlistPath(bundlePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

std::optional<BundleInfo> BundleInfo::parse(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
    const PlistHandle root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    BundleInfo info;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        const QString name = takeCString(key);
        if (plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            info.texts.insert(name, takeCString(text));
        }
    }
    std::free(iterator);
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
