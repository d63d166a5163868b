// kelvanectl's exit status as a shell sees it when what was asked for does not happen: a Bridge Server that
// cannot come up, and an operation of another process under way. The stand-in needs its real port,
// 127.0.0.1:43822, which this test takes in a private network namespace of its own; where that is not
// permitted, those cases are skipped.
#include "BridgeService.h"
#include "BuildSettings.h"
#include "OperationLock.h"
#include "PrivateNetwork.h"
#include "ProcessReport.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

namespace {

const QString kelvanectl = QStringLiteral(TOLVA_KELVANECTL);
const QString bridgeServer = QStringLiteral(TOLVA_BRIDGE_SERVER);

bool privateNetwork = false;

// kelvanectl works on the home it is started in: the fresh one this test program was given.
InstallationLayout ownLayout() {
    return InstallationLayout::currentUser();
}

struct Run {
    int status = -1;
    QString out;
    QString err;
    QString text() const {
        return QStringLiteral("status %1\n--- stdout\n%2--- stderr\n%3").arg(status).arg(out, err);
    }
};

Run kelvane(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(kelvanectl, arguments);
    Run run;
    const bool ended = process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (!ended)
        run.err += QStringLiteral("\n(kelvanectl did not end by itself)");
    else if (process.exitStatus() != QProcess::NormalExit)
        run.err += QStringLiteral("\n(kelvanectl crashed)");
    else
        run.status = process.exitCode();
    return run;
}

const QString refusedText =
    QStringLiteral("kelvanectl: Gerade läuft eine andere Aktion im Manager-Fenster oder in kelvanectl. "
                   "Bitte danach erneut versuchen.\n");

} // namespace

class TestKelvanectlOutcomes : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        QProcess bootout;
        bootout.start(BuildSettings::LaunchctlPath, {QStringLiteral("bootout"), BridgeService::target()});
        bootout.waitForFinished(60000);
    }

    // Something else has the Bridge Server's port: the server ends as soon as it begins, and start says so.
    void startWithThePortTaken() {
        if (!privateNetwork)
            QSKIP("the Bridge Server stand-in needs 127.0.0.1:43822, in a network namespace of its own");
        const ExplainOnFailure explain([] { return agentReport(BuildSettings::LaunchctlPath, ownLayout()); });
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 43822));
        writeAgentTemplate(ownLayout(), bridgeServer, {});

        const Run run = kelvane({"start", "--wait", "30"});
        QVERIFY2(run.status == 1, qPrintable(run.text()));
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(
                     "Bridge Server wird gestartet …\n"
                     "kelvanectl: Bridge Server antwortet nach dem Start nicht · Agent: beendet · "),
                 qPrintable(run.text()));
        const Run check = kelvane({"is-running"});
        QVERIFY2(check.status == 3, qPrintable(check.text()));
        QCOMPARE(check.out, QString("Bridge Server läuft nicht.\n"));
    }

    // While another process holds the operation lock a changing command is refused and changes nothing; once
    // that holder has been killed, the same command runs.
    void anotherProcessHoldsTheLock() {
        writeAgentTemplate(ownLayout(), QStringLiteral("/bin/true"), {});
        QFile::remove(ownLayout().autostartPropertyList());
        QVERIFY(QDir().mkpath(ownLayout().dataDirectory()));
        QProcess holder;
        holder.start("/bin/sh", {"-c", "exec 9>>\"$1\" && /usr/bin/flock 9 && echo held && exec sleep 600",
                                 "sh", ownLayout().operationLock()});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));

        Run run = kelvane({"autostart", "on"});
        QVERIFY2(run.status == 1, qPrintable(run.text()));
        QCOMPARE(run.err, refusedText);
        QCOMPARE(run.out, QString());
        QVERIFY(!QFileInfo::exists(ownLayout().autostartPropertyList()));
        run = kelvane({"-q", "is-running"});
        QVERIFY2(run.status == 3, qPrintable(run.text()));
        QCOMPARE(run.out + run.err, QString());

        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        run = kelvane({"autostart", "on"});
        QVERIFY2(run.status == 0, qPrintable(run.text()));
        QCOMPARE(run.out, QString("Der Server startet bei der macOS-Anmeldung.\n"));
        QVERIFY(QFileInfo::exists(ownLayout().autostartPropertyList()));
        QVERIFY(!OperationLock::heldElsewhere(ownLayout().operationLock()));
    }
};

int main(int argc, char** argv) {
    // Before any thread exists: the namespace is the process's, and every program it starts inherits it.
    privateNetwork = TestSupport::enterPrivateNetwork();
    QCoreApplication application(argc, argv);
    TestKelvanectlOutcomes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_kelvanectl_outcomes.moc"
