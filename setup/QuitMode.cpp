#include "QuitMode.h"

#include "InstalledManager.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

QCoro::Task<void> quitAndExit() {
    const bool allEnded = co_await InstalledManager::quit();
    QCoreApplication::exit(allEnded ? 0 : 1);
}

} // namespace

int runQuitMode(int argc, char** argv) {
    // An event loop without GUI: termination states refresh while it runs between the checks.
    QCoreApplication application(argc, argv);
    // Started from inside the loop, so an answer that comes at once still reaches exec().
    QMetaObject::invokeMethod(
        &application, [] { quitAndExit(); }, Qt::QueuedConnection);
    return application.exec();
}
