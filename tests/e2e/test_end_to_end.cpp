// The system as a user meets it, in a fresh home: the setup installs, opens the manager and ends; the manager
// starts the Bridge Server, shows it running, opens a Connection Monitor, stops the server and uninstalls.
// A second installation over the kept data answers the data question with reset.
//
// The installed Bridge Server listens on its real port 127.0.0.1:43822, which any other run on the machine
// (scripts/run.sh, another checkout) uses too. Where it can (as root, as CI runs), the test therefore runs in
// a network namespace of its own that holds nothing but a loopback device. Elsewhere it gives the installed
// agent free ports and the manager the matching address.
#include "AgentState.h"
#include "BuildSettings.h"
#include "ConnectionMonitor.h"
#include "ManagerWindow.h"
#include "PrivateNetwork.h"
#include "ProcessReport.h"
#include "ReportView.h"
#include "RunningApplications.h"
#include "ServerManager.h"
#include "ServiceFixture.h"
#include "Setup.h"
#include "SetupWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>

#include <unistd.h>

namespace {

const QString setupBundle = QStringLiteral(TOLVA_SETUP_BUNDLE);
const QString screenshots = QStringLiteral(TOLVA_E2E_SCREENSHOTS);
// "shared" makes the test use free ports on the machine's own network even where it could have its own.
const char* const networkVariable = "TOLVA_E2E_NETWORK";

bool privateNetwork = false;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString installedManager() {
    return QDir::home().filePath(QStringLiteral("Applications/Tolva Audio Lumaro Bridge Manager.app"));
}

// Answers the setup's questions the way the test's user would, and keeps every question and its details.
class AnsweringPresenter : public AlertPresenter {
public:
    int dataAnswer = 0;  // 0 keep, 1 do not keep
    int resetAnswer = 1; // 1 delete data and install
    QStringList asked;
    QStringList details;

    void present(QWidget*, const AlertDescription& description, std::function<void(int)> answered) override {
        asked << description.message;
        details << description.message + QStringLiteral(": ") + description.informativeText +
                       (description.accessoryText.isEmpty()
                            ? QString()
                            : QStringLiteral("\n") + description.accessoryText);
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

QString describe(const QList<RunningApplication>& applications) {
    QStringList lines;
    for (const RunningApplication& app : applications)
        lines << QStringLiteral("pid %1 %2").arg(app.processIdentifier).arg(app.bundleURL.value_or("?"));
    return lines.isEmpty() ? QStringLiteral("none") : lines.join(QStringLiteral("; "));
}

// Plays the user's part in the manager's dialogs: presses the next of `buttons` in each new modal dialog and
// records the dialogs' titles.
class DialogPresser : public QObject {
public:
    explicit DialogPresser(QStringList buttons) : buttons(std::move(buttons)) {
        connect(&timer, &QTimer::timeout, this, &DialogPresser::look);
        timer.start(10);
    }

    QStringList seen;

private:
    void look() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog == handled || !dialog->isVisible() || buttons.isEmpty())
            return;
        handled = dialog;
        seen << dialog->windowTitle();
        const QString title = buttons.takeFirst();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == title)
                return button->click();
        qWarning("no button %s in %s", qPrintable(title), qPrintable(dialog->windowTitle()));
    }

