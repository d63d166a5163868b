#include "StandInProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

QJsonObject HttpResult::json() const {
    return QJsonDocument::fromJson(body).object();
}

QByteArray toJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

StandInProcess::StandInProcess(QStringList extraArguments, QString dataDirectory)
    : dataDir(dataDirectory.isEmpty() ? scratch.filePath(QStringLiteral("data")) : dataDirectory),
      arguments(std::move(extraArguments)) {
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

StandInProcess::~StandInProcess() {
    network.reset();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(10000);
    }
}

bool StandInProcess::start() {
    const QString readyFile =
        scratch.filePath(QStringLiteral("ready-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    child.start(QStringLiteral(TOLVA_BRIDGE_SERVER_PATH),
                QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--player-port"),
                            QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir,
                            QStringLiteral("--ready-file"), readyFile} +
                    arguments);
    if (!QTest::qWaitFor([&] { return QFile::exists(readyFile) || child.state() == QProcess::NotRunning; },
                         60000) ||
        !QFile::exists(readyFile)) {
        // Its standard error went to the test's output already; this says how it ended.
        qWarning().noquote() << QStringLiteral("the Bridge Server stand-in did not get ready: %1; %2")
                                    .arg(child.state() == QProcess::NotRunning
                                             ? QStringLiteral("it ended with status %1").arg(child.exitCode())
                                             : QStringLiteral("it still runs after 60 s"),
                                         child.errorString())
                             << "\n"
                             << child.readAllStandardOutput();
        return false;
    }
    QFile file(readyFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("https="))
            https = static_cast<quint16>(line.mid(6).toUInt());
        else if (line.startsWith("http="))
            http = static_cast<quint16>(line.mid(5).toUInt());
        else if (line.startsWith("pid="))
            pid = line.mid(4).toLongLong();
    }
    network = std::make_unique<QNetworkAccessManager>();
    return https != 0 && http != 0;
}

bool StandInProcess::waitForExit(int timeoutMs) {
    return child.state() == QProcess::NotRunning || child.waitForFinished(timeoutMs);
}

void StandInProcess::terminate() {
    network.reset();
    child.terminate();
}

QByteArray StandInProcess::caCertificateDer() const {
    QFile file(QDir(dataDir).filePath(QStringLiteral("bridge-ca.cer")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

HttpResult StandInProcess::get(const QString& path, int timeoutMs) {
    return send("GET", path, {}, timeoutMs);
}

HttpResult StandInProcess::post(const QString& path, const QByteArray& body, int timeoutMs) {
    return send("POST", path, body, timeoutMs);
}

HttpResult StandInProcess::send(const QByteArray& method, const QString& path, const QByteArray& body,
                                int timeoutMs) {
    HttpResult result;
    if (!network)
        network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(https).arg(path)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({QSslCertificate(caCertificateDer(), QSsl::Der)});
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = network->post(request, body);
    } else {
        reply = network->sendCustomRequest(request, method, body);
    }
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&result](const QList<QSslError>& errors) { result.sslErrors = errors; });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs + 10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->rawHeader("Content-Type");
    result.location = reply->rawHeader("Location");
    reply->abort();
    reply->deleteLater();
    return result;
}
