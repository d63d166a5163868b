#pragma once

#include "Action.h"

#include "ServiceState.h"
#include "StatusDocument.h"

#include <QHash>

#include <optional>

struct ControlInput {
    bool busy;
    bool modal;
    bool reachable;
    ServiceState serviceState;
    const std::optional<InspectorSnapshot>* lastSnapshot;
    bool choicesEmpty;
    bool installed;
    bool hasCertificate;
};

struct ControlStates {
    QHash<Action, bool> enabled; // every action; both the window control and the menu item follow it
    bool hqpList = false;
    bool languageButtons = false;
    friend bool operator==(const ControlStates&, const ControlStates&) = default;
};

// Which controls may be used now: nothing while an operation or a dialog runs, server settings only with a
// manager view of a powered Bridge, file actions only with an installation or a certificate at hand.
ControlStates controlStates(const ControlInput& input);
