#pragma once

#include <optional>

// Every user action of the manager. The raw values are the tags of the window's controls and the status
// menu's items, so the numbering is fixed.
enum class Action : int {
    start = 0,
    stop = 1,
    repair = 2,
    uninstall = 3,
    close = 4,
    player = 5,
    monitor = 6,
    raw = 7,
    diagnosticLog = 8,
    rankingLog = 9,
    roonLog = 10,
    provideCA = 11,
    showCA = 12,
    trustCA = 13,
    eula = 14,
    notices = 15,
    version = 16,
    autostart = 17,
    diagnostic = 18,
    ranking = 19,
    roon = 20,
    roonLogging = 21,
    inspector = 22,
    inspectorLogging = 23,
    discover = 24,
    manual = 25,
    address = 26,
    showManager = 27,
    localPlayer = 28,
};

inline std::optional<Action> actionFromTag(int tag) {
    if (tag < 0 || tag > static_cast<int>(Action::localPlayer))
        return std::nullopt;
    return static_cast<Action>(tag);
}

inline int tagOf(Action action) {
    return static_cast<int>(action);
}
