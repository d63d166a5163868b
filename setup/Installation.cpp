#include "Installation.h"

#include "BuildSettings.h"
#include "DeploymentFailure.h"
#include "Failure.h"
#include "ProcessRunner.h"
#include "SetupPresentation.h"
#include "Text.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype shownCharacters = 6000;
// How long a script that was asked to stop may take to run its own clean-up, and how long what it started
// may go on writing to the output after the script has ended.
constexpr std::chrono::seconds stopGrace(5);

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

QString failureDescription(const QByteArray& output, int exitStatus, SetupLanguage language) {
    const QString tail = trimmed(decodeUtf8Lossy(output));
    if (tail.isEmpty())
        return SetupTexts::scriptExitStatus.in(text(language)).arg(exitStatus);
    return lastCharacters(tail, shownCharacters);
}

QCoro::Task<void> install(QString script, DataChoice data, SetupLanguage language, QString bash,
                          std::chrono::milliseconds timeLimit, QString home) {
    ProcessRequest request;
    request.executable = bash.isEmpty() ? BuildSettings::BashPath : bash;
    request.arguments = {script, QStringLiteral("--data"), text(data)};
    request.workingDirectory = QFileInfo(script).absolutePath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVA_BRIDGE_SETUP_LANGUAGE"), text(language));
    if (!home.isEmpty())
        environment.insert(QStringLiteral("HOME"), home);
    request.environment = environment;
    request.timeLimit = timeLimit;
    // A session of its own: a Ctrl+C or a hang-up of the terminal the setup was started from reaches the
    // setup, which refuses to end while the script runs, and not the script halfway through.
    request.ownSession = true;
    request.stopGrace = stopGrace;
    request.lingerLimit = stopGrace;

    const ProcessRun run = co_await runProcess(std::move(request));
    if (!run.exited) {
        const QString stopped = SetupTexts::scriptTimedOut.in(text(language));
        const QString tail = trimmed(decodeUtf8Lossy(run.output));
        throw DeploymentFailure(tail.isEmpty() ? stopped
                                               : stopped + QStringLiteral("\n\n") +
                                                     lastCharacters(tail, shownCharacters));
    }
    if (run.exitStatus == QProcess::NormalExit && run.exitCode == 0)
        co_return;
    // A script killed by a signal has no exit code of its own; the shell's convention is 128 + signal.
    const int status = run.exitStatus == QProcess::NormalExit ? run.exitCode : 128 + run.exitCode;
    throw DeploymentFailure(failureDescription(run.output, status, language));
}
