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

    // Carries out `arguments` (without the program's name) and gives the exit status: 0 done, 1 failed,
    // 2 not understood.
    QCoro::Task<int> run(QStringList arguments);

    // Ends `monitor --watch` as Ctrl+C does: its run then gives 0.
    void interrupt();

private:
    QCoro::Task<int> carryOut(const ControlCommand& command);
    QCoro::Task<int> status(bool json);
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
    // Called right before an action is started on the state; hands the operation count to `followed`.
    int begin();
    // Follows the action started after `begin` to its end like the window's feedback line: the busy text to
    // `err`, then the done text to `out` (0) or the error to `err` (1). An action that decided there was
    // nothing to do (an HQPlayer already in use, an unchanged address) ends with 0 and no text, as in the
    // window.
    QCoro::Task<int> followed(int before);
    // Waits until no operation or refresh pass of the state is under way.
    QCoro::Task<void> settle();
    void reportProgress();
    int fail(const QString& description);
    // Why a control of the window is disabled now, as far as the command line can be told.
    QString unavailableReason(Action action) const;

    bool enabled(Action action) const;
    QString language() const;
    // A --language given keeps its word over a language the refresh adopted from the server.
    void holdLanguage();
    PresentationInput presentationInput() const;

    ManagerEnvironment environment;
    ControlOutput output;
    std::chrono::milliseconds watchInterval;
    std::optional<QString> requestedLanguage;
    QString shownProgress;
    CommandAnswers answers;
    std::unique_ptr<ManagerState> state;
    std::unique_ptr<ManagerActions> actions;
    TaskScope watching;
};
