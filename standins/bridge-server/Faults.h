#pragma once

#include "HttpConnection.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One misbehaviour of a route, from the faults file.
struct RouteFault {
    std::optional<HttpResponse> replacement; // absent = the normal answer, only delayed
    int delayMs = 0;
    bool noAnswer = false;
    int trickleMs = 0; // 0 = the answer goes out at once
    // Bodies of the replacement sent in turn, one per request: a document that changes on every poll.
    QList<QByteArray> bodiesInTurn;
};

enum class ManagerViewFault { none, invalid, rejected };

struct Faults {
    QHash<QByteArray, RouteFault> routes; // key: path with query, exactly as requested
    ManagerViewFault managerView = ManagerViewFault::none;
};

// Reads the faults file; throws std::runtime_error with the file name and the problem when it is unusable.
Faults readFaults(const QString& path);
