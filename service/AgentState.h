#pragma once

#include "BridgeService.h"

#include <QString>

// Reads the agent's state from the exit status and the trimmed output of "launchctl print <target>".
BridgeService::State agentStateFrom(int exitStatus, const QString& output);
