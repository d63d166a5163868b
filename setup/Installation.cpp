#include "Installation.h"

#include "BuildSettings.h"
#include "DeploymentFailure.h"
#include "Failure.h"
#include "ProcessStart.h"
#include "Text.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>

#include <qcoro/qcoroprocess.h>

#include <coroutine>

namespace {

constexpr qsizetype shownCharacters = 6000;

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

QCoro::Task<void> install(QString script, DataChoice data, SetupLanguage language, QString bash) {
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

    process.start(QIODevice::ReadOnly);
    co_await ProcessStartSettled{process};
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        throw PlatformError(PlatformError::Domain::launch, process.error(), process.errorString());

    // Reading as data arrives keeps a talkative script from stalling on a full pipe; what is left at
    // the end is read before the exit status is looked at.
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        co_await qCoro(process).waitForFinished(-1);
        output += process.readAll();
    }
    output += process.readAll();

    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return;
    // A script killed by a signal has no exit code of its own; the shell's convention is 128 + signal.
    const int status =
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
    throw DeploymentFailure(failureDescription(output, status));
}
