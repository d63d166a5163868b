#include "ControlLauncher.h"

#include "Bundle.h"
#include "ManagerSettings.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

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
    ControlOutput output{[](const QString& text) { write(stdout, text); },
                         [](const QString& text) { write(stderr, text); }, ::isatty(STDOUT_FILENO) == 1};
    program = std::make_unique<ControlProgram>(std::move(environment), std::move(output));
}

ControlLauncher::~ControlLauncher() {
    tasks.cancelAll();
}

void ControlLauncher::start(QStringList arguments) {
    QTimer::singleShot(0, [this, arguments] { tasks.launch(runAndExit(arguments)); });
}

QCoro::Task<void> ControlLauncher::runAndExit(QStringList arguments) {
    const int status = co_await program->run(std::move(arguments));
    QCoreApplication::exit(status);
}
