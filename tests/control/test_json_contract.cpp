// Every --json output of kelvanectl held against docs/kelvanectl-json.md, the page its man page is made
// from: each field present with its documented type, none left undocumented. Run in this process against a
// local HTTPS server and a fake launchctl, as test_control does.
#include "../managerapp/ManagerFixture.h"
#include "ControlProgram.h"
#include "JsonContract.h"

#include <QJsonArray>

namespace {

// The status starts at -1, so a run that never set it matches neither 0 nor 1, the exit codes the
// tests compare against.
struct Printed {
    int status = -1;
    QString out;
    QString err;
};

// Reads the page afresh on each call and matches the command text exactly. An unreadable page and
// a missing section both give an empty ContractSection, which kept() turns into a test failure
// through its empty fields.
ContractSection section(const QString& command) {
    QFile page(QStringLiteral(TOLVA_KELVANECTL_JSON_DOC));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    for (const ContractSection& candidate : readJsonContract(QString::fromUtf8(page.readAll())))
        if (candidate.command == command)
            return candidate;
    return {};
}

} // namespace

// QObject has to stay the first base, as moc requires. The server, home and settings used below
// come from the privately inherited fixture.
class TestJsonContract : public QObject, ManagerFixture {
    Q_OBJECT

    ManagerEnvironment controlEnvironment() const {
        ManagerEnvironment environment = commandLineEnvironment();
        // As kelvanectl's launcher has it: a read-only command keeps no language the server holds.
        environment.storesAdoptedLanguage = false;
        return environment;
    }

    // Runs one command to its end before returning. The output callbacks hold references to the
    // local result, so the program must not outlive this call.
    Printed control(const QStringList& arguments) {
        Printed printed;
        ControlProgram program(controlEnvironment(),
                               {[&](const QString& text) { printed.out += text; },
                                [&](const QString& text) { printed.err += text; }, false});
        printed.status = TestSupport::awaitTask(program.run(arguments));
        return printed;
    }

    // The output parses as one object and keeps the command's section of the page.
    QJsonObject kept(const QString& command, const QString& output) {
        const ContractSection documented = section(command);
        // The check macros leave with a bare return, which a function returning a QJsonObject
        // can't contain, so each sits in a lambda. A failure is recorded but ends only the lambda;
        // the remaining steps still run.
        [&] { QVERIFY2(!documented.fields.isEmpty(), qPrintable("no section “" + command + "”")); }();
        QJsonParseError error;
        // Anything but white space after the first value is a parse error, so two objects in one
        // output fail here.
        const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
        [&] { QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(output)); }();
        const QStringList violations = contractViolations(documented, document.object());
        [&] { QVERIFY2(violations.isEmpty(), qPrintable(violations.join('\n') + "\n" + output)); }();
        // A missing or non-numeric version reads as 0 and fails too, as does an array at the top
        // level, whose object() is empty.
        [&] { QCOMPARE(document.object()["schemaVersion"].toInt(), 1); }();
        return document.object();
    }

