#pragma once

#include "BridgeApi.h"
#include "BridgeSimulation.h"
#include "ServerOptions.h"

#include <QObject>

#include <memory>

class QSslServer;
class QTcpServer;

// The stand-in process: the HTTPS interface, the player page and the data directory behind them.
class BridgeServer : public QObject {
    Q_OBJECT
public:
    explicit BridgeServer(ServerOptions options, QObject* parent = nullptr);
    ~BridgeServer() override;

    // Prepares the data directory and starts listening; throws std::runtime_error when that is impossible.
    void start();

signals:
    void finished();

private:
    void prepareDataDirectory();
    std::optional<QString> readAdvertisedAddress() const;
    StoredSettings readSettings() const;
    void saveSettings(const StoredSettings& settings) const;
    void stopRequested();
    void announceReady();

    ServerOptions options;
    std::unique_ptr<BridgeSimulation> simulation;
    std::unique_ptr<BridgeApi> api;
    QSslServer* httpsServer = nullptr;
    QTcpServer* playerServer = nullptr;
    bool stopping = false;
};
