#include "AdvertisedAddress.h"

#include "AtomicFile.h"
#include "BridgeAPI.h"
#include "BridgeService.h"
#include "Failure.h"
#include "ManagerError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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

bool isPinKey(const QString& key) {
    return key.compare(pinKey, Qt::CaseInsensitive) == 0;
}

QCoro::Task<void> changeAddress(BridgeService service, std::optional<QString> address, BridgeAPI api) {
    if (address && !BridgeService::availableIPv4().contains(*address))
        throw ManagerError::invalidIPv4();

    const BridgeService::State state = co_await service.state();
    if (state == BridgeService::State::unknown)
        throw ManagerError::commandFailed(QStringLiteral("launchctl status unavailable"));
    const bool wasRunning = state == BridgeService::State::running;
    if (wasRunning)
        co_await service.stop(api);

    std::exception_ptr updateError;
    try {
        const QString path = BridgeService::configurationFile();
        writeFileAtomically(path, withPinnedAddress(readWholeFile(path), address));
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
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(configuration, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!isPinKey(it.key()))
            continue;
        if (!it.value().isString())
            return std::nullopt;
        return it.value().toString();
    }
    return std::nullopt;
}

QByteArray withPinnedAddress(const QByteArray& configuration, const std::optional<QString>& address) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(configuration, &error);
    if (error.error != QJsonParseError::NoError)
        throw PlatformError(PlatformError::Domain::json, error.error,
                            error.errorString() + QStringLiteral(" at offset ") +
                                QString::number(error.offset));
    if (!document.isObject())
        throw ManagerError::invalidResponse();
    QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end();) {
        if (isPinKey(it.key()))
            it = object.erase(it);
        else
            ++it;
    }
    if (address)
        object.insert(pinKey, *address);
    // QJsonObject keeps its keys sorted and Qt never escapes "/", so this is the pretty, sorted form.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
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

std::optional<QString> BridgeService::pinnedIPv4() {
    QFile file(configurationFile());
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
