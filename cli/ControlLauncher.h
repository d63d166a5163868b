#pragma once

#include "ControlProgram.h"
#include "TaskScope.h"

#include <QStringList>

#include <memory>

// kelvanectl as a process: the manager's settings and bundle, standard output and error, and the exit
// status handed to the event loop once the command has run.
class ControlLauncher {
public:
    ControlLauncher();
    ~ControlLauncher();

    // Runs once the event loop runs, so that an immediate end still reaches it.
    void start(QStringList arguments);

private:
    QCoro::Task<void> runAndExit(QStringList arguments);

    std::unique_ptr<ControlProgram> program;
    TaskScope tasks;
};
