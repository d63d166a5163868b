#include "Reveal.h"

#include "OpenUrl.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// Running, or started by the bus on the first call.
bool fileManagerAvailable(const QDBusConnection& bus) {
    QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return false;
    if (names->isServiceRegistered(fileManagerService).value())
        return true;
    const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(fileManagerService);
}

bool showItems(const QDBusConnection& bus, const QStringList& paths) {
    QStringList uris;
    for (const QString& path : paths)
        uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    QDBusMessage call =
        QDBusMessage::createMethodCall(fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       fileManagerService, QStringLiteral("ShowItems"));
    call << uris << QString();
    // Bounded: the caller is the main thread, and a file manager that hangs must not freeze the window.
    constexpr int timeoutMs = 5000;
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool revealFiles(const QStringList& paths, const std::function<bool(const QUrl&)>& openFolder) {
    if (paths.isEmpty())
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && fileManagerAvailable(bus) && showItems(bus, paths))
        return true;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath());
    return openFolder ? openFolder(folder) : openUrl(folder);
}
