#include "ManagerApplication.h"

#include "AgentLoadPending.h"
#include "ServerManager.h"
#include "SingleInstance.h"
#include "TerminationRequests.h"

#include "Documents.h"

#include <QDir>
#include <QGuiApplication>
#include <QSessionManager>

ManagerApplication::ManagerApplication(QStringList arguments) : arguments(std::move(arguments)) {}

ManagerApplication::~ManagerApplication() = default;

bool ManagerApplication::start() {
    instance = std::make_unique<SingleInstance>(SingleInstance::defaultName());
    if (instance->forwardToRunning(arguments))
        return false;
    instance->listen();
    // An installation ended between unloading the agent and loading it again left it unloaded.
    resumeAgentLoad(InstallationLayout::currentUser());

    ManagerEnvironment environment;
    environment.arguments = arguments;
    environment.open = defaultOpener();
    // Contents/MacOS/Kelvane inside the bundle.
    environment.bundleDirectory =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).absolutePath();
    manager = std::make_unique<ServerManager>(environment);

    connect(instance.get(), &SingleInstance::reopenRequested, manager.get(),
            [this] { manager->applicationShouldHandleReopen(); });
    terminations = std::make_unique<TerminationRequests>();
    connect(terminations.get(), &TerminationRequests::requested, manager.get(), &ServerManager::requestQuit);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, manager.get(), [this](QSessionManager& session) {
            if (!manager->applicationShouldTerminate() && session.allowsInteraction())
                session.cancel();
        });
    }
    manager->applicationDidFinishLaunching();
    return true;
}
