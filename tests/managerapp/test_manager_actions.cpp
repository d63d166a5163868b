/*
 * Drives the manager as a user would, by button, status menu item, language segment or HQPlayer
 * choice, and checks what comes out: requests at the local server, launchctl calls, stored
 * settings and the feedback line. Each test starts with a fresh manager that has finished one
 * refresh pass. Most then replace a server reply, act, and call settle() to wait for the
 * operation's outcome before they look at the results. Dialogs are answered in code through the
 * shared answer function, which a test replaces before it triggers the action that asks.
 */
#include "Alert.h"
#include "ConnectionMonitor.h"
#include "ManagerFixture.h"
#include "StatusItem.h"

#include <QComboBox>
#include <QLineEdit>

// QObject has to stay the first base, because moc needs it there. The fixture is inherited
// privately, so its server, agent and recorders serve as the tests' own members.
class TestManagerActions : public QObject, ManagerFixture {
    Q_OBJECT

    std::function<int(const AlertRequest&)> answer;

private slots:
    // Runs once for the whole class. The installed answerer looks up the answer member at the time
    // of each alert, so a test can assign a new function without installing anything again.
    void initTestCase() {
        setUpHome("audio.tolva.lumaro-bridge.manager.actions-test");
        Alert::setAnswerer([this](const AlertRequest& request) { return answer(request); });
    }

    // Putting back the default answer matters because several tests assign lambdas that capture
    // their own locals by reference. Without the reset, a later alert would call into a test that
    // has already returned.
    void init() {
        answer = [](const AlertRequest&) { return 1; };
        setUpManager();
    }

    // Qt Test calls this after a failed test too. The manager goes first and the server second, so
    // the server outlives its client.
    void cleanup() { tearDownManager(); }

