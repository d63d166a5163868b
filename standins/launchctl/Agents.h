#pragma once

#include "AgentDefinition.h"

#include <QString>

#include <optional>

// An agent the stand-in has loaded, with the process it started for it (pid 0: none yet).
struct LoadedAgent {
    AgentDefinition definition;
    QString plistPath;
    qint64 pid = 0;
    // The kernel's start time of that process, so a pid reused by another program is not mistaken for it.
    quint64 startTime = 0;
};

// The loaded agents of one user, one file per label in a private folder.
class AgentStore {
public:
    explicit AgentStore(QString directory);

    // Serialises concurrent launchctl calls; held until the program ends.
    bool lock(QString& problem);

    std::optional<LoadedAgent> find(const QString& label) const;
    bool save(const LoadedAgent& agent, QString& problem) const;
    void forget(const QString& label) const;
    QString logPath(const QString& label) const;

private:
    QString agentFile(const QString& label) const;

    QString folder;
};

bool isRunning(const LoadedAgent& agent);

// Starts the agent's program detached from us (own session, stdio on /dev/null and the log file) and
// records its pid.
bool launch(LoadedAgent& agent, const QString& logPath, QString& problem);

// SIGTERM, then SIGKILL after the grace period; returns once the process is gone.
void terminate(const LoadedAgent& agent);
