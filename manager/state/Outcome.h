#pragma once

#include "BridgeAPI.h"
#include "BridgeService.h"
#include "RepairUninstall.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

// How one user operation ended, as its starter (the window, kelvanectl, a test) learns it.
struct Outcome {
    enum class Kind {
        done,     // it ran and succeeded
        failed,   // it ran and failed; `text` is the error
        refused,  // it did not run; `refusal` says why
        declined, // the user gave a question its cancel answer
    };
    enum class Refusal {
        none,
        busy,      // another operation of this manager runs
        modal,     // a dialog is open
        disabled,  // the control is disabled now
        elsewhere, // another window or kelvanectl runs an operation for this user
    };

    Kind kind = Kind::done;
    Refusal refusal = Refusal::none;
    // done: the done text shown, empty when there was none or nothing had to be done; failed: the error.
    QString text;
    // It ended because it was cancelled (the manager quits).
    bool cancelled = false;

    static Outcome done(QString text = {}) { return {Kind::done, Refusal::none, std::move(text), false}; }
    static Outcome failed(QString text) { return {Kind::failed, Refusal::none, std::move(text), false}; }
    static Outcome refused(Refusal why) { return {Kind::refused, why, {}, false}; }
    static Outcome declined() { return {Kind::declined, Refusal::none, {}, false}; }

    bool succeeded() const { return kind == Kind::done; }
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// An outcome known before anything was awaited (a refusal, a cancelled question), as the task callers await.
inline QCoro::Task<Outcome> readyOutcome(Outcome outcome) {
    co_return outcome;
}

// What an operation learnt or asks for, applied by the state once it ends.
struct Effects {
    // The operation failed with this text; the effects below still apply.
    std::optional<QString> failure;
    bool unreachable = false;      // the server is known to be down now
    bool addressForgotten = false; // the advertised address is read again at the next pass
    // The language the state goes back to, because the server did not take the one picked.
    std::optional<QString> languageBack;
    // Shown once the operation is over, before the manager quits.
    std::optional<UninstalledMessage> farewell;
    // The manager hands over (repair) or has nothing left to manage (uninstall).
    bool quit = false;
    // The done text, where what the operation found decides it (a report with parts missing).
    std::optional<QString> doneText;
};

// What an operation may use: copies, so that it outlives its caller.
struct OperationContext {
    BridgeAPI api;
    BridgeService service;
    std::function<bool(const QUrl&)> opener;
    std::stop_token cancellation;
    QString language;
    QString resources; // the bundle's Contents/Resources/
    // How long a start waits for the server to answer, and a stop for it to fall silent.
    std::chrono::milliseconds answerWait{0};
};
