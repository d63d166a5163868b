// The fair floor for the manager's peak memory: the bare window of bare_window.cpp that, once painted, also
// does what any client of the Bridge Server must: it asks the stand-in for the manager view over HTTPS,
// trusting only the Bridge CA, eight times on one kept-alive connection (the manager's memory figure is
// taken after eight refresh passes). The stand-in is a child process, outside this process's figures.
#include "BareWindow.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// The stand-in on free ports; its ready file names them once it listens.
struct StandIn {
    QTemporaryDir data;
    QProcess process;
    int port = 0;

    bool start() {
        const QString ready = data.filePath(QStringLiteral("ready"));
        process.start(QStringLiteral(TOLVA_BRIDGE_SERVER_PATH),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--player-port"),
                       QStringLiteral("0"), QStringLiteral("--data-dir"), data.path(),
                       QStringLiteral("--ready-file"), ready});
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(ready) && process.state() != QProcess::NotRunning && waited.elapsed() < 60000)
            QThread::msleep(10);
        QFile file(ready);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("https="))
                port = line.mid(6).toInt();
        return port != 0;
    }
    ~StandIn() {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    StandIn server;
    if (!server.start()) {
        std::fprintf(stderr, "The Bridge Server stand-in did not start.\n");
        return 1;
    }
    QFile ca(QDir(server.data.path()).filePath(QStringLiteral("bridge-ca.cer")));
    if (!ca.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "The stand-in wrote no Bridge CA.\n");
        return 1;
    }
    const QByteArray anchor = ca.readAll();

    bare::FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    const bare::Window window;
    QApplication::exec();
    const long paintedKiB = bare::peakResidentKiB();

    // The TLS stack loads here, after the first frame, as a program that has not spoken to the server yet.
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates({QSslCertificate(anchor, QSsl::Der)});

    QNetworkAccessManager network;
    int answered = 0;
    for (int i = 0; i < 8; ++i) {
        QNetworkRequest request(
            QUrl(QStringLiteral("https://127.0.0.1:%1/api/connection-inspector?manager=1").arg(server.port)));
        request.setSslConfiguration(trust);
        request.setTransferTimeout(20000);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, &app, &QCoreApplication::quit);
        QApplication::exec();
        answered += reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty() ? 1 : 0;
        reply->deleteLater();
    }
    std::printf("platform=%s\nanswered=%d\npainted_peak_rss_kib=%ld\npeak_rss_kib=%ld\n",
                qPrintable(QGuiApplication::platformName()), answered, paintedKiB, bare::peakResidentKiB());
    return answered == 8 ? 0 : 1;
}
