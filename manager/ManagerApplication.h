#pragma once

#include "ManagerSettings.h" // nameManagerApplication
#include "TaskScope.h"

#include <QObject>
#include <QStringList>

#include <memory>

class ServerManager;
class SingleInstance;
class TerminationSignals;

// The application's delegate: makes sure one manager runs per user, routes the platform's quit requests to
// the ServerManager and starts it.
class ManagerApplication : public QObject {
    Q_OBJECT

public:
    explicit ManagerApplication(QStringList arguments);
    ~ManagerApplication() override;

    // False when a running manager took over; the program then ends at once.
    bool start();

private:
    QStringList arguments;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<TerminationSignals> terminations;
    std::unique_ptr<ServerManager> manager;
    // The start's own work beside the manager: loading an agent an interrupted installation left unloaded.
    TaskScope background;
};
