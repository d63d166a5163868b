// The system as a user meets it, in a fresh home: the setup installs, opens the manager and ends; the manager
// starts the Bridge Server, shows it running, opens a Connection Monitor, stops the server and uninstalls.
// A second installation over the kept data answers the data question with reset.
#include "Alert.h"
#include "BuildSettings.h"
#include "ConnectionMonitor.h"
#include "ManagerWindow.h"
#include "RunningApplications.h"
#include "ServerManager.h"
#include "ServiceFixture.h"
#include "Setup.h"
#include "SetupWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

const QString setupBundle = QStringLiteral(TOLVA_SETUP_BUNDLE);
const QString screenshots = QStringLiteral(TOLVA_E2E_SCREENSHOTS);

QString installedManager() {
    return QDir::home().filePath(QStringLiteral("Applications/Tolva Audio Lumaro Bridge Manager.app"));
}

void saveScreenshot(QWidget* window, const QString& name) {
    QDir().mkpath(screenshots);
    window->grab().save(QDir(screenshots).filePath(name + QStringLiteral(".png")));
}

// Answers the setup's questions the way the test's user would.
class AnsweringPresenter : public AlertPresenter {
public:
    int dataAnswer = 0;  // 0 keep, 1 do not keep
    int resetAnswer = 1; // 1 delete data and install
    QStringList asked;

    void present(QWidget*, const AlertDescription& description, std::function<void(int)> answered) override {
        asked << description.message;
        if (description.message == QStringLiteral("Vorhandene Bridge-Daten gefunden"))
            answered(dataAnswer);
        else if (description.message == QStringLiteral("Bridge-Daten löschen?"))
            answered(resetAnswer);
        else
            answered(0);
    }
};

