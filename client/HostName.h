#pragma once

#include <QString>

// Whether `text` names a host the way a user means one: a host name (letters, digits and hyphens in dot-
// separated labels of at most 63 characters, 253 in all, an optional final dot) or an IPv4 or IPv6 address.
// Blanks, control characters, URLs, ports and numbers that only look like an IPv4 address are not hosts.
bool isHostNameOrAddress(const QString& text);
