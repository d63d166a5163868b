#include "Installation.h"

#include "BuildSettings.h"
#include "DeploymentFailure.h"
#include "Failure.h"
#include "ProcessStart.h"
#include "SetupPresentation.h"
#include "Text.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

constexpr qsizetype shownCharacters = 6000;
// How long a script that was asked to stop may take to run its own clean-up.
constexpr std::chrono::seconds stopGrace(5);

// Resumes once the process has finished or `wait` has passed, whichever comes first. QCoro 0.8's timed
// waitForFinished leaves its connection to finished() behind after a time-out, and a process that ends later
// then resumes a coroutine that is gone. Only plain values here: GCC 12 may destroy a co_await temporary
// twice.
struct FinishedOrExpired {
    QProcess* process;
    std::chrono::milliseconds wait;

    bool await_ready() const noexcept { return process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        // Both connections go with the timer.
        auto* timer = new QTimer(process);
        timer->setSingleShot(true);
        const auto done = std::make_shared<bool>(false);
        const auto resume = [process = process, timer, done, waiting] {
            if (*done)
                return;
            *done = true;
            timer->stop();
            timer->deleteLater();
            // Queued, so the coroutine does not continue inside QProcess's or QTimer's own signal emission.
            QMetaObject::invokeMethod(
                process, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(process, &QProcess::finished, timer, resume);
        QObject::connect(timer, &QTimer::timeout, timer, resume);
        timer->start(wait);
    }
    void await_resume() const noexcept {}
};

// The script leads its own process group (see install), so its children end with it.
void signalScript(const QProcess& process, int signalNumber) {
    const pid_t pid = static_cast<pid_t>(process.processId());
    if (pid <= 0)
        return;
    ::kill(::getpgid(pid) == pid ? -pid : pid, signalNumber);
}

QCoro::Task<void> stopScript(QProcess& process) {
    signalScript(process, SIGTERM);
    co_await FinishedOrExpired{&process, stopGrace};
    if (process.state() == QProcess::NotRunning)
        co_return;
    signalScript(process, SIGKILL);
    co_await FinishedOrExpired{&process, stopGrace};
}
} // namespace

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString lastCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            break;
        start = previous;
    }
    return text.mid(start);
}

QString failureDescription(const QByteArray& output, int exitStatus) {
    const QString text = trimmed(decodeUtf8Lossy(output));
    if (text.isEmpty())
        return QStringLiteral("Exit code ") + QString::number(exitStatus);
    return lastCharacters(text, shownCharacters);
}

QCoro::Task<void> install(QString script, DataChoice data, SetupLanguage language, QString bash,
                          std::chrono::milliseconds timeLimit) {
    QProcess process;
    process.setProgram(bash.isEmpty() ? BuildSettings::BashPath : bash);
    process.setArguments({script, QStringLiteral("--data"), text(data)});
    process.setWorkingDirectory(QFileInfo(script).absolutePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVA_BRIDGE_SETUP_LANGUAGE"), text(language));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // One pipe for both streams keeps the script's own order of messages and errors.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A session of its own: a Ctrl+C or a hang-up of the terminal the setup was started from reaches the
    // setup, which refuses to end while the script runs, and not the script halfway through.
    process.setChildProcessModifier([] { ::setsid(); });

    process.start(QIODevice::ReadOnly);
    co_await ProcessStartSettled{process};
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        throw PlatformError(PlatformError::Domain::launch, process.error(), process.errorString());

    // Reading as data arrives keeps a talkative script from stalling on a full pipe; what is left at
    // the end is read before the exit status is looked at.
    const QDeadlineTimer deadline(timeLimit);
    QByteArray output;
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        co_await FinishedOrExpired{&process, std::max(remaining, std::chrono::milliseconds(1))};
        output += process.readAll();
    }
    if (process.state() != QProcess::NotRunning) {
        co_await stopScript(process);
        output += process.readAll();
        const QString stopped = SetupTexts::scriptTimedOut.in(text(language));
        const QString tail = trimmed(decodeUtf8Lossy(output));
        throw DeploymentFailure(tail.isEmpty() ? stopped
                                               : stopped + QStringLiteral("\n\n") +
                                                     lastCharacters(tail, shownCharacters));
    }
    output += process.readAll();

    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return;
    // A script killed by a signal has no exit code of its own; the shell's convention is 128 + signal.
    const int status =
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
    throw DeploymentFailure(failureDescription(output, status));
}
