#pragma once

#include "CommandAnswers.h"
#include "CommandLine.h"
#include "ManagerActions.h"
#include "ManagerState.h"
#include "TaskScope.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// Where kelvanectl writes. `terminal` says that `out` is a terminal, where `monitor --watch` redraws the
// screen in place.
struct ControlOutput {
    std::function<void(const QString&)> out;
    std::function<void(const QString&)> err;
    bool terminal = false;
};

// kelvanectl: the manager's state and actions without a window, driven by one command line. Every command
// that the window also offers goes through the same ManagerState operation, so the texts, waits and probes
// are the window's; progress goes to `err`, results to `out`.
class ControlProgram : public QObject {
    Q_OBJECT

public:
    // `manager` is the manager's outside world; its arguments are replaced by the command line's.
    ControlProgram(ManagerEnvironment manager, ControlOutput output,
                   std::chrono::milliseconds watchInterval = std::chrono::seconds(1));
    ~ControlProgram() override;

    // Carries out `arguments` (without the program's name) and gives the exit status: 0 done (is-running: the
    // server runs), 1 failed, 2 not understood; is-running gives 3 when the server does not run and 4 when
    // the Bridge is not installed for this user.
    QCoro::Task<int> run(QStringList arguments);

    // Ends `monitor --watch` as Ctrl+C does: its run then gives 0.
    void interrupt();

private:
    QCoro::Task<int> carryOut(const ControlCommand& command);
    QCoro::Task<int> status(bool json);
    QCoro::Task<int> isRunning();
    QCoro::Task<int> startOrStop(Action action);
    QCoro::Task<int> restart();
    QCoro::Task<int> setting(Action action, bool on);
    QCoro::Task<int> hqPlayer(const ControlCommand& command);
    QCoro::Task<int> address(const ControlCommand& command);
    QCoro::Task<int> logs(BridgeAPI::Document which);
    QCoro::Task<int> monitor();
    QCoro::Task<int> watch();
    QCoro::Task<int> report(QString path);

    // One refresh pass, as the window's before the user acts.
    QCoro::Task<void> refreshed();
    // Awaits the outcome of an action the way the window's feedback line shows it: the done text to `out`
    // (0), or the error or the reason for a refusal to `err` (1). An action that found nothing to do (an
    // HQPlayer already in use, an unchanged address) ends with 0 and no text, as in the window.
    QCoro::Task<int> concluded(QCoro::Task<Outcome> action, Action which);
    void reportProgress();
    void result(const QString& line);
    // The failure on `err` in the chosen language, with its hint; gives 1.
    int fail(const QString& description);
    // The Bridge Server's address as the failures name it.
    QString server() const;
    // Why a control of the window is disabled now, as far as the command line can be told.
    QString unavailableReason(Action action) const;
    QString refusalReason(Outcome::Refusal refusal, Action action) const;

    bool enabled(Action action) const;
    QString language() const;

    ManagerEnvironment environment;
    ControlOutput output;
    std::chrono::milliseconds watchInterval;
    bool quiet = false;
    bool jsonOutput = false; // the command's output is JSON
    QString shownProgress;
    CommandAnswers answers;
    std::unique_ptr<ManagerState> state;
    std::unique_ptr<ManagerActions> actions;
    TaskScope watching;
};
