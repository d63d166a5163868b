// Stands in for a running manager (or Bridge Server) process: it records how it was started and then waits.
// FAKE_MANAGER_RECORD names a file that gets one line with the arguments; FAKE_MANAGER_ON_TERM=refuse makes
// it ignore the polite termination request, as a busy manager does. Run as a bundle's Kelvane it is one
// manager per home as the real one is: a start that finds an instance listening hands its arguments to it
// and ends (FAKE_MANAGER_HANDED_OVER then names a file that gets "handed over"), otherwise it listens;
// FAKE_MANAGER_SINGLE_INSTANCE=no makes it wait beside any other instead.
#include "ManagerInstance.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void appendLine(const char* path, const QByteArray& line) {
    if (!path || !*path)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

bool handOver(const QString& name, const QStringList& arguments) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(2000))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << arguments;
    socket.write(message);
    if (!socket.waitForBytesWritten(2000))
        return false;
    while (socket.bytesAvailable() < 2) {
        if (!socket.waitForReadyRead(2000))
            return false;
    }
    return socket.read(2) == "ok";
}

} // namespace

int main(int argc, char** argv) {
    const char* onTerm = std::getenv("FAKE_MANAGER_ON_TERM");
    if (onTerm && std::strcmp(onTerm, "refuse") == 0)
        std::signal(SIGTERM, SIG_IGN);
    QByteArray line;
    for (int index = 1; index < argc; ++index)
        line += (index > 1 ? " " : "") + QByteArray(argv[index]);
    const char* single = std::getenv("FAKE_MANAGER_SINGLE_INSTANCE");
    const bool singleInstance =
        QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() == QLatin1String("Kelvane") &&
        !(single && std::strcmp(single, "no") == 0);
    if (!singleInstance) {
        appendLine(std::getenv("FAKE_MANAGER_RECORD"), line);
        for (;;)
            pause();
    }

    QCoreApplication application(argc, argv);
    const QString name = managerInstanceName(QDir::homePath());
    QStringList arguments = QCoreApplication::arguments();
    if (handOver(name, arguments)) {
        appendLine(std::getenv("FAKE_MANAGER_HANDED_OVER"), "handed over");
        return 0;
    }
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(name)) {
        QLocalServer::removeServer(name);
        server.listen(name);
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                QDataStream stream(socket);
                stream.startTransaction();
                QStringList forwarded;
                stream >> forwarded;
                if (!stream.commitTransaction())
                    return;
                socket->write("ok");
                socket->flush();
                forwarded.removeFirst();
                appendLine(std::getenv("FAKE_MANAGER_RECORD"), forwarded.join(u' ').toLocal8Bit());
            });
        }
    });
    // Recorded once it listens, so that a test that waits for the record finds the instance in place.
    appendLine(std::getenv("FAKE_MANAGER_RECORD"), line);
    return application.exec();
}
