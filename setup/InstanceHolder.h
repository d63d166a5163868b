#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The process that holds the one-manager socket of `home`: the manager that a later start hands its
// arguments to. Absent when no manager listens there. Asking sends nothing, so the holder takes it for no
// start.
QCoro::Task<std::optional<qint64>> instanceHolder(QString home);

struct RunningApplication;

enum class Settled {
    stayed,     // the opened process holds the one-manager socket
    handedOver, // it ended and another process holds the socket: it gave its start to that one
    ended,      // it ended and nobody holds the socket
    timedOut,   // neither within the limit
};

// Waits until a manager just opened has either become the one instance of `home` or ended, within `limit`.
QCoro::Task<Settled> settle(RunningApplication opened, QString home, std::chrono::milliseconds limit);
