#pragma once

#include "ControlProgram.h"
#include "TaskScope.h"

#include <QByteArrayList>
#include <QStringList>

#include <memory>

// kelvanectl as a process: the manager's settings and bundle, standard output and error, and the exit
// status handed to the event loop once the command has run.
class ControlLauncher {
public:
    // Opens /dev/null on any of descriptors 0-2 that is closed, so that nothing Qt opens later is taken
    // for standard output. Output and error get it read-only: a write there fails and says so, as it
    // would on the closed descriptor. Call before anything opens a descriptor.
    static void occupyStandardDescriptors();

    ControlLauncher();
    ~ControlLauncher();

    // Runs once the event loop runs, so that an immediate end still reaches it. `arguments` as the system
    // handed them over, without the program's name.
    void start(QByteArrayList arguments);

private:
    QCoro::Task<void> runAndExit(QByteArrayList arguments);
    // The arguments for the program with the language chosen for it first; none when they are not text.
    std::optional<QStringList> prepare(const QByteArrayList& raw);
    // Writes all of `text` to `descriptor`; a closed pipe ends the process as SIGPIPE does, any other
    // failure of standard output is told on standard error once and makes the exit status 1.
    void write(int descriptor, const QString& text);

    std::unique_ptr<ControlProgram> program;
    TaskScope tasks;
    bool ascii = false;       // the locale's character set is not UTF-8
    bool plainOutput = false; // standard output carries JSON or a document, written as they are
    bool outputFailed = false;
    QString language = QStringLiteral("de");
};
