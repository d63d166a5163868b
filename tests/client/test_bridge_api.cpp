/*
 * Runs a BridgeAPI client against an HTTPS server inside the same process and checks what the
 * client reports and what the server received. A test sets the reply for a path with setReply,
 * drives the client's coroutine to its end through outcomeOf, and then compares the Outcome with
 * the requests the server recorded. The server, its CA and one client are created in initTestCase
 * and shared, so replies, recorded requests and connection counts carry over from test to test.
 * For that reason a test sets its own reply first and measures counts against a value taken
 * beforehand. Settings that reach the whole process are put back before the first check that could
 * leave the test early.
 */
#include "BridgeAPI.h"
#include "DemandingTlsServer.h"
#include "Outcome.h"
#include "TaskScope.h"
#include "TestHttpsServer.h"
#include "TlsFixture.h"
#include "fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Reply = TestHttpsServer::Reply;
// Columns of a Qt Test table travel as meta types, so the enums used with addColumn and QFETCH are
// declared here.
Q_DECLARE_METATYPE(QSslSocket::PeerVerifyMode)
Q_DECLARE_METATYPE(QSsl::SslProtocol)
Q_DECLARE_METATYPE(DemandingTlsServer::Version)

namespace {

// Compared as a whole with the client's message, so a change to either language there has to be
// repeated here.
const QString timedOutText = QStringLiteral(
    "Zeitüberschreitung: Der Bridge Server hat nicht rechtzeitig geantwortet. / Timed out: the Bridge Server "
    "did not answer in time.");
// Also decides in challenges() which kind of error a row expects, so rows must use this constant
// and not a copy of the text.
const QString untrustedText =
    QStringLiteral("Das Zertifikat des Bridge Servers ist nicht vertrauenswürdig. / "
                   "The Bridge Server's certificate is not trusted.");

// QFAIL marks the running test as failed but returns only from this function; the test that
// installed the reporter goes on.
void failOnEscape(const QString& description) {
    QFAIL(qPrintable("escaped: " + description));
}

// The client is taken by value so that the coroutine keeps it alive: the caller passes a temporary
// that is gone once launch returns. The flag is set only if the request returns normally, since an
// exception leaves before that line. The bool must outlive the task.
QCoro::Task<void> fetchThenMark(BridgeAPI client, bool* after) {
    co_await client.advertisedAddress();
    *after = true;
}

} // namespace

// Members are destroyed in reverse order, so the shared client goes before the server it talks to,
// and the directory with the CA file goes last.
class TestBridgeAPI : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the CA file in DER form that each client here is given.
    QString caPath;
    // Answers on the test's own thread, so client and server make progress only while the event
    // loop runs.
    std::unique_ptr<TestHttpsServer> server;
    // Shared client with the default limits. It may still hold an open connection from an earlier
    // test; where a new handshake matters, freshClient() is used instead.
    std::unique_ptr<BridgeAPI> api;
    // A client identity that must never reach the server; clientCertificateRequests() puts it into
    // the default TLS configuration as bait.
    CertForge::Issued clientIdentity;
    // Kept beside the server because DemandingTlsServer presents the same certificate and key in
    // PEM form.
    QSslCertificate serverCertificate;
    QSslKey serverKey;

    // A separately built client brings no connection along, so its first request goes through a
    // handshake. Needs initTestCase to have set the path and started the server.
    BridgeAPI freshClient() const { return BridgeAPI(caPath, server->baseUrl()); }

