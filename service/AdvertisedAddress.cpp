#include "AdvertisedAddress.h"

#include "AtomicFile.h"
#include "BridgeAPI.h"
#include "BridgeService.h"
#include "Failure.h"
#include "JsonObjectText.h"
#include "ManagerError.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <set>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

const QString pinKey = QStringLiteral("advertisedAddress");

bool isPinKey(const std::optional<QString>& key) {
    return key && key->compare(pinKey, Qt::CaseInsensitive) == 0;
}

// Throws PlatformError(json) for bytes that are not JSON, ManagerError::invalidResponse for another top
// level.
JsonObjectText objectIn(const QByteArray& json) {
    std::optional<JsonObjectText> object = readJsonObjectText(json);
    if (!object)
        throw ManagerError::invalidResponse();
    return std::move(*object);
}

std::vector<std::size_t> pinMembers(const JsonObjectText& object) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < object.members.size(); ++i)
        if (isPinKey(object.members[i].key))
            found.push_back(i);
    return found;
}

// The text without one member and the comma that joined it to a neighbour.
QByteArray withoutMember(QByteArray json, const JsonObjectText& object, std::size_t index) {
    const std::vector<JsonMember>& members = object.members;
    const JsonMember& member = members[index];
    if (members.size() == 1)
        return json.remove(object.open + 1, object.close - object.open - 1);
    if (index + 1 < members.size())
        return json.remove(member.begin, members[index + 1].begin - member.begin);
    return json.remove(members[index - 1].end, member.end - members[index - 1].end);
}

// The parser's own text names an offset in English only; the user learns which file it is and that it was
// left as it was.
QByteArray rewrittenConfiguration(const QString& path, const QByteArray& configuration,
                                  const std::optional<QString>& address) {
    try {
        return withPinnedAddress(configuration, address);
    } catch (const PlatformError& error) {
        if (error.domain() != PlatformError::Domain::json)
            throw;
        throw PlatformError(PlatformError::Domain::json, error.code(),
                            QStringLiteral("Konfigurationsdatei ist kein gültiges JSON, nichts geändert / "
                                           "Configuration file is not valid JSON, nothing changed: ") +
                                path);
    }
}

QCoro::Task<void> changeAddress(BridgeService service, std::optional<QString> address, BridgeAPI api) {
    if (address && !BridgeService::availableIPv4().contains(*address))
        throw ManagerError::invalidIPv4();

    const BridgeService::State state = co_await service.state();
    if (state == BridgeService::State::unknown)
        throw ManagerError::commandFailed(
            QStringLiteral("launchctl-Status nicht verfügbar / launchctl status unavailable"));
    const bool wasRunning = state == BridgeService::State::running;
    if (wasRunning)
        co_await service.stop(api);

    std::exception_ptr updateError;
    try {
        const QString path = service.layout().configurationFile();
        writeFileAtomically(path, rewrittenConfiguration(path, readWholeFile(path), address));
    } catch (...) {
        updateError = std::current_exception();
    }

    // A server that was running comes back even when the file could not be updated; its start error
    // then wins because it leaves the user without a server.
    if (wasRunning)
        co_await service.start();
    if (updateError)
        std::rethrow_exception(updateError);
}

} // namespace

QStringList advertisableIPv4(const std::vector<InterfaceAddress>& entries) {
    std::set<QString> unique;
    for (const InterfaceAddress& entry : entries) {
        if (!(entry.flags & IFF_UP) || (entry.flags & IFF_LOOPBACK) || entry.family != AF_INET ||
            !entry.numericHost)
            continue;
        if (entry.numericHost->startsWith(QStringLiteral("169.254.")))
            continue;
        unique.insert(*entry.numericHost);
    }
    // std::set orders QStrings by code unit, which for these texts is plain character order.
    return QStringList(unique.begin(), unique.end());
}

std::optional<QString> pinnedAddressIn(const QByteArray& configuration) {
    std::optional<JsonObjectText> object;
    try {
        object = readJsonObjectText(configuration);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    if (!object)
        return std::nullopt;
    // Of several spellings the first that holds text is the pin: a number or null under another spelling
    // must not hide it.
    for (const JsonMember& member : object->members)
        if (isPinKey(member.key) && member.text)
            return member.text;
    return std::nullopt;
}

QByteArray withPinnedAddress(const QByteArray& configuration, const std::optional<QString>& address) {
    // Only the pin's own member changes; every other byte stays as the Bridge Server wrote it, whatever
    // values it holds.
    QByteArray json = configuration;
    for (;;) {
        const JsonObjectText object = objectIn(json);
        std::vector<std::size_t> spellings = pinMembers(object);
        // With an address the first spelling is kept and rewritten below.
        if (address && !spellings.empty())
            spellings.erase(spellings.begin());
        if (spellings.empty())
            break;
        // One at a time, from the back: each removal moves the bytes after it.
        json = withoutMember(json, object, spellings.back());
    }
    if (!address)
        return json;

    const JsonObjectText object = objectIn(json);
    const std::vector<std::size_t> spellings = pinMembers(object);
    const QByteArray key = jsonStringLiteral(pinKey);
    const QByteArray value = jsonStringLiteral(*address);
    if (!spellings.empty()) {
        const JsonMember& pin = object.members[spellings.front()];
        const QByteArray separator = json.sliced(pin.keyEnd, pin.valueBegin - pin.keyEnd);
        return json.replace(pin.begin, pin.end - pin.begin, key + separator + value);
    }
    if (object.members.empty())
        return json.insert(object.open + 1, key + ": " + value);
    // A new last member, laid out like the one before it.
    const std::size_t count = object.members.size();
    const JsonMember& last = object.members.back();
    const qsizetype from = count >= 2 ? object.members[count - 2].end : object.open + 1;
    const QByteArray before = json.sliced(from, last.begin - from);
    const QByteArray indent = before.sliced(before.lastIndexOf(',') + 1);
    const QByteArray separator = json.sliced(last.keyEnd, last.valueBegin - last.keyEnd);
    return json.insert(last.end, "," + indent + key + separator + value);
}

QStringList BridgeService::availableIPv4() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress address;
        address.flags = entry->ifa_flags;
        address.family = entry->ifa_addr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        if (address.family == AF_INET) {
            char host[1025];
            if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                              NI_NUMERICHOST) == 0)
                address.numericHost = QString::fromLatin1(host);
        }
        entries.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return advertisableIPv4(entries);
}

std::optional<QString> BridgeService::pinnedIPv4() const {
    QFile file(installation.configurationFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return pinnedAddressIn(bytes);
}

QCoro::Task<void> BridgeService::changeIPv4(std::optional<QString> address, const BridgeAPI& api) const {
    return changeAddress(*this, std::move(address), api);
}
