/*
 * Passes the arguments of a second start over a local socket whose name comes from the home
 * folder. forwardToRunning sends a QStringList and waits for a two-byte answer; the handler set up
 * in the constructor reads the list, answers and emits reopenRequested. forwardToRunning has to be
 * tried first and fail before listen is called, because listen may remove an existing socket of
 * that name.
 */
#include "SingleInstance.h"

#include "ManagerInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>

QString SingleInstance::defaultName() {
    return managerInstanceName(QDir::homePath());
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name(std::move(name)) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting clients, so the queue is emptied
        // each time.
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                QDataStream stream(socket);
                // The list may arrive in pieces. Until it is whole, commitTransaction fails and
                // rewinds the socket, and the next readyRead starts again from the first byte.
                stream.startTransaction();
                QStringList arguments;
                stream >> arguments;
                if (!stream.commitTransaction())
                    return;
                // Answered before the signal, so the other process does not wait for whatever the
                // slots do.
                socket->write("ok");
                socket->flush();
                emit reopenRequested(arguments);
            });
        }
    });
}

bool SingleInstance::forwardToRunning(const QStringList& arguments, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << arguments;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The two bytes may come separately. timeoutMs limits each wait, not their sum.
    while (socket.bytesAvailable() < 2) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(2) == "ok";
}

bool SingleInstance::listen() {
    if (server.listen(name))
        return true;
    // A socket left behind by a manager that crashed; nobody answered on it, so it is safe to replace.
    QLocalServer::removeServer(name);
    return server.listen(name);
}
