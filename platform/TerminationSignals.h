#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the requests to end the program that arrive as signals (SIGTERM from the session or `kill`, SIGINT
// from a terminal's Ctrl+C, SIGHUP when that terminal closes) into a Qt signal on the main thread, so the
// program can answer them like its Quit command instead of ending at once. One instance at a time; the
// signals' earlier handling comes back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void requested(int signalNumber);

private:
    QSocketNotifier* notifier = nullptr;
};
