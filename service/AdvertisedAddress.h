#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One entry of the interface list as the operating system reports it.
struct InterfaceAddress {
    unsigned int flags = 0;
    // AF_UNSPEC when the entry has no address.
    int family = 0;
    // Absent when the address could not be formatted as numeric host text.
    std::optional<QString> numericHost;
};

// The addresses the Bridge may advertise: up, not loopback, IPv4, not link-local; each once, sorted by
// plain character comparison.
QStringList advertisableIPv4(const std::vector<InterfaceAddress>& entries);

// The "advertisedAddress" pin of a configuration file's bytes, the key matched without regard to case;
// of several spellings the first whose value is text.
std::optional<QString> pinnedAddressIn(const QByteArray& configuration);

// The configuration with every case variant of the pin removed and, when `address` is given, the pin set
// under the exact key, in place of the first variant or after the last member. Every other byte stays.
// Throws PlatformError(json) for bytes that are not JSON and ManagerError::invalidResponse for a top
// level that is not an object.
QByteArray withPinnedAddress(const QByteArray& configuration, const std::optional<QString>& address);
