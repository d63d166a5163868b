#pragma once

// A manager with its window and status item, talking to a local HTTPS server that answers with a managed
// Bridge and two HQPlayers, and to a fake launchctl; every outside effect (opened URLs, quitting) is
// recorded.
#include "../managerstate/StateFixture.h"
#include "ManagerActions.h"
#include "ManagerWindow.h"
#include "ServerManager.h"
#include "StatusItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <functional>
#include <memory>

class ManagerFixture {
public:
    using Reply = TestHttpsServer::Reply;

    std::unique_ptr<TemporaryHome> home;
    CertForge::Issued ca;
    QTemporaryDir bundle;
    std::unique_ptr<TestHttpsServer> server;
    std::unique_ptr<FakeLaunchctl> launchctl;
    std::unique_ptr<ServerManager> manager;
    QList<QUrl> opened;
    bool openerAccepts = true;
    int quitRequests = 0;
    // What the folder chooser answers; empty shows the real chooser.
    QString chosenFolder;

    // Once per test program: the home and its Bridge CA.
    void setUpHome(const char* organisation) {
        home = std::make_unique<TemporaryHome>();
        QCoreApplication::setOrganizationName(QString::fromLatin1(organisation));
        ca = CertForge::makeCertificateAuthority("Bridge CA");
        writeFile(BridgeService::caCertificate(), ca.certificateDer);
    }

    // Before every test: a fresh server, agent and manager after one successful refresh pass.
    void setUpManager() {
        ManagerSettings().clear();
        CertForge::CertificateRequest request;
        request.commonName = "Bridge Server";
        request.ipAddresses = {"127.0.0.1"};
        const CertForge::Issued leaf = CertForge::issue(ca, request);
        server = std::make_unique<TestHttpsServer>(QSslCertificate(leaf.certificateDer, QSsl::Der),
                                                   QSslKey(leaf.privateKeyPem, QSsl::Ec, QSsl::Pem));
        QVERIFY(server->listen());
        server->setReply("/api/connection-inspector?manager=1", Reply{200, managerView(), {}, 0, false});
        server->setReply("/api/bridge-status", Reply{200, "{}", {}, 0, false});
        for (const QByteArray path :
             {"/api/diagnostic-log/enabled", "/api/ranking/log/enabled", "/api/roon/settings",
              "/api/roon/log/enabled", "/api/connection-inspector/settings", "/api/hqplayers/discover",
              "/api/hqplayer/select", "/api/config/hqplayer"})
            server->setReply(path, Reply{200, "{}", {}, 0, false});
        launchctl = std::make_unique<FakeLaunchctl>();
        launchctl->setState("running");
        writeAgentTemplate("/bin/true", {});
        writeFile(BridgeService::configurationFile(), "{}");
        QFile::remove(BridgeService::autostartPropertyList());
        opened.clear();
        openerAccepts = true;
        quitRequests = 0;
        chosenFolder.clear();

        ManagerEnvironment environment;
        environment.arguments = {"Kelvane"};
        environment.bundleDirectory = bundle.path();
        environment.apiBaseUrl = server->baseUrl();
        environment.launchctl = launchctl->path();
        environment.clock = std::make_shared<ManualClock>();
        environment.open = [this](const QUrl& url) {
            opened.append(url);
            return openerAccepts;
        };
        environment.quit = [this] { ++quitRequests; };
        ManagerView::Resources view;
        view.chooseFolder = [this](QWidget* parent, const QString& message, const QString& confirm) {
            return chosenFolder.isEmpty() ? chooseFolderWithDialog(parent, message, confirm) : chosenFolder;
        };
        manager = std::make_unique<ServerManager>(environment, view);
        manager->applicationDidFinishLaunching(false);
        pass();
        QVERIFY(now().reachable);
    }

    void tearDownManager() {
        manager.reset();
        server.reset();
    }

    ManagerState::Snapshot now() const { return manager->state().snapshot(); }
    ManagerWindow* window() const { return manager->view()->window(); }
    StatusItem* statusItem() const { return manager->view()->statusItem(); }
    template<typename Widget = QLabel> Widget* widget(const char* name) const {
        Widget* found = window()->findChild<Widget*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QLabel* label(const char* name) const { return widget<QLabel>(name); }
    QComboBox* hqpList() const { return widget<QComboBox>("hqpList"); }
    QAbstractButton* languageDe() const { return widget<QAbstractButton>("languageDe"); }
    QAbstractButton* languageEn() const { return widget<QAbstractButton>("languageEn"); }
    QString feedbackText() const { return label("feedback")->text(); }
    // The visible Connection Monitor window.
    QWidget* monitorWindow() const {
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->windowTitle() == QLatin1String("Tolva Audio Connection Monitor") &&
                candidate->isVisible())
                return candidate;
        return nullptr;
    }

    QList<TestHttpsServer::Request> requestsTo(const QByteArray& path) const {
        QList<TestHttpsServer::Request> found;
        for (const auto& request : server->requests())
            if (request.target == path)
                found.append(request);
        return found;
    }

    // Everything but the refresh pass's reads.
    QList<TestHttpsServer::Request> changingRequests() const {
        QList<TestHttpsServer::Request> found;
        for (const auto& request : server->requests())
            if (request.method != "GET")
                found.append(request);
        return found;
    }

    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!now().busy && !now().refreshing, 30000); }

    void pass() { TestSupport::awaitTask(manager->state().refresh()); }

    QAbstractButton* control(Action action) const { return window()->control(action); }

    void click(Action action) {
        QAbstractButton* button = control(action);
        QVERIFY(button->isEnabled());
        button->click();
    }
};
