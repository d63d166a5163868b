#pragma once

#include "InstallationLayout.h"

#include <QString>

#include <qcoro/qcorotask.h>

// install.sh leaves this file in the setup folder while the Bridge Server's agent it unloaded is not loaded
// again; a session ended between the two leaves it behind.
QString agentLoadPendingMarker(const InstallationLayout& layout);

enum class AgentLoadResume {
    nothingPending, // no marker: the last installation finished what it began
    alreadyLoaded,  // the agent was loaded meanwhile; the marker is gone
    loaded,         // the agent was loaded from the installed template; the marker is gone
    failed,         // launchctl could not load it; the marker stays for the next start
};

// Loads the agent an interrupted installation left unloaded, from the template it installed. `launchctl` is
// the build's tool unless given.
QCoro::Task<AgentLoadResume> resumeAgentLoad(InstallationLayout layout, QString launchctl = QString());