private slots:
    void initTestCase() { setUpHome("audio.tolva.lumaro-bridge.manager.json-contract-test"); }
    // Runs before each data row as well, so a row that drops the server doesn't leave the next one
    // without it.
    void init() { setUpManager(); }
    void cleanup() { tearDownManager(); }

    void commands_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("status") << QStringList{"status", "--json"} << "status --json" << true;
        QTest::newRow("status, no server") << QStringList{"status", "--json"} << "status --json" << false;
        QTest::newRow("hqplayer list")
            << QStringList{"hqplayer", "list", "--json"} << "hqplayer list --json" << true;
        QTest::newRow("address show")
            << QStringList{"address", "show", "--json"} << "address show --json" << true;
        QTest::newRow("address show, no server")
            << QStringList{"address", "show", "--json"} << "address show --json" << false;
        QTest::newRow("monitor") << QStringList{"monitor", "--json"} << "monitor --json" << true;
        QTest::newRow("monitor, no server") << QStringList{"monitor", "--json"} << "monitor --json" << false;
    }
    // The fetched section hides the function of that name here; kept() still calls the function
    // with this text to find the documented fields.
    void commands() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, section);
        QFETCH(bool, reachable);
        server->setReply("/api/connection-inspector?monitor=1",
                         Reply{200, managerViewDocument, {}, 0, false});
        writeFile(home->layout().configurationFile(), R"({"advertisedAddress": "192.0.2.1"})");
        // Has to follow setReply, since the server pointer is null from here on.
        if (!reachable)
            server.reset();
        const Printed printed = control(arguments);
        // Without a server only monitor exits with 1; status and address show still give 0. The
        // output must keep the contract either way.
        QCOMPARE(printed.status, reachable ? 0 : (section == "monitor --json" ? 1 : 0));
        kept(section, printed.out);
    }

    // Counts past 2^53 stay exact, times come in UTC, an absent endpoint is null, errors have a kind.
    void valuesAsDocumented() {
        QByteArray document = managerView("de", 1, [](QJsonObject& m) {
            // toObject() returns a copy, so the changed runtime is written back below.
            QJsonObject runtime = m["runtime"].toObject();
            runtime["observedUtc"] = "2026-12-30T11:00:00.5+01:00";
            m["runtime"] = runtime;
        });
        // This is 2^53 + 1, which a double can't hold: it would come out as 9007199254740992. The
        // number is put into the text so that building the document can't round it.
        document.replace("\"totalOpened\":12", "\"totalOpened\":9007199254740993");
        document.replace("\"capturedUtc\":\"2026-12-30T10:00:00.123Z\"", "\"capturedUtc\":\"not a time\"");
        server->setReply("/api/connection-inspector?manager=1", Reply{200, document, {}, 0, false});
        server->setReply("/api/connection-inspector?monitor=1", Reply{200, document, {}, 0, false});
        const Printed status = control({"status", "--json"});
        // Searched in the raw output, because reading the parsed value as a double would hide a
        // rounding.
        QVERIFY2(status.out.contains("\"totalOpened\": 9007199254740993"), qPrintable(status.out));
        const QJsonObject printed = kept("status --json", status.out);
        QCOMPARE(printed["manager"]["runtime"]["observedUtc"].toString(),
                 QString("2026-12-30T10:00:00.500Z"));
        // A missing key is undefined, not null, so this also proves that the field was printed.
        QVERIFY(printed["inspector"]["capturedUtc"].isNull());
        QVERIFY(printed["bridge"]["refreshError"].isNull());
        QCOMPARE(printed["bridge"]["installed"].toBool(), true);
        QCOMPARE(printed["actions"]["stop"].toBool(), true);
        const Printed monitor = control({"monitor", "--json"});
        QVERIFY2(monitor.out.contains("\"totalOpened\": 9007199254740993"), qPrintable(monitor.out));

        server->setReply("/api/connection-inspector?monitor=1",
                         Reply{500, R"({"error": "kaputt"})", {}, 0, false});
        const Printed failed = control({"monitor", "--json", "--language", "en"});
        QCOMPARE(failed.status, 1);
        const QJsonObject error = kept("monitor --json", failed.out)["error"].toObject();
        QCOMPARE(error["kind"].toString(), QString("http"));
        // The text joins the HTTP status with the error string from the reply's body.
        QCOMPARE(error["text"].toString(), QString("HTTP 500 · kaputt"));
    }

    // One object per line, a new one only when something changed; an interrupt ends it with 0.
    void watchWritesALinePerChange() {
        server->setReply("/api/connection-inspector?monitor=1",
                         Reply{200, managerViewDocument, {}, 0, false});
        QString out;
        ControlProgram program(controlEnvironment(),
                               {[&](const QString& text) { out += text; }, [](const QString&) {}, true},
                               std::chrono::milliseconds(20));
        // The task starts at once and keeps using the program and the output string, so both are
        // declared before it.
        QCoro::Task<int> running = program.run({"monitor", "--watch", "--json"});
        const auto polls = [&] { return requestsTo("/api/connection-inspector?monitor=1").size(); };
        // Four requests got the same reply, yet the next check allows one line: polls without a
        // change print nothing.
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 4, 30000);
        QCOMPARE(out.count('\n'), 1);
        server->setReply("/api/connection-inspector?monitor=1",
                         Reply{503, R"({"error": "busy"})", {}, 0, false});
        QTRY_COMPARE_WITH_TIMEOUT(out.count('\n'), 2, 30000);
        // The watch goes on through failed polls, so it must be interrupted before it is awaited.
        // It then ends with 0, although a single monitor run with a failed request gives 1.
        program.interrupt();
        QCOMPARE(TestSupport::awaitTask(std::move(running)), 0);
        QVERIFY2(!out.contains("\x1b"), qPrintable(out));
        // Drops the empty piece after the final newline. Each line must then parse alone, so an
        // object can't be spread over several.
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        const QJsonObject first = kept("monitor --json", lines[0]);
        const QJsonObject second = kept("monitor --json", lines[1]);
        QVERIFY(first["error"].isNull());
        QCOMPARE(second["error"]["kind"].toString(), QString("http"));
        // The last report read stays beside the error.
        QCOMPARE(second["report"], first["report"]);
    }

    // A read-only command leaves the manager's settings as they were, whatever language the server holds.
    void statusWritesNoSetting() {
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerView("en", 5), {}, 0, false});
        // Starts with no stored language, so one found afterwards can only come from the command.
        settings.clear();
        const Printed printed = control({"status"});
        QCOMPARE(printed.status, 0);
        QVERIFY(!settings.hasLanguage());
        // A second object on the same file checks what was stored, not just what the first holds
        // in memory.
        QVERIFY(!ManagerSettings(settings.fileName()).hasLanguage());
    }
};

QTEST_MAIN(TestJsonContract)
#include "test_json_contract.moc"
