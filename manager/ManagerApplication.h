#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class ServerManager;
class SingleInstance;
class TerminationRequests;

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
    std::unique_ptr<TerminationRequests> terminations;
    std::unique_ptr<ServerManager> manager;
};

// The program's names. Desktops list the status item under the application name (the StatusNotifier title,
// the XEmbed icon's window), so that is the product's name; window titles are set in full and do not change,
// and the settings keep their file (ManagerSettings).
void nameManagerApplication();
