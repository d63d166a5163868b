#pragma once

// A manager state without a window, talking to a local HTTPS server that answers with a managed Bridge and
// two HQPlayers, and to a fake launchctl; its questions are answered from a table and every outside effect
// (opened URLs, quitting) is recorded.
#include "../client/fixtures.h"
#include "AnsweringDialogs.h"
#include "AwaitTask.h"
#include "CertForge.h"
#include "HeldOperation.h"
#include "ManagerActions.h"
#include "ManagerSettings.h"
#include "ManagerState.h"
#include "ServiceFixture.h"
#include "TestHttpsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSslKey>
#include <QTest>

#include <functional>
#include <memory>

class ManualClock : public ManagerClock {
public:
    QDateTime current = QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return current; }
    QCoro::Task<void> sleep(std::chrono::milliseconds, std::stop_token) override { co_return; }
};

// The manager view with two HQPlayers, the second active, and the given stored language; `change` edits the
// document's manager block last.
inline QByteArray managerView(const QString& locale = QStringLiteral("de"), int revision = 1,
                              const std::function<void(QJsonObject&)>& change = {}) {
    QJsonObject document = QJsonDocument::fromJson(managerViewDocument).object();
    QJsonObject manager = document["manager"].toObject();
    QJsonArray players;
    players.append(QJsonObject{{"id", "hq-1"},
                               {"name", "Studio"},
                               {"address", "10.0.0.5"},
                               {"port", 4321},
                               {"local", false},
                               {"reachable", true},
                               {"active", false}});
    players.append(QJsonObject{{"id", "hq-2"},
                               {"name", "Desk"},
                               {"address", "127.0.0.1"},
                               {"port", 4321},
                               {"local", true},
                               {"reachable", true},
                               {"active", true}});
    manager["hqplayers"] = players;
    manager["localePreference"] = QJsonObject{{"locale", locale}, {"revision", revision}};
    if (change)
        change(manager);
    document["manager"] = manager;
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// What both manager fixtures share: a home with its Bridge CA, a local HTTPS server answering as a managed
// Bridge, a fake launchctl, and the record of every outside effect.
class ManagerRig {
public:
    using Reply = TestHttpsServer::Reply;

    std::unique_ptr<TemporaryHome> home;
    // The stored choices of every manager the rig makes; setUpHome puts them in the home.
    ManagerSettings settings;
    CertForge::Issued ca;
    QTemporaryDir bundle;
    std::unique_ptr<TestHttpsServer> server;
    std::unique_ptr<FakeLaunchctl> launchctl;
    QList<QUrl> opened;
    bool openerAccepts = true;
    int quitRequests = 0;

    // Once per test program: the home and its Bridge CA.
    void setUpHome(const char* organisation) {
        home = std::make_unique<TemporaryHome>();
        settings = ManagerSettings(QDir(home->path()).filePath("Kelvane.ini"));
        QCoreApplication::setOrganizationName(QString::fromLatin1(organisation));
        ca = CertForge::makeCertificateAuthority("Bridge CA");
        writeFile(home->layout().caCertificate(), ca.certificateDer);
    }

    // Before every test: a fresh server and agent, and the environment a manager is made with.
    ManagerEnvironment setUpBridge() {
        settings.clear();
        CertForge::CertificateRequest request;
        request.commonName = "Bridge Server";
        request.ipAddresses = {"127.0.0.1"};
        const CertForge::Issued leaf = CertForge::issue(ca, request);
        server = std::make_unique<TestHttpsServer>(QSslCertificate(leaf.certificateDer, QSsl::Der),
                                                   QSslKey(leaf.privateKeyPem, QSsl::Ec, QSsl::Pem));
        if (!server->listen())
            qFatal("the test server cannot listen");
        server->setReply("/api/connection-inspector?manager=1", Reply{200, managerView(), {}, 0, false});
        server->setReply("/api/bridge-status", Reply{200, "{}", {}, 0, false});
        for (const QByteArray path :
             {"/api/diagnostic-log/enabled", "/api/ranking/log/enabled", "/api/roon/settings",
              "/api/roon/log/enabled", "/api/connection-inspector/settings", "/api/hqplayers/discover",
              "/api/hqplayer/select", "/api/config/hqplayer"})
            server->setReply(path, Reply{200, "{}", {}, 0, false});
        launchctl = std::make_unique<FakeLaunchctl>();
        launchctl->setState("running");
        writeAgentTemplate(home->layout(), "/bin/true", {});
        writeFile(home->layout().configurationFile(), "{}");
        QFile::remove(home->layout().autostartPropertyList());
        opened.clear();
        openerAccepts = true;
        quitRequests = 0;

        ManagerEnvironment environment(home->layout());
        environment.settings = settings;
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
        return environment;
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
};

class StateFixture : public ManagerRig {
public:
    AnsweringDialogs dialogs;
    std::unique_ptr<ManagerState> state;
    std::unique_ptr<ManagerActions> actions;

    std::optional<ManagerEnvironment> environment;

    // Before every test: a fresh server, agent and state after one successful refresh pass.
    void setUpState() {
        environment = setUpBridge();
        dialogs = AnsweringDialogs();
        makeState();
        QVERIFY(state->snapshot().reachable);
    }

    // A new state over the same server and agent, after one refresh pass.
    void makeState() {
        actions.reset();
        state = std::make_unique<ManagerState>(*environment);
        actions = std::make_unique<ManagerActions>(*state, dialogs);
        state->start();
        pass();
    }

    void tearDownState() {
        actions.reset();
        state.reset();
        server.reset();
    }

    ManagerState::Snapshot now() const { return state->snapshot(); }
    QString feedbackText() const { return now().feedback ? now().feedback->text : QString(); }
    bool enabled(Action action) const { return state->presentation().controls.enabled.value(action); }

    void pass() { TestSupport::awaitTask(state->refresh()); }

    // What a user's press of an enabled control does, to the end of its operation.
    Outcome press(Action action) {
        if (!enabled(action))
            QTest::qFail("the control is disabled", __FILE__, __LINE__);
        return TestSupport::awaitTask(actions->perform(action));
    }
    Outcome flip(Action action, bool on) {
        if (!enabled(action))
            QTest::qFail("the control is disabled", __FILE__, __LINE__);
        return TestSupport::awaitTask(actions->toggle(action, on));
    }
};
