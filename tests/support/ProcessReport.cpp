#include "ProcessReport.h"

#include "BridgeService.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

QString tail(const QString& path, qint64 limit = 6000) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(cannot read: %1)").arg(file.errorString());
    if (file.size() > limit)
        file.seek(file.size() - limit);
    const QString text = QString::fromUtf8(file.readAll());
    return text.isEmpty() ? QStringLiteral("(empty)") : text;
}

} // namespace

QString agentReport(const QString& launchctl, const InstallationLayout& layout) {
    QString report;
    QProcess print;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), layout.home());
    print.setProcessEnvironment(environment);
    print.setProcessChannelMode(QProcess::MergedChannels);
    print.start(launchctl, {QStringLiteral("print"), BridgeService::target()});
    if (!print.waitForFinished(20000))
        print.kill();
    report += QStringLiteral("launchctl print %1 -> exit %2\n%3\n")
                  .arg(BridgeService::target())
                  .arg(print.exitCode())
                  .arg(QString::fromUtf8(print.readAll()).trimmed());

    // Where the launchctl stand-in keeps the agents of this home, and the agents' output.
    const QString override = qEnvironmentVariable("LAUNCHCTL_STANDIN_STATE_DIR");
    const QDir state(override.isEmpty()
                         ? QDir(layout.home()).filePath(QStringLiteral("Library/Caches/launchctl-standin"))
                         : override);
    for (const QFileInfo& entry : state.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        report += QStringLiteral("== %1\n%2\n").arg(entry.filePath(), tail(entry.filePath()).trimmed());

    const QDir data(layout.dataDirectory());
    report += QStringLiteral("Bridge data directory %1: %2\n")
                  .arg(data.path(), data.exists() ? data.entryList(QDir::Files).join(QStringLiteral(", "))
                                                  : QStringLiteral("missing"));
    return report;
}
