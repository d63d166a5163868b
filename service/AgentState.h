#pragma once

#include "BridgeService.h"

#include <QString>

// Reads the agent's state from the exit status and the trimmed output of "launchctl print <target>".
BridgeService::State agentStateFrom(int exitStatus, const QString& output);

// The state as one lower-case word ("unloaded", "stopped", "running", "unknown"), for reports and logs.
QString agentStateName(BridgeService::State state);
