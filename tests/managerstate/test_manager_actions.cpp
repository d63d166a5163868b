// What the manager's actions do to the state, the server, the agent and the files, with the questions
// answered from a table.
#include "StateFixture.h"

#include <QDir>

#include <algorithm>

// Drives the manager's state and actions the way the window or menu would, then checks the effects
// from outside: the returned Outcome, the state that now() and presentation() show, the requests
// the test server recorded, the launchctl calls and the files on disk. Each test first scripts the
// server replies and dialog answers it needs, because an action may ask its question or send its
// request as soon as it is performed. An operation is either run to its end in one step, or kept
// as an unfinished task so that the state can be inspected while it is still running.
class TestManagerActions : public QObject, StateFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpHome("audio.tolva.lumaro-bridge.manager.actions-test"); }
    // Qt Test calls init() and cleanup() around each data row as well as each plain test, so
    // replies, dialog answers and a replaced state from one row don't reach the next.
    void init() { setUpState(); }
    void cleanup() { tearDownState(); }

    // These four switches share one body shape, a single "enabled" key, so one test covers them.
    // The inspector's two switches send both keys together and have their own table below.
    void togglesSendTheirStateToTheirPath_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("diagnostic") << int(Action::diagnostic) << QByteArray("/api/diagnostic-log/enabled");
        QTest::newRow("ranking") << int(Action::ranking) << QByteArray("/api/ranking/log/enabled");
        QTest::newRow("roon") << int(Action::roon) << QByteArray("/api/roon/settings");
        QTest::newRow("roon logging") << int(Action::roonLogging) << QByteArray("/api/roon/log/enabled");
    }
    void togglesSendTheirStateToTheirPath() {
        QFETCH(int, action);
        QFETCH(QByteArray, path);
        // The current values are read from the state instead of being written into the rows, so
        // the test asks for a real change whichever way the fixture's document has each switch. A
        // switch shown on is flipped to false and must send {"enabled": false}.
        const std::pair<Action, bool> shown[] = {
            {Action::diagnostic, now().status.settings->diagnostic},
            {Action::ranking, now().status.settings->ranking},
            {Action::roon, now().status.settings->roon},
            {Action::roonLogging, now().status.settings->roonLogging},
        };
        // The iterator is dereferenced without a comparison with the end, so a new row in the data
        // table needs its action in shown too.
        const bool before = std::find_if(std::begin(shown), std::end(shown), [&](const auto& entry) {
                                return entry.first == Action(action);
                            })->second;
        QCOMPARE(flip(Action(action), !before), Outcome::done("Einstellung wurde gespeichert."));
        const auto sent = requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        // Comparing parsed objects leaves key order and whitespace free but still fails on an
        // extra key.
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"enabled", !before}}));
        QCOMPARE(feedbackText(), QString("Einstellung wurde gespeichert."));
    }

    // The other switch goes as shown: the document has the inspector on and its log off.
    void inspectorTogglesSendBothKeys_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QJsonObject>("sent");
        // Starting with the inspector on and its log off, turning the log on changes the second
        // value and repeats the first, which gives true and true. Turning the inspector off gives
        // false and false, because the log stays as it was shown.
        QTest::newRow("log on") << int(Action::inspectorLogging) << true
                                << QJsonObject({{"enabled", true}, {"logEnabled", true}});
        QTest::newRow("inspector off")
            << int(Action::inspector) << false << QJsonObject({{"enabled", false}, {"logEnabled", false}});
    }
    void inspectorTogglesSendBothKeys() {
        QFETCH(int, action);
        QFETCH(bool, on);
        QFETCH(QJsonObject, sent);
        // Both expected bodies are worked out from this starting point. If the fixture's document
        // changed, these checks would fail first and point to the cause, before the comparison of
        // the bodies does.
        QVERIFY(now().status.settings->inspector);
        QVERIFY(!now().status.settings->inspectorLogging);
        QCOMPARE(flip(Action(action), on).kind, Outcome::Kind::done);
        const auto requests = requestsTo("/api/connection-inspector/settings");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(requests[0].body).object(), sent);
    }

    void secondOperationWhileOneRunsIsDropped() {
        server->setReply("/api/hqplayers/discover", Reply{200, "{}", {}, 600, false});
        // The task is kept and not awaited yet. It has already run up to its first wait when
        // perform() returns, which is why the state is busy on the next line without the event
        // loop having turned.
        QCoro::Task<Outcome> discovery = actions->perform(Action::discover);
        QVERIFY(now().busy);
        QVERIFY(state->presentation().spinning);
        QCOMPARE(feedbackText(), QString("HQPlayer-Suche läuft …"));
        QCOMPARE(now().feedback->colour, std::optional<ColourRole>(ColourRole::secondary));
        QVERIFY(!enabled(Action::stop));
        // Forgets the earlier launchctl calls, so that the search for a bootout below covers only
        // what happens from the refused stop onwards.
        launchctl->clearCalls();
        QCOMPARE(TestSupport::awaitTask(actions->perform(Action::stop)),
                 Outcome::refused(Outcome::Refusal::busy));
        QCOMPARE(TestSupport::awaitTask(std::move(discovery)),
                 Outcome::done("HQPlayer-Suche wurde gestartet."));
        // Only the bootout of this user's agent is ruled out. Other launchctl calls may appear in
        // the list, since the discovery finishes in the meantime.
        QVERIFY(!launchctl->calls().contains(
            QString("bootout gui/%1/%2").arg(getuid()).arg(BuildSettings::AgentLabel)));
        QCOMPARE(requestsTo("/api/stop").size(), 0);
        // The refused stop must leave no message of its own: the text goes from the running
        // discovery to its result.
        QCOMPARE(feedbackText(), QString("HQPlayer-Suche wurde gestartet."));
        QVERIFY(!state->presentation().spinning);
    }

    void failedOperationIsRedAndStillRefreshes() {
        server->setReply("/api/hqplayers/discover", Reply{500, R"({"error":"search failed"})", {}, 0, false});
        // Requests to this path stand for refreshes of the state. The count is taken beforehand
        // because setting up the state may already have caused some, so only the difference of one
        // says anything.
        const qsizetype snapshots = requestsTo("/api/connection-inspector?manager=1").size();
        const int changeBefore = now().change;
        // The message joins the HTTP status with the "error" field of the reply, so status 500 and
        // "search failed" become "HTTP 500 · search failed".
        QCOMPARE(press(Action::discover), Outcome::failed("HTTP 500 · search failed"));
        QCOMPARE(feedbackText(), QString("HTTP 500 · search failed"));
        QCOMPARE(now().feedback->colour, std::optional<ColourRole>(ColourRole::red));
        // A failed operation counts as a change just like a finished one, whereas a declined
        // dialog leaves the counter alone, as cancelledDialogsRunNothing checks.
        QCOMPARE(now().change, changeBefore + 1);
        QCOMPARE(requestsTo("/api/connection-inspector?manager=1").size(), snapshots + 1);
        QCOMPARE(now().lastServiceProbe.isValid(), true);
    }

    // press() gives no target value, so the action has to work it out from the stored setting: off
    // becomes on, and the second press turns it off again. A new BridgeService is made for each
    // check, so the answer doesn't come from what the state remembers.
    void autostartFromTheMenuInvertsTheStoredSetting() {
        QVERIFY(!BridgeService(home->layout()).autostart());
        QCOMPARE(press(Action::autostart), Outcome::done("Der Server startet bei der macOS-Anmeldung."));
        QVERIFY(BridgeService(home->layout()).autostart());
        QVERIFY(state->presentation().autostartOn);
        QCOMPARE(feedbackText(), QString("Der Server startet bei der macOS-Anmeldung."));
        QCOMPARE(press(Action::autostart), Outcome::done("Autostart wurde deaktiviert."));
        QVERIFY(!BridgeService(home->layout()).autostart());
        QCOMPARE(feedbackText(), QString("Autostart wurde deaktiviert."));
    }

    // Unlike the menu entry, a checkbox passes the value it wants. The second flip to true is the
    // point of the test: an action that inverted the setting here would switch autostart off.
    void autostartCheckboxSetsWhatItShows() {
        flip(Action::autostart, true);
        QVERIFY(BridgeService(home->layout()).autostart());
        flip(Action::autostart, true);
        QVERIFY(BridgeService(home->layout()).autostart());
        QCOMPARE(feedbackText(), QString("Der Server startet bei der macOS-Anmeldung."));
    }

    void languageSwitchConfirmedByTheServer() {
        server->setReply("/api/ui-language",
                         Reply{200, R"({"localePreference":{"locale":"en","revision":2}})", {}, 0, false});
        // The refresh has to report the new language as well. With the old one in this reply, a
        // later pass could take the server's language over the one just chosen, as the unreachable
        // case below shows.
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerView("en", 2), {}, 0, false});
        // Holding the task back allows a look at the presentation before the server's answer has
        // been handled. Awaiting it here would show only the confirmed result.
        QCoro::Task<Outcome> switched = state->setLanguage("en");
        QCOMPARE(state->presentation().language, QString("en")); // at once, before the answer
        QCOMPARE(state->presentation().bridgeStatus.text, QString("● Running / reachable"));
        QCOMPARE(TestSupport::awaitTask(std::move(switched)), Outcome::done());
        QCOMPARE(now().language, QString("en"));
        QCOMPARE(settings.language().value_or(QString()), QString("en"));
        QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/ui-language").last().body).object(),
                 QJsonObject({{"locale", "en"}}));
        QCOMPARE(planChoiceList({}, 0, QString(), now().status.choiceList, now().language).prompt,
                 QString("Select HQPlayer"));
    }

    // A reply with status 200 is not enough to confirm the switch. It must name the requested
    // language and carry a revision above 0: "en" with revision 0 fails on the second condition,
    // "de" with revision 4 on the first.
    void languageSwitchNotConfirmedGoesBack_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("error") << 500 << QByteArray(R"({"error":"no"})");
        QTest::newRow("revision 0") << 200
                                    << QByteArray(R"({"localePreference":{"locale":"en","revision":0}})");
        QTest::newRow("other language")
            << 200 << QByteArray(R"({"localePreference":{"locale":"de","revision":4}})");
    }
    void languageSwitchNotConfirmedGoesBack() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        server->setReply("/api/ui-language", Reply{status, reply, {}, 0, false});
        QCOMPARE(TestSupport::awaitTask(state->setLanguage("en")).kind, Outcome::Kind::failed);
        QCOMPARE(now().language, QString("de"));
        // The presentation showed the new language at once, so both it and the stored state have
        // to be back at the old one after the failure.
        QCOMPARE(state->presentation().language, QString("de"));
        QCOMPARE(state->presentation().bridgeStatus.text, QString("● Läuft / erreichbar"));
        // The choice is written to the settings only when it holds. A failed switch must not leave
        // "en" behind for the next start.
        QVERIFY(!settings.hasLanguage());
        QCOMPARE(now().feedback->colour, std::optional<ColourRole>(ColourRole::red));
    }

    void languageSwitchWhileUnreachableIsStoredAndTheServerWinsLater() {
        server->closeAllConnections();
        server->setReply("/api/connection-inspector?manager=1", Reply{503, R"({"error":""})", {}, 0, false});
        // The pass is what notices the failing server. Until it has run, the state would still
        // count the server as reachable and try to send the language to it.
        pass();
        QVERIFY(!now().reachable);
        // Taken before the switch, so that the comparison below proves that no request was
        // attempted while the server was unreachable.
        const qsizetype languageRequests = requestsTo("/api/ui-language").size();
        QCOMPARE(TestSupport::awaitTask(state->setLanguage("en")), Outcome::done());
        QCOMPARE(now().language, QString("en"));
        QCOMPARE(settings.language().value_or(QString()), QString("en"));
        QVERIFY(!now().busy);
        QCOMPARE(requestsTo("/api/ui-language").size(), languageRequests);

        // The server is back and still says "de", now with revision 3. The next pass takes that
        // over the local choice, both in the state and in the settings, so the offline "en" lasts
        // only until the server answers again.
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerView("de", 3), {}, 0, false});
        pass();
        QCOMPARE(now().language, QString("de"));
        QCOMPARE(settings.language().value_or(QString()), QString("de"));
    }

    void choosingTheCurrentLanguageDoesNothing() {
        int changes = 0;
        // Counting the signal shows more than comparing values would: a switch away and back, or a
        // needless notification, would also raise the count.
        connect(state.get(), &ManagerState::changed, this, [&changes] { ++changes; });
        QCOMPARE(TestSupport::awaitTask(state->setLanguage("de")), Outcome::done());
        QVERIFY(!now().busy);
        QCOMPARE(changes, 0);
        QCOMPARE(requestsTo("/api/ui-language").size(), 0);
        // Confirming the language already in use does not turn it into a stored choice.
        QVERIFY(!settings.hasLanguage());
    }

    // A view may show the pressed segment already; the state tells it to go back.
    void languageRefusedWhileBusy() {
        // The operation is held before the counter is connected, so its own start is not counted.
        // The count is then read before the operation is allowed to finish, which leaves the
        // refusal as the only source of the one expected signal.
        HeldOperation held(*state);
        int changes = 0;
        connect(state.get(), &ManagerState::changed, this, [&changes] { ++changes; });
        QCOMPARE(TestSupport::awaitTask(state->setLanguage("en")), Outcome::refused(Outcome::Refusal::busy));
        QCOMPARE(changes, 1);
        QCOMPARE(state->presentation().language, QString("de"));
        QCOMPARE(held.outcome(), Outcome::done());
        QCOMPARE(requestsTo("/api/ui-language").size(), 0);
    }

    // Index 0 is the prompt, so the players start at 1. An empty sentId means that no request may
    // go out.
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
        // The rows rely on exactly two players: 1 and 2 are then real entries and 7 lies past the
        // end.
        QCOMPARE(now().status.choiceList.size(), 2);
        const Outcome outcome = TestSupport::awaitTask(actions->chooseHqPlayer(index));
        // Not sending has two different outcomes. Index 2 is already active and counts as done
        // without a request, while the prompt line and an index past the end are refused.
        QCOMPARE(outcome.kind, index == 0 || index == 7 ? Outcome::Kind::refused : Outcome::Kind::done);
        const auto sent = requestsTo("/api/hqplayer/select");
        if (sentId.isEmpty()) {
            QVERIFY(sent.isEmpty());
        } else {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), QJsonObject({{"id", sentId}}));
            QCOMPARE(feedbackText(), QString("HQPlayer wurde gewechselt."));
        }
    }

    // The window's dialog takes what the command line takes: a host name or an address, nothing else.
    void addingSomethingThatIsNoHostIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a URL") << "http://studio:4321"
                               << "„http://studio:4321“";
        QTest::newRow("words") << "Studio PC"
                               << "„Studio PC“";
        QTest::newRow("an escape sequence") << "\x1b]0;x\x07"
                                            << "„\x1b]0;x\x07“";
        // An overlong input is shortened only for the message: of 131072 characters the first 60
        // are quoted, followed by an ellipsis. The feedback stays readable however much was
        // pasted.
        QTest::newRow("131 KB") << QString(131072, 'a') << "„" + QString(60, 'a') + "…“";
    }
    void addingSomethingThatIsNoHostIsRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        dialogs.host = typed;
        const Outcome outcome = press(Action::manual);
        // Unusable input gives failed, not declined, because the user did answer and has to be
        // told what was wrong with it. Cancelling or leaving the field blank stays silent instead.
        QCOMPARE(outcome.kind, Outcome::Kind::failed);
        QCOMPARE(outcome.text, shown + " ist weder ein Hostname noch eine IP-Adresse.");
        QCOMPARE(feedbackText(), outcome.text);
        QVERIFY(requestsTo("/api/config/hqplayer").isEmpty());
        QVERIFY(!now().modal && !now().busy);
    }

    // The optional separates a cancelled dialog, which has no value, from an answer that is empty
    // after trimming. Both end as declined with nothing sent, while blanks and a line break around
    // an address are removed before it goes out.
    void addingAnHQPlayerByHand_data() {
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("trimmed") << std::optional<QString>("  10.0.0.9 \n") << "10.0.0.9";
        QTest::newRow("only blanks") << std::optional<QString>(" \n\t") << "";
        QTest::newRow("cancelled") << std::optional<QString>() << "";
    }
    void addingAnHQPlayerByHand() {
        QFETCH(std::optional<QString>, typed);
        QFETCH(QString, sent);
        bool modalWhileOpen = false;
        dialogs.host = typed;
        // The callback only notes what it sees, since a failing QVERIFY inside it would leave the
        // callback and not the test. The flag starts as false, so the check below also fails if
        // the dialog never opened.
        dialogs.whileOpen = [&] { modalWhileOpen = now().modal && !enabled(Action::close); };
        QCOMPARE(press(Action::manual).kind, sent.isEmpty() ? Outcome::Kind::declined : Outcome::Kind::done);
        QCOMPARE(dialogs.asked, QStringList{"askHqPlayerHost"});
        QVERIFY(modalWhileOpen);
        QVERIFY(!now().modal);
        const auto requests = requestsTo("/api/config/hqplayer");
        if (sent.isEmpty()) {
            QVERIFY(requests.isEmpty());
        } else {
            QCOMPARE(requests.size(), 1);
            QCOMPARE(QJsonDocument::fromJson(requests[0].body).object(), QJsonObject({{"host", sent}}));
            QCOMPARE(feedbackText(), QString("HQPlayer wurde verbunden."));
        }
    }

    // While a question waits for its user, the state is modal: operations and Quit are refused. Its answer
    // ends that, and runs the action only while the actions still exist.
    void anOpenQuestionHoldsTheStateModal_data() {
        QTest::addColumn<bool>("actionsGone");
        QTest::newRow("answered") << false;
        QTest::newRow("answered after the actions have gone") << true;
    }
    void anOpenQuestionHoldsTheStateModal() {
        QFETCH(bool, actionsGone);
        dialogs.host = QStringLiteral("10.0.0.9");
        // The dialog doesn't answer until release(), so the action stays suspended at its question
        // and the state can be tried from outside in the meantime.
        dialogs.hold = true;
        QCoro::Task<Outcome> adding = actions->perform(Action::manual);
        QVERIFY(dialogs.holding());
        QVERIFY(now().modal);
        // The view disables its controls; the state refuses whatever reaches it all the same.
        QVERIFY(!enabled(Action::start));
        QCOMPARE(TestSupport::awaitTask(actions->perform(Action::start)),
                 Outcome::refused(Outcome::Refusal::modal));
        // The quit request is dropped, not postponed: the count is still 0 at the end of the test,
        // when the question has long been answered.
        state->requestQuit();
        QCOMPARE(quitRequests, 0);
        if (actionsGone)
            actions.reset();
        // In the second row the actions are destroyed while their task still waits for this
        // answer. The task must then finish without using them: it ends the modal state, returns
        // declined and sends nothing.
        dialogs.release();
        const Outcome outcome = TestSupport::awaitTask(std::move(adding));
        QVERIFY(!now().modal);
        QCOMPARE(outcome.kind, actionsGone ? Outcome::Kind::declined : Outcome::Kind::done);
        QCOMPARE(requestsTo("/api/config/hqplayer").size(), actionsGone ? 0 : 1);
        QCOMPARE(quitRequests, 0);
    }

    // An empty choice means automatic. Over a configuration without a pin that changes nothing.
    // Over a pin that is no longer active it has to clear the pin, and only the last row picks an
    // address.
    void addressChoice_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("pickFirst");
        QTest::addColumn<bool>("expectPin");
        QTest::newRow("automatic unchanged") << QByteArray("{}") << false << false;
        QTest::newRow("vanished pin is offered and cleared")
            << QByteArray(R"({"advertisedAddress":"203.0.113.9"})") << false << false;
        QTest::newRow("an active address is pinned") << QByteArray("{}") << true << true;
    }
    void addressChoice() {
        QFETCH(QByteArray, config);
        QFETCH(bool, pickFirst);
        QFETCH(bool, expectPin);
        const QStringList addresses = BridgeService::availableIPv4();
        // The pinning row needs a real address of the machine it runs on. Without one it is
        // skipped, and the two automatic rows still run.
        if (pickFirst && addresses.isEmpty())
            QSKIP("this machine has no active IPv4 address besides loopback");
        writeFile(home->layout().configurationFile(), config);
        launchctl->setState("stopped");
        dialogs.address = AddressChoice{pickFirst ? std::optional<QString>(addresses.first()) : std::nullopt};
        const QByteArray before = fileContent(home->layout().configurationFile());
        // Read before the action, because the dialog must be offered the pin as it was, even when
        // that address is gone from the list and the answer clears it.
        const std::optional<QString> pinnedBefore = BridgeService(home->layout()).pinnedIPv4();
        QCOMPARE(press(Action::address).kind, Outcome::Kind::done);
        QCOMPARE(dialogs.offeredAddresses, addresses);
        QCOMPARE(dialogs.offeredPin, pinnedBefore);
        const std::optional<QString> pinned = BridgeService(home->layout()).pinnedIPv4();
        if (expectPin)
            QCOMPARE(pinned, std::optional<QString>(addresses.first()));
        else
            QVERIFY(!pinned);
        // Automatic over an unpinned configuration is the one case that must not write: the file
        // stays the same byte for byte and no message claims that something was saved. The other
        // two rows both save and say so.
        if (config == "{}" && !pickFirst) {
            QCOMPARE(fileContent(home->layout().configurationFile()), before);
            QCOMPARE(feedbackText(), QString());
        } else {
            QCOMPARE(feedbackText(), QString("IPv4-Einstellung wurde gespeichert."));
        }
    }

    // The last column lists the dialogs in the order they must appear. Uninstalling with the data
    // removed asks twice, so it can be called off at either step, and each step has its own row.
    void cancelledDialogsRunNothing_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<std::optional<DataChoice>>("uninstallAnswer");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("trust CA") << int(Action::trustCA) << std::optional<DataChoice>()
                                  << QStringList{"confirmTrustCA"};
        QTest::newRow("repair") << int(Action::repair) << std::optional<DataChoice>()
                                << QStringList{"confirmRepair"};
        QTest::newRow("uninstall, first dialog")
            << int(Action::uninstall) << std::optional<DataChoice>() << QStringList{"confirmUninstall"};
        QTest::newRow("uninstall, delete confirmation")
            << int(Action::uninstall) << std::optional<DataChoice>(DataChoice::remove)
            << QStringList{"confirmUninstall", "confirmDeleteData"};
        QTest::newRow("address") << int(Action::address) << std::optional<DataChoice>()
                                 << QStringList{"chooseAddress"};
        QTest::newRow("CA folder chooser")
            << int(Action::provideCA) << std::optional<DataChoice>() << QStringList{"chooseExportFolder"};
    }
    void cancelledDialogsRunNothing() {
        QFETCH(int, action);
        QFETCH(std::optional<DataChoice>, uninstallAnswer);
        QFETCH(QStringList, asked);
        // Saving "Automatic" would clear this pin, which is no longer an active address.
        writeFile(home->layout().configurationFile(), R"({"advertisedAddress":"203.0.113.9"})");
        const QByteArray config = fileContent(home->layout().configurationFile());
        dialogs.uninstall = uninstallAnswer;
        const int changeBefore = now().change;
        const qsizetype changing = changingRequests().size();
        // From here on the list must stay empty, so a cancelled action may not even ask launchctl
        // for the agent's state, as a refresh might.
        launchctl->clearCalls();
        QCOMPARE(press(Action(action)), Outcome::declined());
        QCOMPARE(dialogs.asked, asked);
        QCOMPARE(now().change, changeBefore);
        QVERIFY(!now().busy && !now().modal);
        QCOMPARE(changingRequests().size(), changing);
        QCOMPARE(launchctl->calls(), QStringList());
        QCOMPARE(fileContent(home->layout().configurationFile()), config);
        QCOMPARE(feedbackText(), QString());
        QCOMPARE(quitRequests, 0);
    }

    // An existing certificate or checksum in the chosen folder is replaced only when the user says so.
    void exportAsksBeforeReplacing() {
        QTemporaryDir folder;
        // Only the certificate is put there, not the checksum file. One of the two names being
        // taken is enough for the question to come up.
        const QString certificate = folder.filePath("TolvaAudio-Lumaro-Bridge-CA.cer");
        writeFile(certificate, "old");
        dialogs.folder = folder.path();
        dialogs.replace = false;
        QCOMPARE(press(Action::provideCA), Outcome::declined());
        QCOMPARE(dialogs.asked, QStringList({"chooseExportFolder", "confirmReplaceExport"}));
        QCOMPARE(fileContent(certificate), QByteArray("old"));
        QCOMPARE(feedbackText(), QString());
        QVERIFY(!now().modal);
    }

    void missingUninstallScriptIsReported() {
        // Keeping the data needs no second confirmation, so the action goes straight on to the
        // script, which the bundle doesn't have. The failure must leave the manager running.
        dialogs.uninstall = DataChoice::keep;
        QCOMPARE(press(Action::uninstall), Outcome::failed("Datei fehlt / File missing: uninstall.sh"));
        QCOMPARE(feedbackText(), QString("Datei fehlt / File missing: uninstall.sh"));
        QCOMPARE(quitRequests, 0);
    }

    // After the script, the message names what happened to the data, and the manager quits.
    void finishedUninstallTellsAndQuits_data() {
        QTest::addColumn<bool>("keep");
        QTest::newRow("data kept") << true;
        QTest::newRow("data removed") << false;
    }
    void finishedUninstallTellsAndQuits() {
        QFETCH(bool, keep);
        const QString script = QDir(bundle.path()).filePath("Contents/Resources/uninstall.sh");
        // The script only reports success and removes nothing. The test is about what the manager
        // does once a script has ended well.
        writeFile(script, "exit 0\n");
        dialogs.uninstall = keep ? DataChoice::keep : DataChoice::remove;
        // Answers the second confirmation, which only the row that removes the data reaches.
        // Without it that row would end as declined.
        dialogs.deleteData = true;
        bool modalWhileTold = false;
        // The spinner stays: the manager quits as soon as the message is gone.
        dialogs.whileOpen = [&] {
            modalWhileTold = now().modal && !now().busy && state->presentation().spinning;
        };
        QCOMPARE(press(Action::uninstall), Outcome::done());
        QCOMPARE(quitRequests, 1);
        // missingUninstallScriptIsReported depends on the bundle having no script, so this one
        // isn't left lying there.
        QFile::remove(script);
        QCOMPARE(dialogs.asked.last(), QString("tellUninstalled"));
        QVERIFY(modalWhileTold);
        QCOMPARE(dialogs.told->message.german, uninstalledMessage(keep).message.german);
        QVERIFY(!now().busy && !now().modal);
    }

    void missingPdfNamesItself() {
        QCOMPARE(press(Action::eula).kind, Outcome::Kind::failed);
        QCOMPARE(feedbackText(), QString("Datei fehlt / File missing: EULA-DE.pdf"));
        QCOMPARE(now().feedback->colour, std::optional<ColourRole>(ColourRole::red));
        // The missing file is noticed before the opener is asked, so no request to open it is
        // recorded.
        QVERIFY(opened.isEmpty());
    }

    // A second press brings the existing monitor forward, which raises its count from 1 to 2. Once
    // its window is closed, the next press makes a new monitor and destroys the old one, so the
    // actions hold a single monitor even though the dialogs' list has grown to two.
    void monitorIsReusedUntilClosed() {
        press(Action::monitor);
        QCOMPARE(dialogs.monitors.size(), 1);
        QCOMPARE(dialogs.monitors[0]->broughtToFront, 1);
        QCOMPARE(dialogs.monitors[0]->language, QString("de"));
        press(Action::monitor);
        QCOMPARE(dialogs.monitors.size(), 1);
        QCOMPARE(dialogs.monitors[0]->broughtToFront, 2);
        dialogs.monitors[0]->open = false;
        press(Action::monitor);
        QCOMPARE(dialogs.monitors.size(), 2);
        QVERIFY(dialogs.monitors[0]->destroyed);
        QCOMPARE(dialogs.monitors[1]->broughtToFront, 1);
        QCOMPARE(actions->openMonitors(), 1);
    }

    // A Connection Monitor's graph is full when it opens: the refresh passes keep the counts the window's
    // own polls would bring, and the monitor is given that history.
    void monitorGetsTheConnectionsThePassesSaw() {
        const qsizetype before = state->connections()->size();
        // At least one point must exist before last() is called below, as a QList must not be
        // empty there.
        QVERIFY(before >= 1);
        const QList<ConnectionHistory::Point> seen = state->connections()->recent();
        QCOMPARE(seen.last().open, now().lastSnapshot->open);
        press(Action::monitor);
        // The same history object is expected, not an equal copy, so points added by later passes
        // reach the open monitor too.
        QCOMPARE(dialogs.monitorHistory, state->connections());
    }

    void playerLinksOpenOrReportRefusal() {
        press(Action::player);
        QCOMPARE(opened.last(), playerURL());
        openerAccepts = false;
        QCOMPARE(press(Action::localPlayer).kind, Outcome::Kind::failed);
        // The test's opener records the address before it refuses, so the failed attempt can be
        // checked as well.
        QCOMPARE(opened.last(), QUrl("http://127.0.0.1:43823/"));
        QCOMPARE(feedbackText(), QString("Öffnen fehlgeschlagen / Could not open: http://127.0.0.1:43823/"));
    }

    // What the installation says is read by the pass and after an operation, never by a presentation: two
    // looks at the same state show the same, whatever changed on disk meanwhile.
    void installationFactsAreReadByThePass() {
        QVERIFY(now().installation.installed);
        QVERIFY(now().installation.hasCertificate);
        // Kept as a copy, to be compared with a second presentation made after the file has gone
        // but before a pass has run.
        const Presentation before = state->presentation();
        QVERIFY(before.controls.enabled.value(Action::uninstall));
        QFile::remove(home->layout().agentTemplate());
        QCOMPARE(state->presentation().controls, before.controls);
        pass();
        QVERIFY(!now().installation.installed);
        QVERIFY(!state->presentation().controls.enabled.value(Action::uninstall));

        writeAgentTemplate(home->layout(), "/bin/true", {});
        pass();
        QVERIFY(!now().installation.autostart);
        // No pass() follows this operation. The new value in now() has to come from the reading
        // that the operation itself does at its end.
        QCOMPARE(flip(Action::autostart, true).kind, Outcome::Kind::done);
        QVERIFY(now().installation.autostart);
        QVERIFY(state->presentation().autostartOn);
    }

    void stopMarksTheServerUnreachable() {
        server->setReply("/api/stop", Reply{200, "{}", {}, 0, false});
        launchctl->set("bootout.next", "unloaded");
        // The fake agent ends when asked politely: the next probe after the request reports it stopped.
        launchctl->setState("running");
        server->setReply("/api/connection-inspector?manager=1", Reply{503, R"({"error":""})", {}, 0, false});
        QVERIFY(enabled(Action::stop));
        // The stop is left running because the agent may only end after the server has been asked.
        // The wait for the request turns the event loop so that the task can get that far, and
        // only then does launchctl report the agent as stopped.
        QCoro::Task<Outcome> stopping = actions->perform(Action::stop);
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/api/stop").size() == 1, 30000);
        launchctl->setState("stopped");
        QCOMPARE(TestSupport::awaitTask(std::move(stopping)), Outcome::done("Bridge Server wurde beendet."));
        QVERIFY(!now().reachable);
        QCOMPARE(feedbackText(), QString("Bridge Server wurde beendet."));
        QCOMPARE(state->presentation().bridgeStatus.text, QString("○ Beendet"));
    }

    // The CA's desktop steps go through the environment's desktop: revealing the exported files and
    // drawing the information page. Without a desktop (the command line) the export still stands and the
    // page is reported as not opened.
    void caActionsUseTheDesktop_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("window") << true;
        QTest::newRow("no desktop") << false;
    }
    void caActionsUseTheDesktop() {
        QFETCH(bool, desktop);
        QStringList revealed;
        QStringList drawn;
        // The desktop callbacks are put in before the state is built, because the environment is
        // handed over in its constructor.
        ManagerEnvironment environment = setUpBridge();
        if (desktop) {
            environment.desktop.reveal = [&revealed](const QStringList& files) {
                revealed = files;
                return true;
            };
            environment.desktop.informationPdf = [&drawn](const QString& body) {
                drawn << body;
                return QByteArray("%PDF drawn");
            };
        }
        // The actions refer to the state, so they go first and are made again for the new one. The
        // pass then fills the new state, which starts without the readings of the old one.
        actions.reset();
        state = std::make_unique<ManagerState>(environment);
        actions = std::make_unique<ManagerActions>(*state, dialogs);
        state->start();
        pass();

        QTemporaryDir folder;
        dialogs.folder = folder.path();
        press(Action::provideCA);
        QCOMPARE(feedbackText(),
                 QString("Öffentliches Root-Zertifikat und Prüfsumme wurden bereitgestellt."));
        const QStringList exported{folder.filePath("TolvaAudio-Lumaro-Bridge-CA.cer"),
                                   folder.filePath("TolvaAudio-Lumaro-Bridge-CA-SHA256.txt")};
        // The success message is the same in both rows. Only the revealing of the files depends on
        // the desktop, and it must name the certificate first and then the checksum.
        QCOMPARE(revealed, desktop ? exported : QStringList());

        const qsizetype openedBefore = opened.size();
        press(Action::showCA);
        if (!desktop) {
            QCOMPARE(
                feedbackText(),
                QString(
                    "Öffnen fehlgeschlagen / Could not open: TolvaAudio-Lumaro-Bridge-CA-Information.pdf"));
            QCOMPARE(opened.size(), openedBefore);
            return;
        }
        QCOMPARE(drawn.size(), 1);
        QVERIFY2(drawn.first().contains("SHA-256"), qPrintable(drawn.first()));
        QCOMPARE(opened.size(), openedBefore + 1);
        // The drawn bytes must arrive unchanged in a local file, which is what the opener
        // receives, as it takes an address and not the content.
        QCOMPARE(fileContent(opened.last().toLocalFile()), QByteArray("%PDF drawn"));
    }
};

// Runs with a QCoreApplication only, so the tests need no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestManagerActions)
#include "test_manager_actions.moc"
