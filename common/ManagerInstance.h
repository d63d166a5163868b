#pragma once

#include <QString>

// The name of the local socket the one manager of a user and home listens on. The manager makes itself that
// instance under it; the setup asks it who holds it.
QString managerInstanceName(const QString& home);
