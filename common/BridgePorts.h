#pragma once

#include <QtGlobal>

// Where the Bridge Server listens on the listener's Mac: its HTTPS interface and the web player's page.
inline constexpr quint16 bridgeHttpsPort = 43822;
inline constexpr quint16 bridgePlayerPort = 43823;
