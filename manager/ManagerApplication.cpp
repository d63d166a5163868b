#include "ManagerApplication.h"

#include "AgentLoadPending.h"
#include "Bundle.h"
#include "ServerManager.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include "InformationPdf.h"
#include "OpenUrl.h"
#include "Reveal.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace {

// What came of it shows in the status lines; a failed load leaves the marker for the next start.
QCoro::Task<void> resumedAgentLoad(InstallationLayout layout) {
    co_await resumeAgentLoad(std::move(layout));
}

} // namespace

ManagerApplication::ManagerApplication(QStringList arguments) : arguments(std::move(arguments)) {}

ManagerApplication::~ManagerApplication() = default;

bool ManagerApplication::start() {
    instance = std::make_unique<SingleInstance>(SingleInstance::defaultName());
    if (instance->forwardToRunning(arguments))
        return false;
    instance->listen();
    // An installation ended between unloading the agent and loading it again left it unloaded.
    background.launch(resumedAgentLoad(InstallationLayout::currentUser()));

    ManagerEnvironment environment(InstallationLayout::currentUser());
    environment.arguments = arguments;
    environment.open = [](const QUrl& url) { return openUrl(url); };
    // Where no file manager selects the files, their folder opens as any other file does.
    environment.desktop.reveal = [open = environment.open](const QStringList& files) {
        return revealFiles(files, open);
    };
    environment.desktop.informationPdf = informationPdf;
    // Outside a bundle its own folder, which holds no resources: what needs one says which file is missing.
    environment.bundleDirectory = mainBundlePath().value_or(QCoreApplication::applicationDirPath());
    manager = std::make_unique<ServerManager>(environment);

    connect(instance.get(), &SingleInstance::reopenRequested, manager.get(),
            [this] { manager->applicationShouldHandleReopen(); });
    // SIGTERM, SIGINT and SIGHUP ask like the Quit command, and are refused like it while an operation runs.
    terminations = std::make_unique<TerminationSignals>();
    connect(terminations.get(), &TerminationSignals::requested, manager.get(), &ServerManager::requestQuit);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, manager.get(), [this](QSessionManager& session) {
            if (!manager->applicationShouldTerminate() && session.allowsInteraction())
                session.cancel();
        });
    }
    manager->applicationDidFinishLaunching();
    manager->startRefreshingAfterFirstPaint();
    return true;
}
