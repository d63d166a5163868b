#pragma once

#include "BridgeCertificates.h"
#include "BridgePorts.h"

#include <QString>
#include <QStringList>

struct ServerOptions {
    quint16 port = bridgeHttpsPort;
    quint16 playerPort = bridgePlayerPort;
    QString dataDirectory;
    QString readyFile;
    int stopDelayMs = 0;
    bool ignoreStop = false;
    CertificateMode certificateMode = CertificateMode::normal;
    QString faultsFile;
    // How many times as fast as real time the simulation runs; 1 is the pace the manager meets.
    double pace = 1;
};

// Parses the command line; throws std::runtime_error with a message for the user on bad arguments.
ServerOptions parseServerOptions(const QStringList& arguments);
