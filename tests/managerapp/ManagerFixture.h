#pragma once

// A manager with its window and status item, talking to a local HTTPS server that answers with a managed
// Bridge and two HQPlayers, and to a fake launchctl; every outside effect (opened URLs, quitting) is
// recorded.
#include "../managerstate/StateFixture.h"
#include "ManagerActions.h"
#include "ManagerWindow.h"
#include "Reveal.h"
#include "ServerManager.h"
#include "StatusItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <functional>
#include <memory>

class ManagerFixture : public ManagerRig {
public:
    std::unique_ptr<ServerManager> manager;
    // What the folder chooser answers; empty shows the real chooser.
    QString chosenFolder;
    // What the report's save dialog answers (empty: cancelled) and what it was offered.
    QString chosenReportFile;
    QString offeredReportFile;

    // Before every test: a fresh server, agent and manager after one successful refresh pass.
    void setUpManager() {
        ManagerEnvironment environment = setUpBridge();
        // The desktop's own reveal, which opens the folder where no file manager answers (as here).
        environment.desktop.reveal = [open = environment.open](const QStringList& files) {
            return revealFiles(files, open);
        };
        chosenFolder.clear();
        chosenReportFile.clear();
        offeredReportFile.clear();
        ManagerView::Resources view;
        view.chooseFolder = [this](QWidget* parent, const QString& message, const QString& confirm) {
            return chosenFolder.isEmpty() ? chooseFolderWithDialog(parent, message, confirm) : chosenFolder;
        };
        view.chooseReportFile = [this](QWidget*, const QString&, const QString&, const QString& suggested) {
            offeredReportFile = suggested;
            return chosenReportFile;
        };
        manager = std::make_unique<ServerManager>(environment, view);
        outcomes.clear();
        settled = 0;
        QObject::connect(manager.get(), &ServerManager::concluded,
                         [this](const Outcome& outcome) { outcomes.append(outcome); });
        manager->applicationDidFinishLaunching();
        pass();
        QVERIFY(now().reachable);
    }

    void tearDownManager() {
        manager.reset();
        server.reset();
    }

    // What a command-line program beside the window is given: the same home, server, agent and settings,
    // and no desktop.
    ManagerEnvironment commandLineEnvironment() const {
        ManagerEnvironment environment(home->layout());
        environment.settings = settings;
        environment.bundleDirectory = bundle.path();
        environment.apiBaseUrl = server ? server->baseUrl() : unreachableBaseUrl();
        environment.launchctl = launchctl->path();
        // The same fixed time as the window's clock, so that both show the same contact.
        environment.clock = std::make_shared<ManualClock>();
        environment.open = {};
        environment.quit = {};
        return environment;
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

    // The outcomes of the operations the window started, in the order they ended.
    QList<Outcome> outcomes;
    qsizetype settled = 0;

    // Waits for the outcome of the next operation the window started (a click, a menu item, a key), and
    // gives it.
    Outcome settle() {
        const bool ended = QTest::qWaitFor([this] { return outcomes.size() > settled; }, 30000);
        if (!ended) {
            QTest::qFail("no operation ended within 30 s", __FILE__, __LINE__);
            return Outcome::failed(QStringLiteral("no operation ended"));
        }
        return outcomes[settled++];
    }

    void pass() { TestSupport::awaitTask(manager->state().refresh()); }

    QAbstractButton* control(Action action) const { return window()->control(action); }

    void click(Action action) {
        QAbstractButton* button = control(action);
        QVERIFY(button->isEnabled());
        button->click();
    }
};