private slots:
    // The order matters: the CA file is written before a client can need it, and the base URL is
    // read only once the server is listening.
    void initTestCase() {
        const CertForge::Issued ca = CertForge::makeCertificateAuthority(QStringLiteral("Bridge CA"));
        const CertForge::Issued leaf = bridgeServerCertificate(ca);
        // Issued by the same CA as the server's certificate but for client use, so it is a
        // credible one to offer when a server asks.
        CertForge::CertificateRequest client;
        client.commonName = QStringLiteral("Client");
        client.extendedUsage = CertForge::ExtendedUsage::clientAuth;
        clientIdentity = CertForge::issue(ca, client);
        caPath = dir.filePath("bridge-ca.cer");
        // DER bytes, not PEM: the client does not accept a CA file in PEM form.
        writeBytes(caPath, ca.certificateDer);
        serverCertificate = certificateOf(leaf);
        serverKey = keyOf(leaf);
        server = std::make_unique<TestHttpsServer>(serverCertificate, serverKey);
        // When this check fails, Qt Test skips the test functions, so none of them meets an api
        // that was never created.
        QVERIFY(server->listen());
        api = std::make_unique<BridgeAPI>(caPath, server->baseUrl());
    }

    // The expected text is "HTTP", the status, a dot and a detail. The detail is the string under
    // "error" if the body is such a JSON object, otherwise the body itself, and either is cut to
    // 300 bytes of UTF-8.
    void errorJudgement_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        // 6 + 1994 + 7 = 2007 bytes, so the cut keeps the opening tag and 294 of the x characters.
        const QByteArray html = "<html>" + QByteArray(1994, 'x') + "</html>";
        QTest::newRow("404 with ErrorResponse")
            << 404 << QByteArray(R"({"error":"Unknown HQPlayer"})") << "HTTP 404 · Unknown HQPlayer";
        QTest::newRow("500 long HTML cut to 300 bytes")
            << 500 << html << "HTTP 500 · " + QString(html.left(300));
        // "€" is three bytes; starting at byte 299 it is cut after its first byte.
        QTest::newRow("cut character ends in U+FFFD") << 500 << QByteArray(299, 'a') + "\xe2\x82\xac" + "tail"
                                                      << "HTTP 500 · " + QString(299, 'a') + QChar(0xFFFD);
        // An empty error string still counts as an ErrorResponse: the detail stays empty and does
        // not fall back to the raw JSON.
        QTest::newRow("503 with empty error text") << 503 << QByteArray(R"({"error":""})") << "HTTP 503 · ";
        const auto errorBody = [](const QByteArray& text) { return "{\"error\":\"" + text + "\"}"; };
        // The error text is 4 MiB long, so the closing quote and brace lie far behind the part
        // that is shown, and yet the text must be recognised as an ErrorResponse.
        QTest::newRow("long ErrorResponse text cut to 300 bytes")
            << 500 << errorBody(QByteArray(4 * 1024 * 1024, 'e')) << "HTTP 500 · " + QString(300, 'e');
        // The boundary itself: with 300 of 300 bytes nothing may be dropped or replaced.
        QTest::newRow("ErrorResponse of exactly 300 bytes kept whole")
            << 500 << errorBody(QByteArray(300, 'e')) << "HTTP 500 · " + QString(300, 'e');
        // A three-byte character from byte 299 and a four-byte one from byte 298: each is cut.
        QTest::newRow("ErrorResponse cut inside a character")
            << 500 << errorBody(QByteArray(299, 'e') + "\\u20ac tail")
            << "HTTP 500 · " + QString(299, 'e') + QChar(0xFFFD);
        // Two of the four bytes fit (298 + 2 = 300), and together they become one U+FFFD, not two.
        QTest::newRow("ErrorResponse cut inside a four-byte character")
            << 500 << errorBody(QByteArray(298, 'e') + "\xf0\x9f\x98\x80 tail")
            << "HTTP 500 · " + QString(298, 'e') + QChar(0xFFFD);
        // 297 + 3 = 300: the character ends exactly at the limit and must survive whole.
        QTest::newRow("ErrorResponse with a character ending at byte 300")
            << 500 << errorBody(QByteArray(297, 'e') + "\xe2\x82\xac tail")
            << "HTTP 500 · " + QString(297, 'e') + QChar(0x20AC);
        // Far past the error body's limit, read only to it; the cut may fall inside an escape.
        QTest::newRow("long ErrorResponse of escapes cut to 300 bytes")
            << 500 << errorBody(QByteArray("\\u00e9").repeated(1024 * 1024))
            << "HTTP 500 · " + QString(150, QChar(0xE9));
        // Here the body is no JSON, so the raw bytes count: 3 for the tag and 297 for the letters
        // make 300.
        QTest::newRow("long HTML past the error body's limit cut to 300 bytes")
            << 502 << "<p>" + QByteArray(8 * 1024 * 1024, 'h') << "HTTP 502 · <p>" + QString(297, 'h');
        // A number under "error" makes this no ErrorResponse, so the whole body is shown, braces
        // included.
        QTest::newRow("ErrorResponse with wrong type falls back to body")
            << 400 << QByteArray(R"({"error":5})") << R"(HTTP 400 · {"error":5})";
        // The prefix and its separator stay even when there is nothing to put behind them.
        QTest::newRow("empty error body") << 500 << QByteArray() << "HTTP 500 · ";
    }
    // Uses document() as the carrier: a status that is no success must end as requestFailed with
    // that status, before the body is judged as a document.
    void errorJudgement() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        server->setReply("/api/roon/log", Reply{status, body, {}, 0, false});
        const Outcome outcome = outcomeOf(api->document(BridgeAPI::Document::roonLog));
        QCOMPARE(outcome.kind, QString("ManagerError"));
        // managerError may be looked into only after the kind is confirmed; a failing QCOMPARE
        // above returns from the test first.
        QCOMPARE(outcome.managerError->which(), ManagerError::Case::requestFailed);
        QCOMPARE(outcome.managerError->status(), status);
        QCOMPARE(outcome.text, expected);
    }

    // Each kind of reply is read up to its own limit; one byte more fails with a clear text, whatever kind
    // the endpoint's own limit would allow.
    void repliesAreReadUpToTheLimitOfTheirKind_data() {
        // The endpoint column selects the call and thereby the limit that applies; the verdict is
        // "ok" or the complete error text.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("verdict");
        // Takes the size in both languages because the unit can differ, as in "1000 Byte" and
        // "1000 bytes". The rows expect 4096 and 8192 to be shown in KiB but 1000 in bytes.
        const auto larger = [](const QString& de, const QString& en) {
            return "PlatformError: Die Antwort des Bridge Servers ist größer als " + de +
                   " und wurde nicht verwendet. / The Bridge Server's reply is larger than " + en +
                   " and was not used.";
        };
        // The limit is inclusive: 4096 bytes pass and 4097 fail.
        QTest::newRow("status at its limit") << "status" << 4096 << "ok";
        QTest::newRow("status past its limit") << "status" << 4097 << larger("4 KiB", "4 KiB");
        // 6000 lies between the status limit of 4096 and the document limit of 8192, so it passes
        // only if the document limit is the one applied.
        QTest::newRow("document past the status limit") << "document" << 6000 << "ok";
        QTest::newRow("document past its limit") << "document" << 8193 << larger("8 KiB", "8 KiB");
        // 1001 is well below the other two limits, so the row fails as expected only under the
        // command limit.
        QTest::newRow("command reply past its limit")
            << "command" << 1001 << larger("1000 Byte", "1000 bytes");
        // Thousands of times the limit, yet small enough that this test's own server, which encrypts the
        // whole body on the thread the client also needs, cannot hold that thread past the client's
        // time-out on a loaded machine.
        QTest::newRow("huge status") << "status" << 8 * 1024 * 1024 << larger("4 KiB", "4 KiB");
    }
    // Shrinks the limits so that small bodies can cross them, then makes the one call that the
    // endpoint column names.
    void repliesAreReadUpToTheLimitOfTheirKind() {
        QFETCH(QString, endpoint);
        QFETCH(int, size);
        QFETCH(QString, verdict);
        // A JSON object padded with blanks to the size, so that what is read whole also decodes.
        const QByteArray body = "{}" + QByteArray(size - 2, ' ');
        // Three different values, so that a call measured by another kind's limit gives a
        // different verdict. The rows of the table are built on these numbers and have to change
        // with them.
        ReplyLimits limits;
        limits.statusBytes = 4096;
        limits.documentBytes = 8192;
        limits.commandBytes = 1000;
        // Limits are handed over at construction, so the shared client cannot be used here.
        const BridgeAPI client(caPath, server->baseUrl(), limits);
        Outcome outcome;
        if (endpoint == QLatin1String("status")) {
            server->setReply("/api/bridge-status", Reply{200, body, {}, 0, false});
            outcome = outcomeOf(client.advertisedAddress());
        } else if (endpoint == QLatin1String("document")) {
            server->setReply("/api/admin/raw-data", Reply{200, body, {}, 0, false});
            outcome = outcomeOf(client.document(BridgeAPI::Document::rawData));
        } else {
            // Every endpoint name other than "status" and "document" ends up here, so a misspelt
            // row would be tested as a command.
            server->setReply("/api/roon/settings", Reply{200, body, {}, 0, false});
            outcome = outcomeOf(client.setRoon(true));
        }
        // verdict() is "ok" on success and otherwise the kind, a colon and the text, so one
        // comparison covers both.
        QCOMPARE(outcome.verdict(), verdict);
    }

    // Cancelling the scope a request belongs to aborts the request, which would otherwise wait for its
    // time-out: the task ends, the code after the request never runs, and nothing is reported as escaped.
    void cancellingTheScopeAbortsTheRequest() {
        // The final true holds the answer back, which keeps the request under way until the scope
        // is cancelled.
        server->setReply("/api/bridge-status", Reply{200, "{}", {}, 0, true});
        // The list holds the requests of earlier tests too, so only the difference says something.
        const qsizetype before = server->requests().size();
        bool after = false;
        TaskScope scope;
        scope.launch(fetchThenMark(freshClient().withCancellation(scope.token()), &after));
        // The request must have reached the server before the cancel; otherwise the test would
        // exercise the case of a client stopped before sending, which comes further down.
        QTRY_COMPARE(server->requests().size(), before + 1);
        QCOMPARE(scope.running(), 1);
        // From here on an exception that leaves the task unhandled fails the test instead of going
        // to the reporter used before.
        const EscapeReporter previous = setEscapeReporter(failOnEscape);
        scope.cancelAll();
        // To tell an abort from a time-out, this bound of 2000 ms has to stay below the client's
        // own time-out.
        QTRY_COMPARE_WITH_TIMEOUT(scope.running(), 0, 2000);
        setEscapeReporter(previous);
        QVERIFY(!after);
        // A client whose stop came first sends nothing.
        const Outcome late = outcomeOf(freshClient().withCancellation(scope.token()).advertisedAddress());
        // The scope's token is already cancelled, so the call ends with the cancellation error,
        // reported as a PlatformError.
        QCOMPARE(late.verdict(), "PlatformError: " + cancelledError().description());
        // Runs the event loop for a moment, so that a request sent by mistake would have time to
        // arrive before the count is compared.
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), before + 1);
        // Keeps connections from the held reply out of the tests that follow.
        server->closeAllConnections();
    }

    // A redirect is reported as an error carrying its own status, 302, even though its target is
    // on the same server.
    void redirectIsNeverFollowed() {
        server->setReply(
            "/api/stop",
            Reply{302, {}, {{"Location", server->baseUrl().toUtf8() + "/api/elsewhere"}}, 0, false});
        // The target would answer with success, so a client that followed the redirect would show
        // up both in the outcome and as a second request.
        server->setReply("/api/elsewhere", Reply{200, "{}", {}, 0, false});
        const qsizetype before = server->requests().size();
        const Outcome outcome = outcomeOf(api->requestStop());
        QCOMPARE(outcome.kind, QString("ManagerError"));
        QCOMPARE(outcome.managerError->status(), 302);
        QCOMPARE(server->requests().size(), before + 1);
    }

    // A command only needs the success status, while a snapshot has to be decoded from the body,
    // and an empty body is no JSON.
    void emptySuccessBodyIsFineForPostButNotForSnapshot() {
        server->setReply("/api/hqplayers/discover", Reply{200, {}, {}, 0, false});
        QCOMPARE(outcomeOf(api->discoverHqPlayers()).verdict(), QString("ok"));
        // Replies are set for the path together with its query, so the manager view and the
        // monitor view can answer differently.
        server->setReply("/api/connection-inspector?manager=1", Reply{200, {}, {}, 0, false});
        QCOMPARE(outcomeOf(api->snapshot()).kind, QString("DecodingError"));
    }

    // Even a command without parameters carries a JSON object and its content type.
    void postWithoutBodySendsExactlyEmptyObject() {
        server->setReply("/api/stop", Reply{200, "{}", {}, 0, false});
        QCOMPARE(outcomeOf(api->requestStop()).verdict(), QString("ok"));
        // outcomeOf returns only when the call has ended, so the last recorded request is the one
        // just made.
        const TestHttpsServer::Request& request = server->requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/stop"));
        QCOMPARE(request.body, QByteArray("{}"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    }

    // setInspector's first argument must arrive as "enabled" and its second as "logEnabled"; the
    // two differ here so that a swap is noticed.
    void postWithBodySendsTheMapAsJson() {
        server->setReply("/api/connection-inspector/settings", Reply{200, "{}", {}, 0, false});
        const QJsonObject body{{"enabled", true}, {"logEnabled", false}};
        QCOMPARE(outcomeOf(api->setInspector(true, false)).verdict(), QString("ok"));
        const TestHttpsServer::Request& request = server->requests().last();
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        // Compared as objects, because the order of the keys in the bytes does not matter.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), body);
        // Qt's indented JSON contains line breaks and its compact form does not, so this pins the
        // compact form.
        QVERIFY(!request.body.contains('\n'));
    }

    // The counterpart of the POST tests: without a body there must be no content type either.
    void getCarriesNoBodyAndNoContentType() {
        server->setReply("/api/bridge-status", Reply{200, "{}", {}, 0, false});
        QCOMPARE(outcomeOf(api->advertisedAddress()).verdict(), QString("ok"));
        const TestHttpsServer::Request& request = server->requests().last();
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.headers.contains("content-type"));
    }

    // The first reply sets a cookie valid for every path. Both calls go through the same client,
    // so a stored cookie would be sent with the second one.
    void cookiesAreNeitherStoredNorSent() {
        server->setReply("/api/diagnostic-log",
                         Reply{200, R"({"text":"x"})", {{"Set-Cookie", "session=secret; Path=/"}}, 0, false});
        QCOMPARE(outcomeOf(api->document(BridgeAPI::Document::diagnosticLog)).verdict(), QString("ok"));
        QCOMPARE(outcomeOf(api->document(BridgeAPI::Document::diagnosticLog)).verdict(), QString("ok"));
        QVERIFY(!server->requests().last().headers.contains("cookie"));
    }

    // A client that honoured these variables would go to the proxy address and not reach the test
    // server.
    void proxyEnvironmentIsIgnored() {
        // Set before the client is built, so that reading them at construction would be noticed as
        // well.
        qputenv("https_proxy", "http://127.0.0.1:9");
        qputenv("http_proxy", "http://127.0.0.1:9");
        qputenv("all_proxy", "http://127.0.0.1:9");
        server->setReply("/api/bridge-status",
                         Reply{200, R"({"advertisedAddress":"192.168.1.20"})", {}, 0, false});
        std::optional<QString> address;
        const Outcome outcome = outcomeOf(freshClient().advertisedAddress(), &address);
        // Removed before the checks, since a failing QCOMPARE returns at once and would leave the
        // variables set for later tests.
        qunsetenv("https_proxy");
        qunsetenv("http_proxy");
        qunsetenv("all_proxy");
        QCOMPARE(outcome.verdict(), QString("ok"));
        QCOMPARE(address, std::optional<QString>("192.168.1.20"));
    }

    // A missing address and an explicit null mean the same: success with no value, not a decoding
    // error.
    void advertisedAddressAbsentOrNull_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("null") << QByteArray(R"({"advertisedAddress":null})");
    }
    void advertisedAddressAbsentOrNull() {
        QFETCH(QByteArray, body);
        server->setReply("/api/bridge-status", Reply{200, body, {}, 0, false});
        // Starts with a value, so that nullopt at the end proves the result was really written.
        std::optional<QString> address = QString("not read");
        QCOMPARE(outcomeOf(api->advertisedAddress(), &address).verdict(), QString("ok"));
        QCOMPARE(address, std::nullopt);
    }

    // A JSON object with a string under "text" is unpacked to that string; other bodies are passed
    // on as they are, apart from repaired UTF-8.
    void document_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TextResponse with two lines")
            << QByteArray("{\"text\":\"line one\\nline \\\"two\\\"\"}") << "line one\nline \"two\"";
        // Leading blanks and the final line break belong to the text and must not be trimmed.
        QTest::newRow("plain text unchanged") << QByteArray("  plain log\n") << "  plain log\n";
        // Valid JSON alone is not enough to be unpacked; without "text" the source is shown.
        QTest::newRow("JSON that is no TextResponse") << QByteArray(R"({"lines":[]})") << R"({"lines":[]})";
        // The literal is split because "b" is a hex digit and would otherwise be read as part of
        // the \xff escape. The invalid byte becomes one U+FFFD and its neighbours stay.
        QTest::newRow("invalid UTF-8 repaired") << QByteArray("a\xff"
                                                              "b")
                                                << QString("a\uFFFDb");
    }
    void document() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // The content type is text/plain even for the JSON row, so the body alone decides how it
        // is read.
        server->setReply("/api/admin/raw-data", Reply{200, body, {{"Content-Type", "text/plain"}}, 0, false});
        QString text;
        QCOMPARE(outcomeOf(api->document(BridgeAPI::Document::rawData), &text).verdict(), QString("ok"));
        QCOMPARE(text, expected);
    }

    // A success status does not suffice: the reply must name the requested language and carry a
    // revision of at least 1. A reply that decodes but does not confirm this gives ManagerError.
    void setLanguage_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expectedKind");
        QTest::newRow("confirmed") << QByteArray(R"({"localePreference":{"locale":"de","revision":1}})")
                                   << "ok";
        QTest::newRow("revision 0") << QByteArray(R"({"localePreference":{"locale":"de","revision":0}})")
                                    << "ManagerError";
        // The revision of 3 would be fine, so the language alone causes the refusal.
        QTest::newRow("other language")
            << QByteArray(R"({"localePreference":{"locale":"en","revision":3}})") << "ManagerError";
        // Absent and null languages still decode; they fail at the confirmation, not in the
        // decoder.
        QTest::newRow("no language") << QByteArray(R"({"localePreference":{"revision":3}})")
                                     << "ManagerError";
        QTest::newRow("null language")
            << QByteArray(R"({"localePreference":{"locale":null,"revision":3}})") << "ManagerError";
        // Without the localePreference object around it the reply has the wrong shape, hence the
        // different kind.
        QTest::newRow("not a LocaleResponse") << QByteArray(R"({"locale":"de"})") << "DecodingError";
    }
    void setLanguage() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expectedKind);
        server->setReply("/api/ui-language", Reply{200, reply, {}, 0, false});
        const Outcome outcome = outcomeOf(api->setLanguage(QStringLiteral("de")));
        QCOMPARE(outcome.kind, expectedKind);
        // The other rows carry no ManagerError, so its case may be read only here.
        if (expectedKind == "ManagerError")
            QCOMPARE(outcome.managerError->which(), ManagerError::Case::invalidResponse);
        // Checked for each row: what is sent does not depend on how the server answers.
        QCOMPARE(QJsonDocument::fromJson(server->requests().last().body).object(),
                 QJsonObject({{"locale", "de"}}));
    }

    // The two views share one document shape, but snapshot() insists on the "manager" part and
    // monitor() does not.
    void snapshotAppliesTheManagerViewAcceptance() {
        server->setReply("/api/connection-inspector?manager=1",
                         Reply{200, managerViewDocument, {}, 0, false});
        InspectorSnapshot snapshot;
        QCOMPARE(outcomeOf(api->snapshot(), &snapshot).verdict(), QString("ok"));
        QCOMPARE(snapshot.manager->version, QString("1.0.0"));

        // Derives the monitor view from the full document by removing one key, so that nothing
        // else can explain the refusal.
        QJsonObject withoutManager = QJsonDocument::fromJson(managerViewDocument).object();
        withoutManager.remove("manager");
        const QByteArray monitorView = QJsonDocument(withoutManager).toJson();
        server->setReply("/api/connection-inspector?manager=1", Reply{200, monitorView, {}, 0, false});
        const Outcome rejected = outcomeOf(api->snapshot());
        // The document decodes, so this is a refusal of its content and not a DecodingError.
        QCOMPARE(rejected.kind, QString("ManagerError"));
        QCOMPARE(rejected.text, QString("Ungültige Bridge-Antwort / Invalid Bridge response"));

        // The same document is a valid monitor view.
        server->setReply("/api/connection-inspector?monitor=1", Reply{200, monitorView, {}, 0, false});
        QCOMPARE(outcomeOf(api->monitor()).verdict(), QString("ok"));
    }

    // A copy is a further handle on the same connection, so passing a client by value costs no new
    // handshake.
    void copiesShareOneConnection() {
        server->setReply("/api/bridge-status", Reply{200, "{}", {}, 0, false});
        const BridgeAPI first(caPath, server->baseUrl());
        const BridgeAPI copy = first;
        QCOMPARE(outcomeOf(first.advertisedAddress()).verdict(), QString("ok"));
        // Taken after the first request, when the shared connection is already open; the copy must
        // not raise it.
        const int connections = server->connectionsAccepted();
        QCOMPARE(outcomeOf(copy.advertisedAddress()).verdict(), QString("ok"));
        QCOMPARE(server->connectionsAccepted(), connections);
        // Connections are numbered from 1 in the order they are accepted: if the server has
        // accepted n so far, the latest carries the number n, and the copy's request came in on
        // it.
        QCOMPARE(server->requests().last().connection, connections);
    }

    // The last field of the reply keeps the server silent, so this test lasts as long as the
    // client's time-out.
    void silentServerTimesOut() {
        server->setReply("/api/connection-inspector?monitor=1", Reply{200, "{}", {}, 0, true});
        const Outcome outcome = outcomeOf(api->monitor());
        QCOMPARE(outcome.kind, QString("PlatformError"));
        QCOMPARE(outcome.text, timedOutText);
    }

    // The time-out counts from the last progress, as a transfer time-out does: a slow but steady
    // answer is not cut off.
    void answerWithinTheTimeOutIsNotCutOff() {
        // The 2000 is the delay of the answer. It has to stay below the client's time-out, or this
        // turns into the silent case above.
        server->setReply("/api/stop", Reply{200, "{}", {}, 2000, false});
        QCOMPARE(outcomeOf(api->requestStop()).verdict(), QString("ok"));
    }

    // A challenge for a password is refused like an untrusted server and never answered; a 401 or 407
    // without a challenge is an ordinary error reply.
    void challenges_data() {
        // An empty header column means that the reply carries no challenge.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401 Basic") << 401 << QByteArray("WWW-Authenticate")
                                   << QByteArray("Basic realm=\"bridge\"") << untrustedText;
        QTest::newRow("401 Digest") << 401 << QByteArray("WWW-Authenticate")
                                    << QByteArray("Digest realm=\"bridge\", nonce=\"abc\", qop=\"auth\"")
                                    << untrustedText;
        QTest::newRow("401 NTLM") << 401 << QByteArray("WWW-Authenticate") << QByteArray("NTLM")
                                  << untrustedText;
        QTest::newRow("401 Negotiate")
            << 401 << QByteArray("WWW-Authenticate") << QByteArray("Negotiate") << untrustedText;
        // No proxy is involved: the server itself sends the 407, and the client must refuse it
        // just like a 401.
        QTest::newRow("407 Basic") << 407 << QByteArray("Proxy-Authenticate")
                                   << QByteArray("Basic realm=\"proxy\"") << untrustedText;
        QTest::newRow("407 NTLM") << 407 << QByteArray("Proxy-Authenticate") << QByteArray("NTLM")
                                  << untrustedText;
        // Without a challenge the usual error text applies, with "login" taken from the JSON body.
        QTest::newRow("401 without a challenge") << 401 << QByteArray() << QByteArray() << "HTTP 401 · login";
        QTest::newRow("407 without a challenge") << 407 << QByteArray() << QByteArray() << "HTTP 407 · login";
    }
    // The body is the same in each row, so only the status and the challenge header can change the
    // outcome.
    void challenges() {
        QFETCH(int, status);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, challenge);
        QFETCH(QString, expected);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!header.isEmpty())
            headers.append({header, challenge});
        server->setReply("/api/diagnostic-log", Reply{status, R"({"error":"login"})", headers, 0, false});
        const qsizetype before = server->requests().size();
        const Outcome outcome = outcomeOf(freshClient().document(BridgeAPI::Document::diagnosticLog));
        // An answer would be sent on the same reply, so it has happened by now.
        QCOMPARE(server->requests().size(), before + 1);
        // Holds for the rows without a challenge as well: no credentials of either sort are sent.
        QVERIFY(!server->requests().last().headers.contains("authorization"));
        QVERIFY(!server->requests().last().headers.contains("proxy-authorization"));
        QCOMPARE(outcome.text, expected);
        // The expected text also fixes the kind: a refused challenge is a PlatformError, an
        // ordinary error reply a ManagerError.
        QCOMPARE(outcome.kind, QString(expected == untrustedText ? "PlatformError" : "ManagerError"));
    }

    // Asked for a client certificate, the client never offers one; a server that insists gets no answer.
    void clientCertificateRequests_data() {
        // QueryPeer asks for a certificate but goes on without one, while VerifyPeer requires it.
        // Both TLS versions are covered because they report a missing certificate at different
        // points.
        QTest::addColumn<QSslSocket::PeerVerifyMode>("mode");
        QTest::addColumn<QSsl::SslProtocol>("protocol");
        QTest::newRow("server asks, TLS 1.2") << QSslSocket::QueryPeer << QSsl::TlsV1_2;
        QTest::newRow("server asks, TLS 1.3") << QSslSocket::QueryPeer << QSsl::TlsV1_3;
        QTest::newRow("server insists, TLS 1.2") << QSslSocket::VerifyPeer << QSsl::TlsV1_2;
        QTest::newRow("server insists, TLS 1.3") << QSslSocket::VerifyPeer << QSsl::TlsV1_3;
    }
    // Sets server and process up for one handshake, makes one call, and restores everything before
    // checking.
    void clientCertificateRequests() {
        QFETCH(QSslSocket::PeerVerifyMode, mode);
        QFETCH(QSsl::SslProtocol, protocol);
        server->setReply("/api/bridge-status", Reply{200, "{}", {}, 0, false});
        server->setClientCertificateMode(mode);
        server->setProtocol(protocol);
        // Even an application default that carries a certificate must not be offered.
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration withCertificate = previous;
        withCertificate.setLocalCertificate(certificateOf(clientIdentity));
        withCertificate.setPrivateKey(keyOf(clientIdentity));
        // This default applies to the whole process, so it must be put back before anything can
        // end the test.
        QSslConfiguration::setDefaultConfiguration(withCertificate);
        const int accepted = server->connectionsAccepted();
        const qsizetype requestsBefore = server->requests().size();
        // Needs a fresh client: on a kept connection there would be no handshake and the server
        // would never ask.
        const Outcome outcome = outcomeOf(freshClient().advertisedAddress());
        QSslConfiguration::setDefaultConfiguration(previous);
        server->setClientCertificateMode(QSslSocket::VerifyNone);
        server->setProtocol(QSsl::SecureProtocols);
        // The kind is enough here; the exact text is covered by the test with DemandingTlsServer.
        if (mode == QSslSocket::VerifyPeer) {
            QCOMPARE(outcome.kind, QString("PlatformError"));
            QCOMPARE(server->requests().size(), requestsBefore);
        } else {
            QCOMPARE(outcome.verdict(), QString("ok"));
            // Exactly one new connection: the client neither reused an old one nor tried a second
            // time.
            QCOMPARE(server->connectionsAccepted(), accepted + 1);
        }
        // The counter runs over the whole life of the server, so it has to be zero in both modes.
        QCOMPARE(server->clientCertificatesSeen(), 0);
    }

    // A server that insists on a client certificate is not trusted, whether it says so in the handshake
    // (TLS 1.2) or in the alert that follows it (TLS 1.3); no request gets through either way.
    void serverDemandingAClientCertificateIsNotTrusted_data() {
        QTest::addColumn<DemandingTlsServer::Version>("version");
        QTest::newRow("TLS 1.2") << DemandingTlsServer::Version::tls12;
        QTest::newRow("TLS 1.3") << DemandingTlsServer::Version::tls13;
    }
    // The server presents the certificate that the client accepts elsewhere, so the refusal can
    // only come from the demand for a client certificate.
    void serverDemandingAClientCertificateIsNotTrusted() {
        QFETCH(DemandingTlsServer::Version, version);
        const DemandingTlsServer demanding(serverCertificate.toPem(), serverKey.toPem(), version);
        // Port 0 would mean that the server is not listening, and the call would then fail for
        // another reason.
        QVERIFY(demanding.port() != 0);
        const BridgeAPI client(caPath, QStringLiteral("https://127.0.0.1:%1").arg(demanding.port()));
        const Outcome outcome = outcomeOf(client.advertisedAddress());
        QCOMPARE(outcome.verdict(), QString("PlatformError: ") + untrustedText);
        // In TLS 1.3 the client completes its side of the handshake before the server can object,
        // so a request could already be on its way; the count shows that none was sent.
        QCOMPARE(demanding.bytesReceived(), 0);
    }

    // Listening on port 0 lets the system choose a free port; once the probe is closed, nobody
    // answers there.
    void noListenerIsThePlatformsError() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // The port has to be read before close(), because a QTcpServer that is not listening
        // reports 0.
        const QString base = QStringLiteral("https://127.0.0.1:") + QString::number(probe.serverPort());
        probe.close();
        const Outcome outcome = outcomeOf(BridgeAPI(caPath, base).snapshot());
        QCOMPARE(outcome.kind, QString("PlatformError"));
        // The text comes from the platform and its wording may vary, so only the telling word is
        // looked for.
        QVERIFY2(outcome.text.contains("refused", Qt::CaseInsensitive), qPrintable(outcome.text));
    }
};

// Runs under a QCoreApplication, whose event loop serves both client and server. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBridgeAPI)
#include "test_bridge_api.moc"
