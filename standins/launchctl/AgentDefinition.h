#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What the stand-in takes from an agent's property list.
struct AgentDefinition {
    QString label;
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment;
    QString workingDirectory;
    bool runAtLoad = false;
};

// Reads an XML or binary launchd property list; on failure returns nothing and sets `problem`.
std::optional<AgentDefinition> readAgentDefinition(const QString& path, QString& problem);
