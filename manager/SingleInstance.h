#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

// One manager per user and home: a second start hands its arguments to the running manager, which brings its
// window to the front, and ends. The socket is private to the user.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static QString defaultName();

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // True when another manager answered and took the arguments.
    bool forwardToRunning(const QStringList& arguments, int timeoutMs = 2000);
    // Starts listening for later starts; false when the socket cannot be made.
    bool listen();

signals:
    void reopenRequested(const QStringList& arguments);

private:
    QString name;
    QLocalServer server;
};
