#pragma once

#include "BridgeSimulation.h"
#include "Faults.h"
#include "HttpConnection.h"

#include <functional>
#include <optional>

// The HTTPS interface of the bridge: turns requests into answers, with the configured faults applied.
class BridgeApi {
public:
    struct Context {
        BridgeSimulation* simulation = nullptr;
        Faults faults;
        std::optional<QString> advertisedAddress;
        std::function<void(const StoredSettings&)> saveSettings;
        std::function<void()> stopRequested; // called once the stop reply has been written out
    };

    explicit BridgeApi(Context context);

    PendingResponse handle(const HttpRequest& request);

private:
    HttpResponse answer(const HttpRequest& request);
    HttpResponse managerView();

    Context context;
    // The next of a route's bodies in turn, by route.
    QHash<QByteArray, qsizetype> turns;
};

// The player page on the plain HTTP port.
PendingResponse handlePlayerPage(const HttpRequest& request);