    QStringList buttons;
    QTimer timer;
    QPointer<QWidget> handled;
};

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    // The setup installs into this program's own home, which the test launcher made fresh; the manager it
    // opens, its agent and its Bridge Server live there too.
    const InstallationLayout installation = InstallationLayout(QDir::homePath());
    quint16 httpsPort = 43822;
    quint16 playerPort = 43823;
    QStringList savedScreenshots;
    // What the report shows of the manager under test while it lives.
    QPointer<ServerManager> currentManager;

    void saveScreenshot(QWidget* window, const QString& name) {
        QDir().mkpath(screenshots);
        const QString path = QDir(screenshots).filePath(name + QStringLiteral(".png"));
        if (window->grab().save(path))
            savedScreenshots << path;
    }

    QString report() {
        QString text = QStringLiteral("network: %1, Bridge Server HTTPS port %2, player port %3\n")
                           .arg(privateNetwork ? QStringLiteral("private namespace")
                                               : QStringLiteral("shared with the machine"))
                           .arg(httpsPort)
                           .arg(playerPort);
        text += QStringLiteral("home: %1\n").arg(QDir::homePath());
        if (ServerManager* manager = currentManager.data()) {
            ManagerWindow* window = manager->view()->window();
            const ManagerState::Snapshot now = manager->state().snapshot();
            const Presentation shown = manager->state().presentation();
            text += QStringLiteral("manager: reachable %1, agent %2, busy %3, refresh error \"%4\"\n")
                        .arg(now.reachable)
                        .arg(agentStateName(now.serviceState))
                        .arg(now.busy)
                        .arg(now.refreshError.value_or(QString()));
            const QList<QPair<const char*, QString>> lines{
                {"Bridge Server", shown.bridgeStatus.text},
                {"endpoint", shown.bridgeEndpoint},
                {"contact", shown.bridgeContact},
                {"HQPlayer", shown.hqpStatus.text},
                {"Roon", shown.roonStatus.text},
                {"discovery", shown.discovery && shown.discovery->text ? *shown.discovery->text : QString()},
                {"inspector", shown.inspectorSummary ? shown.inspectorSummary->text : QString()},
                {"feedback", shown.feedback ? shown.feedback->text : QString()}};
            for (const auto& [name, line] : lines)
                text += QStringLiteral("  %1: %2\n").arg(QLatin1String(name), line);
            saveScreenshot(window, QStringLiteral("failed-manager"));
        }
        text += QStringLiteral("managers of this home: %1\n").arg(describe(ourManagers()));
        text += QStringLiteral("all managers on the machine: %1\n")
                    .arg(describe(
                        runningApplicationsWithBundleIdentifier(BuildSettings::ManagerBundleIdentifier)));
        text += agentReport(BuildSettings::LaunchctlPath, installation);
        text += QStringLiteral("screenshots:\n  ") + savedScreenshots.join(QStringLiteral("\n  "));
        return text;
    }

    // Without a network of its own the test moves the installed Bridge Server to free ports.
    void moveServerToTestPorts() {
        if (privateNetwork)
            return;
        writeAgentTemplate(
            installation, QDir(installation.setupDirectory()).filePath(QStringLiteral("tolva-bridge-server")),
            {QStringLiteral("--port"), QString::number(httpsPort), QStringLiteral("--player-port"),
             QString::number(playerPort)});
    }

    // Runs the setup once: accept, install, and wait until it has opened the installed manager and is done.
    void runSetup(AnsweringPresenter* presenter, const QString& screenshotName) {
        SetupEnvironment environment;
        environment.arguments = {QStringLiteral("TolvaBridgeSetup")};
        environment.preferredLanguages = {QStringLiteral("de")};
        environment.layout = InstallationLayout(QDir::homePath());
        environment.bundle = setupBundle;
        auto owned = std::make_shared<AnsweringPresenter>(*presenter);
        AnsweringPresenter* answering = owned.get();
        environment.alerts = owned;
        Setup setup(std::move(environment));
        QSignalSpy done(&setup, &Setup::terminateRequested);
        setup.start();
        auto* acceptance = setup.window()->findChild<QAbstractButton*>(QStringLiteral("acceptance"));
        auto* install = setup.window()->findChild<QAbstractButton*>(QStringLiteral("installButton"));
        QVERIFY(acceptance && install);
        QVERIFY(acceptance->isEnabled());
        acceptance->click();
        QVERIFY(install->isEnabled());
        saveScreenshot(setup.window(), screenshotName + QStringLiteral("-ready"));
        install->click();
        const bool finished = QTest::qWaitFor([&] { return done.count() == 1; }, 180000);
        saveScreenshot(setup.window(),
                       screenshotName + (finished ? QStringLiteral("-done") : QStringLiteral("-stuck")));
        presenter->asked = answering->asked;
        QVERIFY2(finished,
                 qPrintable(QStringLiteral("the setup did not finish: state %1, status line \"%2\", "
                                           "button \"%3\"; it asked:\n  %4")
                                .arg(int(setup.flow().state()))
                                .arg(setup.flow().view().controls.status, install->text(),
                                     answering->details.join(QStringLiteral("\n  ")))));
    }

    void quitOpenedManagers() {
        QTRY_VERIFY_WITH_TIMEOUT(!ourManagers().isEmpty(), 60000);
        for (const RunningApplication& app : ourManagers())
            QVERIFY(terminate(app));
        QTRY_VERIFY_WITH_TIMEOUT(ourManagers().isEmpty(), 60000);
    }

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName("audio.tolva.lumaro-bridge.manager.e2e-test");
        if (!privateNetwork) {
            httpsPort = freePort();
            playerPort = freePort();
            QVERIFY(httpsPort != 0 && playerPort != 0 && httpsPort != playerPort);
        }
        qInfo("network: %s; Bridge Server on 127.0.0.1:%d", privateNetwork ? "private namespace" : "shared",
              httpsPort);
    }

    void installManageUninstall() {
        // Declared before the report, so that the manager is still there when a failure is explained.
        std::unique_ptr<ServerManager> owner;
        const ExplainOnFailure explain([this] { return report(); });
        AnsweringPresenter first;
        runSetup(&first, QStringLiteral("1-setup"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!first.asked.contains("Vorhandene Bridge-Daten gefunden"),
                 "a first installation has no data");
        QVERIFY(QFileInfo::exists(installedManager() + "/Contents/MacOS/Kelvane"));
        QVERIFY(BridgeService(installation).installed());
        quitOpenedManagers();
        if (QTest::currentTestFailed())
            return;
        moveServerToTestPorts();

        auto clock = std::make_shared<SystemClock>();
        const std::weak_ptr<ManagerClock> refreshClock = clock;
        bool quit = false;
        owner = [&] {
            ManagerEnvironment environment(installation);
            environment.arguments = {QStringLiteral("Kelvane")};
            environment.bundleDirectory = installedManager();
            environment.apiBaseUrl = QStringLiteral("https://127.0.0.1:%1").arg(httpsPort);
            environment.clock = std::move(clock);
            environment.open = [](const QUrl&) { return true; };
            environment.quit = [&quit] { quit = true; };
            return std::make_unique<ServerManager>(std::move(environment));
        }();
        ServerManager& manager = *owner;
        currentManager = &manager;
        manager.applicationDidFinishLaunching();
        manager.startRefreshingAfterFirstPaint();
        ManagerWindow* window = manager.view()->window();
        const auto shown = [&manager] { return manager.state().presentation(); };
        const auto click = [window](Action action) { window->control(action)->click(); };
        saveScreenshot(window, QStringLiteral("2-manager-before-start"));

        QTRY_VERIFY_WITH_TIMEOUT(
            window->control(Action::start)->isEnabled() || manager.state().snapshot().reachable, 60000);
        if (!manager.state().snapshot().reachable)
            click(Action::start);
        QTRY_COMPARE_WITH_TIMEOUT(shown().bridgeStatus.text, QString("● Läuft / erreichbar"), 60000);
        saveScreenshot(window, QStringLiteral("3-manager-running"));

        QTRY_VERIFY_WITH_TIMEOUT(window->control(Action::monitor)->isEnabled(), 60000);
        click(Action::monitor);
        QWidget* monitor = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->windowTitle() == "Tolva Audio Connection Monitor" && candidate->isVisible())
                monitor = candidate;
        QVERIFY(monitor);
        auto* details = monitor->findChild<ReportView*>();
        QVERIFY(details);
        // The stand-in always reports a few connections: the report is there once the first poll is shown.
        QTRY_VERIFY_WITH_TIMEOUT(!details->toPlainText().isEmpty(), 60000);
        saveScreenshot(monitor, QStringLiteral("4-connection-monitor"));

        QTRY_VERIFY_WITH_TIMEOUT(window->control(Action::stop)->isEnabled(), 60000);
        click(Action::stop);
        QTRY_COMPARE_WITH_TIMEOUT(window->findChild<QLabel*>("feedback")->text(),
                                  QString("Bridge Server wurde beendet."), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(window->findChild<QLabel*>("bridgeStatus")->text(), QString("○ Beendet"),
                                  60000);
        saveScreenshot(window, QStringLiteral("5-manager-stopped"));

        QTRY_VERIFY_WITH_TIMEOUT(window->control(Action::uninstall)->isEnabled(), 60000);
        DialogPresser dialogs({QStringLiteral("Daten behalten"), QStringLiteral("OK")});
        click(Action::uninstall);
        QTRY_VERIFY_WITH_TIMEOUT(quit, 120000);
        QCOMPARE(dialogs.seen, QStringList({"Bridge deinstallieren", "Bridge wurde deinstalliert."}));
        QVERIFY(!QFileInfo::exists(installedManager()));
        QVERIFY(!QFileInfo::exists(installation.setupDirectory()));
        QVERIFY(!BridgeService(installation).autostart());
        QVERIFY(QFileInfo::exists(installation.caCertificate()));

        // The refresh task holds the clock until it has ended: at once from its pause, or once a request
        // still under way has come back.
        currentManager = nullptr;
        owner.reset();
        QTRY_VERIFY_WITH_TIMEOUT(refreshClock.expired(), 60000);
    }

    void reinstallOverKeptDataWithReset() {
        const ExplainOnFailure explain([this] { return report(); });
        const QString marker = QDir(installation.dataDirectory()).filePath("kept-from-before");
        writeFile(marker, "x");
        AnsweringPresenter second;
        second.dataAnswer = 1;
        second.resetAnswer = 1;
        runSetup(&second, QStringLiteral("6-setup-again"));
        if (QTest::currentTestFailed())
            return;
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

int main(int argc, char** argv) {
    // Before any thread exists: the namespace is the process's, and every program it starts inherits it.
    privateNetwork = qgetenv(networkVariable) != "shared" && TestSupport::enterPrivateNetwork();
    QApplication application(argc, argv);
    TestEndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_end_to_end.moc"