// Managers started from this test's home; others on the machine are none of its business.
QList<RunningApplication> ourManagers() {
    QList<RunningApplication> ours;
    for (const RunningApplication& app :
         runningApplicationsWithBundleIdentifier(BuildSettings::ManagerBundleIdentifier))
        if (app.bundleURL && app.bundleURL->startsWith(QDir::homePath()))
            ours << app;
    return ours;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;

    // Runs the setup once: accept, install, and wait until it has opened the installed manager and is done.
    void runSetup(AnsweringPresenter* presenter, const QString& screenshotName) {
        Setup::Options options{
            {QStringLiteral("TolvaBridgeSetup")}, {QStringLiteral("de")}, QDir::homePath(), setupBundle};
        Setup setup(options);
        auto owned = std::make_unique<AnsweringPresenter>(*presenter);
        AnsweringPresenter* answering = owned.get();
        setup.alerts = std::move(owned);
        QSignalSpy done(&setup, &Setup::terminateRequested);
        setup.start();
        QVERIFY(setup.window()->acceptance->isEnabled());
        setup.window()->acceptance->click();
        QVERIFY(setup.window()->installButton->isEnabled());
        saveScreenshot(setup.window(), screenshotName + QStringLiteral("-ready"));
        setup.window()->installButton->click();
        const bool finished = QTest::qWaitFor([&] { return done.count() == 1; }, 90000);
        saveScreenshot(setup.window(),
                       screenshotName + (finished ? QStringLiteral("-done") : QStringLiteral("-stuck")));
        presenter->asked = answering->asked;
        QVERIFY2(finished,
                 qPrintable(QStringLiteral("the setup did not finish (state %1, accepted %2); it asked: ")
                                .arg(int(setup.state()))
                                .arg(setup.window()->acceptance->isChecked()) +
                            answering->asked.join(" | ")));
    }

    void quitOpenedManagers() {
        QTRY_VERIFY_WITH_TIMEOUT(!ourManagers().isEmpty(), 20000);
        for (const RunningApplication& app : ourManagers())
            QVERIFY(terminate(app));
        QTRY_VERIFY_WITH_TIMEOUT(ourManagers().isEmpty(), 20000);
    }

private slots:
    void initTestCase() {
        home = std::make_unique<TemporaryHome>();
        QCoreApplication::setOrganizationName("audio.tolva.lumaro-bridge.manager.e2e-test");
    }

    void installManageUninstall() {
        AnsweringPresenter first;
        runSetup(&first, QStringLiteral("1-setup"));
        QVERIFY2(!first.asked.contains("Vorhandene Bridge-Daten gefunden"),
                 "a first installation has no data");
        QVERIFY(QFileInfo::exists(installedManager() + "/Contents/MacOS/Kelvane"));
        QVERIFY(BridgeService::installed());
        quitOpenedManagers();

        ManagerEnvironment environment;
        environment.arguments = {QStringLiteral("Kelvane")};
        environment.bundleDirectory = installedManager();
        environment.open = [](const QUrl&) { return true; };
        bool quit = false;
        environment.quit = [&quit] { quit = true; };
        auto owner = std::make_unique<ServerManager>(environment);
        ServerManager& manager = *owner;
        manager.applicationDidFinishLaunching();
        saveScreenshot(manager.window, QStringLiteral("2-manager-before-start"));

        QTRY_VERIFY_WITH_TIMEOUT(
            manager.window->controls.value(Action::start)->isEnabled() || manager.reachable, 20000);
        if (!manager.reachable)
            manager.performAction(manager.window->controls.value(Action::start));
        QTRY_COMPARE_WITH_TIMEOUT(manager.window->bridgeStatus->text(), QString("● Läuft / erreichbar"),
                                  30000);
        saveScreenshot(manager.window, QStringLiteral("3-manager-running"));

        QTRY_VERIFY_WITH_TIMEOUT(manager.window->controls.value(Action::monitor)->isEnabled(), 10000);
        manager.performAction(manager.window->controls.value(Action::monitor));
        QCOMPARE(manager.monitors.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(manager.monitors.first()->window()->findChild<QLabel*>() != nullptr, 5000);
        QTest::qWait(2500);
        saveScreenshot(manager.monitors.first()->window(), QStringLiteral("4-connection-monitor"));

        QTRY_VERIFY_WITH_TIMEOUT(manager.window->controls.value(Action::stop)->isEnabled(), 10000);
        manager.performAction(manager.window->controls.value(Action::stop));
        QTRY_COMPARE_WITH_TIMEOUT(manager.window->feedback->text(), QString("Bridge Server wurde beendet."),
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(manager.window->bridgeStatus->text(), QString("○ Beendet"), 20000);
        saveScreenshot(manager.window, QStringLiteral("5-manager-stopped"));

        QStringList asked;
        Alert::setAnswerer([&asked](const AlertRequest& request) {
            asked << request.message;
            return 0; // "Daten behalten", then OK
        });
        QTRY_VERIFY_WITH_TIMEOUT(manager.window->controls.value(Action::uninstall)->isEnabled(), 10000);
        manager.performAction(manager.window->controls.value(Action::uninstall));
        QTRY_VERIFY_WITH_TIMEOUT(quit, 60000);
        Alert::setAnswerer({});
        QCOMPARE(asked, QStringList({"Bridge deinstallieren", "Bridge wurde deinstalliert."}));
        QVERIFY(!QFileInfo::exists(installedManager()));
        QVERIFY(!QFileInfo::exists(BridgeService::setupDirectory()));
        QVERIFY(!BridgeService::autostart());
        QVERIFY(QFileInfo::exists(BridgeService::caCertificate()));

        // The manager's refresh task ends at its next wake-up, at most one request time-out after the manager
        // is gone; waiting for that keeps its frame from outliving the test.
        owner.reset();
        QTest::qWait(3000);
    }

    void reinstallOverKeptDataWithReset() {
        const QString marker = QDir(BridgeService::dataDirectory()).filePath("kept-from-before");
        writeFile(marker, "x");
        AnsweringPresenter second;
        second.dataAnswer = 1;
        second.resetAnswer = 1;
        runSetup(&second, QStringLiteral("6-setup-again"));
        QCOMPARE(second.asked.mid(0, 2),
                 QStringList({"Vorhandene Bridge-Daten gefunden", "Bridge-Daten löschen?"}));
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(QFileInfo::exists(installedManager() + "/Contents/MacOS/Kelvane"));
        quitOpenedManagers();
    }

    void cleanupTestCase() {
        // Leave no Bridge Server of this home running.
        QProcess::execute(
            BuildSettings::LaunchctlPath,
            {"bootout", QStringLiteral("gui/%1/%2").arg(getuid()).arg(BuildSettings::AgentLabel)});
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
