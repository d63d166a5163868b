#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct HttpResult {
    int status = 0; // 0: no HTTP reply arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
    QList<QSslError> sslErrors;
    QJsonObject json() const;
};

// A Bridge Server stand-in process on free ports with its own data directory, and a client that trusts only
// the Bridge CA the process wrote there.
class StandInProcess {
public:
    explicit StandInProcess(QStringList extraArguments = {}, QString dataDirectory = {});
    ~StandInProcess();

    bool start(); // waits for the ready file
    bool waitForExit(int timeoutMs = 20000);
    void terminate();

    QString dataDirectory() const { return dataDir; }
    quint16 httpsPort() const { return https; }
    quint16 httpPort() const { return http; }
    qint64 processId() const { return pid; }
    QProcess& process() { return child; }
    QByteArray caCertificateDer() const;

    HttpResult get(const QString& path, int timeoutMs = 15000);
    HttpResult post(const QString& path, const QByteArray& body, int timeoutMs = 15000);
    HttpResult send(const QByteArray& method, const QString& path, const QByteArray& body, int timeoutMs);

    // Waits until `condition` holds for the manager view; returns the last document seen.
    template<typename Condition> QJsonObject waitForManagerView(Condition condition, int timeoutMs = 20000);

private:
    QTemporaryDir scratch;
    QString dataDir;
    QStringList arguments;
    QProcess child;
    quint16 https = 0;
    quint16 http = 0;
    qint64 pid = 0;
    std::unique_ptr<QNetworkAccessManager> network;
};

QByteArray toJson(const QJsonObject& object);

template<typename Condition>
QJsonObject StandInProcess::waitForManagerView(Condition condition, int timeoutMs) {
    QJsonObject document;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        document = get(QStringLiteral("/api/connection-inspector?manager=1")).json();
        if (condition(document))
            return document;
        QTest::qWait(100);
    }
    return document;
}
