#include "ControlLauncher.h"

#include "Bundle.h"
#include "CommandLine.h"
#include "HelpTexts.h"
#include "LocaleText.h"
#include "ManagerSettings.h"
#include "ManagerState.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Ends the process as the default action of SIGPIPE does, so that a shell sees 128 + SIGPIPE; Qt's network
// layer ignores the signal, which made every write to a closed pipe fail quietly and the program go on.
[[noreturn]] void endAsByClosedPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

// false with errno set when not everything could be written.
bool writeAll(int descriptor, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

TextPair writeFailure(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return {QStringLiteral("Auf dem Ziel ist kein Platz mehr."),
                QStringLiteral("No space is left on the target.")};
    case EBADF:
        return {QStringLiteral("Die Standardausgabe ist geschlossen."),
                QStringLiteral("Standard output is closed.")};
    case EFBIG:
        return {QStringLiteral("Die Datei ist zu groß geworden."),
                QStringLiteral("The file has grown too large.")};
    default:
        break;
    }
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    return {system, system};
}

QString environmentValue(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// POSIX: the first of these that is set names the character set; none set is the "C" locale, ASCII.
bool namesUtf8(const QString& lcAll, const QString& lcCtype, const QString& lang) {
    const QString locale = (!lcAll.isEmpty() ? lcAll : !lcCtype.isEmpty() ? lcCtype : lang).toLower();
    return locale.contains(QLatin1String("utf-8")) || locale.contains(QLatin1String("utf8"));
}

} // namespace

void ControlLauncher::occupyStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened != descriptor && opened >= 0)
            ::close(opened);
    }
}

ControlLauncher::ControlLauncher() {
    // The manager's stored choices live under its names; kelvanectl reads and keeps the same.
    nameManagerApplication();

    ManagerEnvironment environment(InstallationLayout::currentUser());
    // Contents/MacOS/kelvanectl inside the manager's bundle, next to Kelvane. Outside a bundle its own
    // folder, which holds no resources: what needs one says which file is missing.
    environment.bundleDirectory = mainBundlePath().value_or(QCoreApplication::applicationDirPath());
    // Nothing is opened and nothing quits the manager from here.
    environment.open = {};
    environment.quit = {};
    // A command reads the manager's choices; only the window keeps a language the server holds.
    environment.storesAdoptedLanguage = false;
    // The character set the environment asks for, whether or not that locale is installed here.
    ascii = !namesUtf8(environmentValue("LC_ALL"), environmentValue("LC_CTYPE"), environmentValue("LANG"));
    // Redrawing in place needs a terminal that understands it.
    const QByteArray term = qgetenv("TERM");
    const bool terminal = ::isatty(STDOUT_FILENO) == 1 && !term.isEmpty() && term != "dumb";
    ControlOutput output{[this](const QString& text) { write(STDOUT_FILENO, text); },
                         [this](const QString& text) { write(STDERR_FILENO, text); }, terminal};
    program = std::make_unique<ControlProgram>(std::move(environment), std::move(output));
}

ControlLauncher::~ControlLauncher() {
    tasks.cancelAll();
}

void ControlLauncher::start(QByteArrayList arguments) {
    QTimer::singleShot(0, [this, arguments] { tasks.launch(runAndExit(arguments)); });
}

void ControlLauncher::write(int descriptor, const QString& text) {
    if (descriptor == STDOUT_FILENO && outputFailed)
        return;
    const bool asText = !(descriptor == STDOUT_FILENO && plainOutput);
    if (writeAll(descriptor, (ascii && asText ? asciiText(text) : text).toUtf8()))
        return;
    const int error = errno;
    if (error == EPIPE)
        endAsByClosedPipe();
    if (descriptor != STDOUT_FILENO)
        return;
    // Once: the rest would fail alike. A watch would otherwise go on writing into nothing.
    outputFailed = true;
    const TextPair message =
        TextPair{QStringLiteral("kelvanectl: Die Ausgabe konnte nicht geschrieben werden: "),
                 QStringLiteral("kelvanectl: the output could not be written: ")} +
        writeFailure(error) + QStringLiteral("\n");
    write(STDERR_FILENO, message.in(language));
    if (program)
        program->interrupt();
}

std::optional<QStringList> ControlLauncher::prepare(const QByteArrayList& raw) {
    const std::variant<QStringList, UsageError> decoded = decodeArguments(raw);
    const QStringList arguments =
        std::holds_alternative<QStringList>(decoded) ? std::get<QStringList>(decoded) : QStringList();
    language = commandLineLanguage(arguments, ManagerSettings().language(), environmentValue("LC_ALL"),
                                   environmentValue("LC_MESSAGES"), environmentValue("LANG"));
    if (const auto* error = std::get_if<UsageError>(&decoded)) {
        write(STDERR_FILENO, usageText(*error, language));
        return std::nullopt;
    }
    // JSON and the server's documents are written as they are; only text for people is made ASCII.
    if (const auto parsed = parseCommandLine(arguments); std::holds_alternative<ParsedCommandLine>(parsed)) {
        const std::optional<ControlCommand>& command = std::get<ParsedCommandLine>(parsed).command;
        plainOutput = command && (command->json || command->kind == ControlCommand::Kind::logs);
    }
    // The first "--language" counts: the one chosen here, unless the line names a valid one itself.
    return QStringList{QStringLiteral("--language"), language} + arguments;
}

QCoro::Task<void> ControlLauncher::runAndExit(QByteArrayList raw) {
    const std::optional<QStringList> arguments = prepare(raw);
    if (!arguments) {
        QCoreApplication::exit(2);
        co_return;
    }
    int status = co_await program->run(*arguments);
    if (outputFailed && status == 0)
        status = 1;
    QCoreApplication::exit(status);
}
