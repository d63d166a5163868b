#include "BridgeServer.h"
#include "ServerOptions.h"
#include "SignalWatcher.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolva-bridge-server"));
    try {
        SignalWatcher signalWatcher;
        BridgeServer server(parseServerOptions(QCoreApplication::arguments()));
        QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &application,
                         &QCoreApplication::quit);
        QObject::connect(&server, &BridgeServer::finished, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        server.start();
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tolva-bridge-server: %s\n", error.what());
        return 2;
    }
}
