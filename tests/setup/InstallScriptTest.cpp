#include "BuildSettings.h"
#include "Fixtures.h"
#include "InstalledManager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

struct Run {
    int status = -1;
    QString output;
};

// The built setup bundle, copied so that its Bridge Server can be a harmless waiting program.
struct ScriptFixture {
    QTemporaryDir scratch;
    QString home = scratch.filePath(QStringLiteral("home dir"));
    QString bundle = scratch.filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app"));
    QString dataDir =
        QDir(home).filePath(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge"));
    QString setupDir =
        QDir(home).filePath(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge Setup"));

    ScriptFixture() {
        QDir().mkpath(home);
        QProcess copy;
        copy.start(QStringLiteral("/bin/cp"),
                   {QStringLiteral("-R"), QStringLiteral(SETUP_BUNDLE_PATH), bundle});
        copy.waitForFinished(60000);
        const QString server =
            QDir(bundle).filePath(QStringLiteral("Contents/Resources/payload/tolva-bridge-server"));
        QFile::remove(server);
        QFile::copy(QStringLiteral(FAKE_MANAGER_PATH), server);
        QFile::setPermissions(server,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~ScriptFixture() { launchctl({QStringLiteral("bootout"), service()}); }

    QString service() const {
        return QStringLiteral("gui/%1/%2").arg(::getuid()).arg(BuildSettings::AgentLabel);
    }
    QProcessEnvironment environment(const QString& language) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("TOLVA_BRIDGE_SETUP_LANGUAGE"), language);
        return environment;
    }
    Run launchctl(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment(QStringLiteral("en")));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(BuildSettings::LaunchctlPath, arguments);
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
    Run install(const QString& data, const QString& language = QStringLiteral("en"),
                const QString& fromBundle = QString()) const {
        QProcess process;
        process.setProcessEnvironment(environment(language));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        const QString script = QDir(fromBundle.isEmpty() ? bundle : fromBundle)
                                   .filePath(QStringLiteral("Contents/Resources/install.sh"));
        process.start(BuildSettings::BashPath, {script, QStringLiteral("--data"), data});
        process.waitForFinished(120000);
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
    QString managerBundle() const {
        return QDir(home).filePath(QStringLiteral("Applications/") + InstalledManager::bundleName);
    }
};

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class InstallScriptTest : public QObject {
    Q_OBJECT

private slots:
    void freshInstallPutsEverythingInPlace();
    void keepLeavesDataAndResetDeletesIt();
    void runningAgentIsStoppedAndStartedAgain();
    void repairFromTheKeptCopy();
    void badArgumentsFailInTheChosenLanguage();
};

void InstallScriptTest::freshInstallPutsEverythingInPlace() {
    ScriptFixture fixture;
    // An older manager with a file the new one lacks must be replaced as a whole.
    writeFile(QDir(fixture.managerBundle()).filePath(QStringLiteral("Contents/Resources/old-file")), "old");
    const Run run = fixture.install(QStringLiteral("keep"), QStringLiteral("de"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("Installation abgeschlossen.")));
    QCOMPARE(InstalledManager::version(fixture.managerBundle()).value_or(QString()),
             BuildSettings::ProductVersion);
    QVERIFY(
        QFileInfo(QDir(fixture.managerBundle()).filePath(InstalledManager::executablePath)).isExecutable());
    QVERIFY(!QFile::exists(
        QDir(fixture.managerBundle()).filePath(QStringLiteral("Contents/Resources/old-file"))));
    const QString server = QDir(fixture.setupDir).filePath(QStringLiteral("tolva-bridge-server"));
    QVERIFY(QFileInfo(server).isExecutable());
    QVERIFY(QFile::exists(
        QDir(fixture.setupDir)
            .filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app/Contents/Resources/install.sh"))));
    const QString agent =
        readText(QDir(fixture.setupDir).filePath(QStringLiteral("BridgeLaunchAgent.plist")));
    QVERIFY2(agent.contains(QStringLiteral("<string>") + server + QStringLiteral("</string>")),
             qPrintable(agent));
    QVERIFY(agent.contains(BuildSettings::AgentLabel));
    // Nothing was loaded that was not loaded before.
    QCOMPARE(fixture.launchctl({QStringLiteral("print"), fixture.service()}).status, 113);
}

void InstallScriptTest::keepLeavesDataAndResetDeletesIt() {
    ScriptFixture fixture;
    const QString ca = QDir(fixture.dataDir).filePath(QStringLiteral("bridge-ca.cer"));
    writeFile(ca, "certificate");
    Run run = fixture.install(QStringLiteral("keep"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QCOMPARE(readText(ca), QStringLiteral("certificate"));

    run = fixture.install(QStringLiteral("reset"), QStringLiteral("de"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("Bisherige Bridge-Daten werden gelöscht")));
    QVERIFY(!QFile::exists(fixture.dataDir));
    QVERIFY(QFile::exists(fixture.managerBundle()));
}

void InstallScriptTest::runningAgentIsStoppedAndStartedAgain() {
    ScriptFixture fixture;
    Run run = fixture.install(QStringLiteral("keep"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    const QString agentTemplate = QDir(fixture.setupDir).filePath(QStringLiteral("BridgeLaunchAgent.plist"));
    Run loaded = fixture.launchctl(
        {QStringLiteral("bootstrap"), QStringLiteral("gui/%1").arg(::getuid()), agentTemplate});
    QVERIFY2(loaded.status == 0, qPrintable(loaded.output));
    Run before = fixture.launchctl({QStringLiteral("print"), fixture.service()});
    QVERIFY2(before.output.contains(QStringLiteral("state = running")), qPrintable(before.output));
    const QString pidBefore = before.output.section(QStringLiteral("pid = "), 1).section(u'\n', 0, 0);

    run = fixture.install(QStringLiteral("keep"), QStringLiteral("en"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("Stopping the Bridge Server")));
    QVERIFY(run.output.contains(QStringLiteral("Starting the Bridge Server again")));
    const Run after = fixture.launchctl({QStringLiteral("print"), fixture.service()});
    QVERIFY2(after.output.contains(QStringLiteral("state = running")), qPrintable(after.output));
    QVERIFY(after.output.section(QStringLiteral("pid = "), 1).section(u'\n', 0, 0) != pidBefore);
}

void InstallScriptTest::repairFromTheKeptCopy() {
    ScriptFixture fixture;
    Run run = fixture.install(QStringLiteral("keep"));
    QVERIFY2(run.status == 0, qPrintable(run.output));
    const QString kept =
        QDir(fixture.setupDir).filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app"));
    QFile::remove(QDir(fixture.managerBundle()).filePath(InstalledManager::executablePath));
    run = fixture.install(QStringLiteral("keep"), QStringLiteral("en"), kept);
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY(QFile::exists(QDir(fixture.managerBundle()).filePath(InstalledManager::executablePath)));
    QVERIFY(QFile::exists(QDir(kept).filePath(QStringLiteral("Contents/Resources/install.sh"))));
}

void InstallScriptTest::badArgumentsFailInTheChosenLanguage() {
    ScriptFixture fixture;
    Run run = fixture.install(QStringLiteral("maybe"), QStringLiteral("de"));
    QCOMPARE(run.status, 1);
    QVERIFY2(run.output.contains(QStringLiteral("Fehler: Aufruf")), qPrintable(run.output));
    QVERIFY(!QFile::exists(fixture.managerBundle()));
    run = fixture.install(QStringLiteral("maybe"), QStringLiteral("en"));
    QVERIFY2(run.output.contains(QStringLiteral("Error: usage")), qPrintable(run.output));
}

int runInstallScriptTests(int argc, char** argv) {
    InstallScriptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InstallScriptTest.moc"