    // Each row pairs one checkbox with the path its setting is posted to. The action travels as
    // its integer tag and is cast back in the test.
    void togglesSendTheirStateToTheirPath_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("diagnostic") << tagOf(Action::diagnostic) << QByteArray("/api/diagnostic-log/enabled");
        QTest::newRow("ranking") << tagOf(Action::ranking) << QByteArray("/api/ranking/log/enabled");
        QTest::newRow("roon") << tagOf(Action::roon) << QByteArray("/api/roon/settings");
        QTest::newRow("roon logging") << tagOf(Action::roonLogging) << QByteArray("/api/roon/log/enabled");
    }
    void togglesSendTheirStateToTheirPath() {
        QFETCH(int, action);
        QFETCH(QByteArray, path);
        // The state has to be read before the click, which turns it over. A box that was off must
        // post enabled true, one that was on enabled false.
        const bool before = control(Action(action))->isChecked();
        click(Action(action));
        settle();
        const auto sent = requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"enabled", !before}}));
        QCOMPARE(manager->window->feedback->text(), QString("Einstellung wurde gespeichert."));
    }

    // The two inspector checkboxes share one path, and a request carries both values. Clicking the
    // logging box alone must therefore send its new value together with the unchanged one of the
    // other box, which the first check establishes as true.
    void inspectorTogglesSendBothKeys() {
        QVERIFY(control(Action::inspector)->isChecked());
        click(Action::inspectorLogging);
        settle();
        const auto sent = requestsTo("/api/connection-inspector/settings");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(),
                 QJsonObject({{"enabled", true}, {"logEnabled", true}}));
    }

    // One operation at a time: an action that arrives while another runs is dropped, not queued.
    // The stop must leave no trace in the agent, at the server or in the feedback line.
    void secondOperationWhileOneRunsIsDropped() {
        server->setReply("/api/hqplayers/discover", Reply{200, "{}", {}, 600, false});
        click(Action::discover);
        QVERIFY(manager->busy);
        QCOMPARE(manager->window->feedback->text(), QString("HQPlayer-Suche läuft …"));
        QVERIFY(!control(Action::stop)->isEnabled());
        // Calls made by the set-up are forgotten here, so a bootout found below could come only
        // from the dropped stop.
        launchctl->clearCalls();
        // The window's stop button is disabled by now, so the action is handed over directly, as
        // if it came from the status menu.
        manager->performAction(manager->statusItem->trayActions.value(Action::stop));
        settle();
        QVERIFY(!launchctl->calls().contains(
            QString("bootout gui/%1/%2").arg(getuid()).arg(BuildSettings::AgentLabel)));
        QCOMPARE(requestsTo("/api/stop").size(), 0);
        // The feedback belongs to the search that was running, which shows that the dropped stop
        // neither ended it nor wrote over its message.
        QCOMPARE(manager->window->feedback->text(), QString("HQPlayer-Suche wurde gestartet."));
    }

    // A failure takes the same way out as a success: it shows its message, counts as one change
    // and is followed by one refresh pass.
    void failedOperationIsRedAndStillRefreshes() {
        server->setReply("/api/hqplayers/discover", Reply{500, R"({"error":"search failed"})", {}, 0, false});
        // The set-up's pass has already asked for this document, so the test counts from here and
        // expects exactly one more request.
        const qsizetype snapshots = requestsTo("/api/connection-inspector?manager=1").size();
        const int changeBefore = manager->change;
        click(Action::discover);
        settle();
        // The text joins the HTTP status and the error field of the reply's body.
        QCOMPARE(manager->window->feedback->text(), QString("HTTP 500 · search failed"));
        QCOMPARE(manager->window->feedback->property("colourRole").toInt(), int(ColourRole::red));
        QCOMPARE(manager->change, changeBefore + 1);
        QCOMPARE(requestsTo("/api/connection-inspector?manager=1").size(), snapshots + 1);
        QCOMPARE(manager->lastServiceProbe.isValid(), true);
    }

    // The last document is taken away while the server still counts as reachable. Controls that
    // show or change values from the document go off, whereas raw data needs just a reachable
    // server and stays on.
    void withoutADocumentManagedControlsAreDisabled() {
        manager->lastSnapshot.reset();
        manager->updateControls();
        for (Action action : {Action::diagnostic, Action::ranking, Action::roon, Action::roonLogging,
                              Action::inspector, Action::inspectorLogging, Action::manual, Action::discover})
            QVERIFY2(!control(action)->isEnabled(), qPrintable(control(action)->text()));
        QVERIFY(!manager->window->hqpList->isEnabled());
        QVERIFY(control(Action::raw)->isEnabled());
    }

    void autostartFromTheMenuInvertsTheStoredSetting() {
        // The expectations below depend on this starting point: the first trigger turns the
        // setting on, the second turns it off again.
        QVERIFY(!BridgeService::autostart());
        control(Action::autostart)->setChecked(true); // the window shows something else; the menu ignores it
        manager->performAction(manager->statusItem->trayActions.value(Action::autostart));
        settle();
        QVERIFY(BridgeService::autostart());
        QCOMPARE(manager->window->feedback->text(), QString("Der Server startet bei der macOS-Anmeldung."));
        manager->performAction(manager->statusItem->trayActions.value(Action::autostart));
        settle();
        QVERIFY(!BridgeService::autostart());
        QCOMPARE(manager->window->feedback->text(), QString("Autostart wurde deaktiviert."));
    }

    // The texts change as soon as the language is picked, and the choice lasts because the server
    // confirms it with the same locale and a revision above 0.
    void languageSwitchConfirmedByTheServer() {
        server->setReply("/api/ui-language",
                         Reply{200, R"({"localePreference":{"locale":"en","revision":2}})", {}, 0, false});
        // The refresh after the operation reads the language from this document as well. If it
        // still said German, the server's word would win and undo the switch.
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerView("en", 2), {}, 0, false});
        // Index 0 is German and index 1 is English.
        manager->languagePicked(1);
        QCOMPARE(control(Action::start)->text(),
                 QString("Start Bridge Server")); // at once, before the answer
        settle();
        QCOMPARE(manager->language, QString("en"));
        QCOMPARE(ManagerSettings().value(ServerManager::languageKey).toString(), QString("en"));
        QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/ui-language").last().body).object(),
                 QJsonObject({{"locale", "en"}}));
        QCOMPARE(manager->window->hqpList->itemText(0), QString("Select HQPlayer"));
    }

    // Three replies that do not count as a confirmation: an HTTP error, the right locale with
    // revision 0, and a valid revision for another language. The last two arrive with status 200,
    // so the status alone decides nothing.
    void languageSwitchNotConfirmedGoesBack_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("error") << 500 << QByteArray(R"({"error":"no"})");
        QTest::newRow("revision 0") << 200
                                    << QByteArray(R"({"localePreference":{"locale":"en","revision":0}})");
        QTest::newRow("other language")
            << 200 << QByteArray(R"({"localePreference":{"locale":"de","revision":4}})");
    }
    // The switch is rolled back in full: language, texts and pressed segment return to German, and
    // no language key is left in the settings.
    void languageSwitchNotConfirmedGoesBack() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        server->setReply("/api/ui-language", Reply{status, reply, {}, 0, false});
        manager->languagePicked(1);
        settle();
        QCOMPARE(manager->language, QString("de"));
        QCOMPARE(control(Action::start)->text(), QString("Bridge Server starten"));
        QVERIFY(manager->window->languageDe->isChecked());
        QVERIFY(!ManagerSettings().contains(ServerManager::languageKey));
        QCOMPARE(manager->window->feedback->property("colourRole").toInt(), int(ColourRole::red));
    }

    // With no server to ask, the choice is applied and stored at once, without a request and
    // without becoming busy. It holds until a later pass brings a document with a language of its
    // own.
    void languageSwitchWhileUnreachableIsStoredAndTheServerWinsLater() {
        server->closeAllConnections();
        server->setReply("/api/connection-inspector?manager=1", Reply{503, R"({"error":""})", {}, 0, false});
        pass();
        QVERIFY(!manager->reachable);
        const qsizetype languageRequests = requestsTo("/api/ui-language").size();
        manager->languagePicked(1);
        QCOMPARE(manager->language, QString("en"));
        QCOMPARE(ManagerSettings().value(ServerManager::languageKey).toString(), QString("en"));
        QVERIFY(!manager->busy);
        QCOMPARE(requestsTo("/api/ui-language").size(), languageRequests);

        // The server returns with German at revision 3. The pass takes that over and also replaces
        // the stored English, so the next start agrees with the server.
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerView("de", 3), {}, 0, false});
        pass();
        QCOMPARE(manager->language, QString("de"));
        QCOMPARE(ManagerSettings().value(ServerManager::languageKey).toString(), QString("de"));
    }

    // German is already in use, so picking index 0 sends nothing and does not even write the
    // setting.
    void choosingTheCurrentLanguageDoesNothing() {
        manager->languagePicked(0);
        QVERIFY(!manager->busy);
        QCOMPARE(requestsTo("/api/ui-language").size(), 0);
        QVERIFY(!ManagerSettings().contains(ServerManager::languageKey));
    }

    void choosingAnHQPlayer_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("sentId");
        QTest::newRow("prompt line") << 0 << "";
        QTest::newRow("active entry") << 2 << "";
        QTest::newRow("other entry") << 1 << "hq-1";
        QTest::newRow("past the end") << 7 << "";
    }
    void choosingAnHQPlayer() {
        QFETCH(int, index);
        QFETCH(QString, sentId);
        QCOMPARE(manager->choices.size(), 2);
        manager->chooseHQPlayer(index);
        settle();
        const auto sent = requestsTo("/api/hqplayer/select");
        if (sentId.isEmpty()) {
            QVERIFY(sent.isEmpty());
        } else {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"id", sentId}}));
            QCOMPARE(manager->window->feedback->text(), QString("HQPlayer wurde gewechselt."));
        }
    }

    void addingAnHQPlayerByHand_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("sent");
        QTest::newRow("trimmed") << "  10.0.0.9 \n" << 0 << "10.0.0.9";
        QTest::newRow("only blanks") << " \n\t" << 0 << "";
        QTest::newRow("cancelled") << "10.0.0.9" << 1 << "";
    }
    void addingAnHQPlayerByHand() {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QString, sent);
        bool modalWhileOpen = false;
        // The fetched column named answer hides the member here, hence this->answer.
        this->answer = [&](const AlertRequest& request) {
            // The modal flag is set just while the dialog is open, so it has to be sampled from
            // inside the answerer. It also proves that the dialog came up at all.
            modalWhileOpen = manager->modal;
            auto* field = qobject_cast<QLineEdit*>(request.accessory);
            // A dialog other than the expected one gets -1, which is no button's index.
            if (!field || field->placeholderText() != "localhost" || request.buttons.value(0) != "OK")
                return -1;
            field->setText(typed);
            return answer;
        };
        click(Action::manual);
        settle();
        QVERIFY(modalWhileOpen);
        QVERIFY(!manager->modal);
        const auto requests = requestsTo("/api/config/hqplayer");
        if (sent.isEmpty()) {
            QVERIFY(requests.isEmpty());
        } else {
            QCOMPARE(requests.size(), 1);
            QCOMPARE(QJsonDocument::fromJson(requests[0].body).object(), QJsonObject({{"host", sent}}));
        }
    }

    void addressChoice_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("pick");
        QTest::addColumn<bool>("expectPin");
        QTest::newRow("automatic unchanged") << QByteArray("{}") << 0 << false;
        QTest::newRow("vanished pin opens on automatic and clears")
            << QByteArray(R"({"advertisedAddress":"203.0.113.9"})") << 0 << false;
        QTest::newRow("an active address is pinned") << QByteArray("{}") << 1 << true;
    }
    void addressChoice() {
        QFETCH(QByteArray, config);
        QFETCH(int, pick);
        QFETCH(bool, expectPin);
        // The pinning row needs a real address of the machine that runs the test, and is skipped
        // where there is none.
        const QStringList addresses = BridgeService::availableIPv4();
        if (pick > 0 && addresses.isEmpty())
            QSKIP("this machine has no active IPv4 address besides loopback");
        writeFile(BridgeService::configurationFile(), config);
        launchctl->setState("stopped");
        // Starts at a value no picker line has, so the comparison with 0 fails if the dialog does
        // not open.
        int openedOn = -1;
        answer = [&](const AlertRequest& request) {
            auto* picker = qobject_cast<QComboBox*>(request.accessory);
            if (!picker || picker->itemText(0) != "Automatisch")
                return -1;
            openedOn = picker->currentIndex();
            picker->setCurrentIndex(pick);
            return 0;
        };
        const QByteArray before = fileContent(BridgeService::configurationFile());
        click(Action::address);
        settle();
        QCOMPARE(openedOn, 0);
        const std::optional<QString> pinned = BridgeService::pinnedIPv4();
        if (expectPin)
            QCOMPARE(pinned, std::optional<QString>(addresses.first()));
        else
            QVERIFY(!pinned);
        // Confirming automatic when nothing was pinned leaves the file as it was, byte for byte,
        // and gives no feedback. The same pick with a vanished pin is a real change: it clears the
        // pin and reports that it was saved.
        if (config == "{}" && pick == 0) {
            QCOMPARE(fileContent(BridgeService::configurationFile()), before);
            QVERIFY(manager->window->feedback->text().isEmpty());
        } else {
            QCOMPARE(manager->window->feedback->text(), QString("IPv4-Einstellung wurde gespeichert."));
        }
    }

    // The cancelling button differs from dialog to dialog: 0 for trusting the CA, for repair and
    // for the delete confirmation, but 2 in the first uninstall dialog.
    void cancelledDialogsRunNothing_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("trust CA") << tagOf(Action::trustCA) << QList<int>{0}
                                  << QStringList{"Bridge-CA vertrauen"};
        QTest::newRow("repair") << tagOf(Action::repair) << QList<int>{0} << QStringList{"Bridge reparieren"};
        QTest::newRow("uninstall, first dialog")
            << tagOf(Action::uninstall) << QList<int>{2} << QStringList{"Bridge deinstallieren"};
        QTest::newRow("uninstall, delete confirmation")
            << tagOf(Action::uninstall) << QList<int>{1, 0}
            << QStringList{"Bridge deinstallieren", "Bridge-Daten löschen?"};
    }
    void cancelledDialogsRunNothing() {
        QFETCH(int, action);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, asked);
        QStringList shown;
        // The message is appended first, so the n-th dialog gets the n-th answer. For {1, 0}, 1
        // leads on to the delete confirmation and 0 cancels there; an unexpected further dialog
        // would get -1.
        answer = [&](const AlertRequest& request) {
            shown << request.message;
            return answers.value(shown.size() - 1, -1);
        };
        const int changeBefore = manager->change;
        launchctl->clearCalls();
        // There is no settle() here, because a cancelled dialog starts no operation whose outcome
        // could be awaited.
        manager->performAction(control(Action(action)));
        QCOMPARE(shown, asked);
        QCOMPARE(manager->change, changeBefore);
        QVERIFY(!manager->busy && !manager->modal);
        QVERIFY(manager->window->feedback->text().isEmpty());
    }

    void missingUninstallScriptIsReported() {
        // Answer 0 in the first uninstall dialog goes on without the delete confirmation. That one
        // would take 0 as a cancel, and the missing file would not be reported.
        answer = [](const AlertRequest&) { return 0; };
        manager->performAction(control(Action::uninstall));
        settle();
        QCOMPARE(manager->window->feedback->text(), QString("Datei fehlt / File missing: uninstall.sh"));
    }

    // The language in use picks the document, so the German window names EULA-DE.pdf. The message
    // is there right after the click, as this action is no operation to wait for.
    void missingPdfNamesItself() {
        click(Action::eula);
        QCOMPARE(manager->window->feedback->text(), QString("Datei fehlt / File missing: EULA-DE.pdf"));
        QVERIFY(opened.isEmpty());
    }

    // A second click brings back the same monitor instead of adding one. After its window is
    // closed the next click makes a new one, and the list still holds a single entry.
    void monitorIsReusedUntilClosed() {
        click(Action::monitor);
        QCOMPARE(manager->monitors.size(), 1);
        ConnectionMonitor* first = manager->monitors.first();
        click(Action::monitor);
        QCOMPARE(manager->monitors.size(), 1);
        QCOMPARE(manager->monitors.first().data(), first);
        first->window()->close();
        click(Action::monitor);
        QCOMPARE(manager->monitors.size(), 1);
        QVERIFY(manager->monitors.first().data() != first);
    }

    void playerLinksOpenOrReportRefusal() {
        click(Action::player);
        QCOMPARE(opened.last(), ServerManager::playerURL());
        // The opener goes on recording URLs but now reports failure, so the test sees both the
        // address that was tried and the message about it.
        openerAccepts = false;
        manager->performAction(manager->statusItem->trayActions.value(Action::localPlayer));
        QCOMPARE(opened.last(), QUrl("http://127.0.0.1:43823/"));
        QCOMPARE(manager->window->feedback->text(),
                 QString("Öffnen fehlgeschlagen / Could not open: http://127.0.0.1:43823/"));
    }

    // The answer to the stop request does not end the operation; the agent's state has to follow.
    // The window then shows the server as ended, not merely as unreachable.
    void stopMarksTheServerUnreachable() {
        server->setReply("/api/stop", Reply{200, "{}", {}, 0, false});
        launchctl->set("bootout.next", "unloaded");
        // The fake agent ends when asked politely: the next probe after the request reports it stopped.
        launchctl->setState("running");
        server->setReply("/api/connection-inspector?manager=1", Reply{503, R"({"error":""})", {}, 0, false});
        click(Action::stop);
        // The agent may change to stopped only once the request has arrived, or the test would not
        // show that the server was asked first.
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/api/stop").size() == 1, 30000);
        launchctl->setState("stopped");
        settle();
        QVERIFY(!manager->reachable);
        QCOMPARE(manager->window->feedback->text(), QString("Bridge Server wurde beendet."));
        QCOMPARE(manager->window->bridgeStatus->text(), QString("○ Beendet"));
    }
};

// Widgets need a full QApplication, which this main creates. The moc file is included below
// because the class is declared in this source file.
QTEST_MAIN(TestManagerActions)
#include "test_manager_actions.moc"
