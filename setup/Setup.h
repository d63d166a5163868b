#pragma once

#include "SetupFlow.h"

#include <QObject>

#include <memory>

class QWidget;
class SetupWindow;
class TerminationSignals;

// The setup application's delegate: it makes the headless flow and its window, renders the one on every
// change into the other, and routes the platform's requests to end the program to the flow.
class Setup : public QObject {
    Q_OBJECT

public:
    explicit Setup(SetupEnvironment environment, QObject* parent = nullptr);
    ~Setup() override;

    // Renders the window and brings it to the front.
    void start();

    SetupFlow& flow() { return *setupFlow; }
    // For screenshots and the window's own tests.
    QWidget* window() const;

signals:
    // The program should end: the installed manager runs at the setup's version, or the setup was asked to
    // end while not busy and without a window to close.
    void terminateRequested();

private:
    std::unique_ptr<SetupWindow> setupWindow;
    std::unique_ptr<SetupFlow> setupFlow;
    std::unique_ptr<TerminationSignals> terminationSignals;
};
