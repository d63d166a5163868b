#include "StandInProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCipher>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// Key/type check of the documents as the manager's decoder expects them: every required key present with the
// right JSON type, optional keys absent, null or of the right type.
enum class Kind { text, boolean, integer, object, array };
// One key of a document. A nested object or a list is described by pointing record at another
// Record; while the pointer is null, only the JSON type is checked and not what is inside. The
// pointer owns nothing. Writing it as struct Record also declares that type, which is needed
// because the two types refer to each other.
struct Field {
    const char* key;
    Kind kind;
    bool required;
    const struct Record* record = nullptr; // element record of an array, or the record of an object
};
// The keys expected in one JSON object. Keys beyond these are not reported by check, so a new key
// in the server's documents passes unnoticed until it is listed here.
struct Record {
    QList<Field> fields;
};

// The locale is optional because it is null until a language has been chosen, while the revision
// is already there as 0. The records that follow are ordered from the inside out, since one must
// be declared before another can take its address: logs before config, config before manager,
// manager before snapshot.
const Record localePreference{{{"locale", Kind::text, false}, {"revision", Kind::integer, true}}};
const Record power{{{"enabled", Kind::boolean, true},
                    {"state", Kind::text, true},
                    {"observationRunning", Kind::boolean, true}}};
// Three keys may be absent or null here: healthConnected, connectionState and observedUtc. An
// empty string still counts as text, so a required key such as pushError may be "" but not null.
const Record runtime{{{"host", Kind::text, true},
                      {"port", Kind::integer, true},
                      {"endpoint", Kind::text, true},
                      {"name", Kind::text, true},
                      {"healthConnected", Kind::boolean, false},
                      {"connectionState", Kind::text, false},
                      {"searchActive", Kind::boolean, true},
                      {"selectionRequired", Kind::boolean, true},
                      {"available", Kind::boolean, true},
                      {"observationHost", Kind::text, true},
                      {"observedUtc", Kind::text, false},
                      {"pushConnected", Kind::boolean, true},
                      {"pushError", Kind::text, true}}};
const Record logs{
    {{"diagnostic", Kind::boolean, true}, {"ranking", Kind::boolean, true}, {"roon", Kind::boolean, true}}};
// Holds what was asked for, while the effective state is in the roon object; switching the
// integration on has to show in both.
const Record config{{{"roonDesiredEnabled", Kind::boolean, true}, {"logs", Kind::object, true, &logs}}};
const Record roon{{{"effectiveEnabled", Kind::boolean, true},
                   {"phase", Kind::text, true},
                   {"connected", Kind::boolean, true},
                   {"authorized", Kind::boolean, true},
                   {"coreName", Kind::text, true},
                   {"host", Kind::text, true},
                   {"port", Kind::integer, true},
                   {"activeZone", Kind::text, true},
                   {"error", Kind::text, true}}};
// Element record of the hqplayers list. It is applied once per entry, so an empty list passes
// without any of these keys being looked at.
const Record choice{{{"id", Kind::text, true},
                     {"name", Kind::text, true},
                     {"address", Kind::text, true},
                     {"port", Kind::integer, true},
                     {"local", Kind::boolean, true},
                     {"reachable", Kind::boolean, true},
                     {"active", Kind::boolean, true}}};
// Only localePreference may be left out. If it is there, its revision is still required, because
// required counts within the object that holds the key.
const Record manager{{{"serverInstanceId", Kind::text, true},
                      {"version", Kind::text, true},
                      {"power", Kind::object, true, &power},
                      {"runtime", Kind::object, true, &runtime},
                      {"config", Kind::object, true, &config},
                      {"roon", Kind::object, true, &roon},
                      {"hqplayers", Kind::array, true, &choice},
                      {"localePreference", Kind::object, false, &localePreference}}};
const Record limit{{{"scope", Kind::text, true},
                    {"enabled", Kind::boolean, true},
                    {"attempts60s", Kind::integer, true},
                    {"effectiveLimit", Kind::integer, true}}};
const Record group{{{"target", Kind::text, true},
                    {"open", Kind::integer, true},
                    {"oldestSeconds", Kind::integer, true},
                    {"rxBytes", Kind::integer, true},
                    {"txBytes", Kind::integer, true}}};
const Record entry{{{"id", Kind::integer, true},
                    {"target", Kind::text, true},
                    {"owner", Kind::text, true},
                    {"reason", Kind::text, true},
                    {"remote", Kind::text, true},
                    {"local", Kind::text, true},
                    {"ageSeconds", Kind::integer, true},
                    {"rxBytes", Kind::integer, true},
                    {"txBytes", Kind::integer, true}}};
// retryUtc is optional, so a null passes this table; documentsCarryEveryKeyWithItsType therefore
// checks its format separately on a target that failed to connect.
const Record target{{{"host", Kind::text, true},
                     {"status", Kind::text, true},
                     {"retryUtc", Kind::text, false},
                     {"open", Kind::integer, true},
                     {"attempts", Kind::integer, true},
                     {"attempts60s", Kind::integer, true},
                     {"connected", Kind::integer, true},
                     {"connected60s", Kind::integer, true},
                     {"closed", Kind::integer, true},
                     {"closed60s", Kind::integer, true},
                     {"connectFailures", Kind::integer, true},
                     {"connectFailures60s", Kind::integer, true},
                     {"connectTimeouts", Kind::integer, true},
                     {"connectTimeouts60s", Kind::integer, true},
                     {"commandTimeouts", Kind::integer, true},
                     {"commandTimeouts60s", Kind::integer, true},
                     {"deferred", Kind::integer, true},
                     {"deferred60s", Kind::integer, true}}};
// The root record, used for both views of the inspector. manager is optional because the monitor
// view leaves it out, so the table alone cannot tell the two views apart and the tests check for
// that key themselves.
const Record snapshot{{{"enabled", Kind::boolean, true},
                       {"logEnabled", Kind::boolean, true},
                       {"status", Kind::text, true},
                       {"open", Kind::integer, true},
                       {"newOpen60s", Kind::integer, true},
                       {"peakOpen", Kind::integer, true},
                       {"totalOpened", Kind::integer, true},
                       {"capturedUtc", Kind::text, false},
                       {"selectedHqPlayerHost", Kind::text, true},
                       {"limit", Kind::object, false, &limit},
                       {"groups", Kind::array, true, &group},
                       {"connections", Kind::array, true, &entry},
                       {"hqPlayerTargets", Kind::array, true, &target},
                       {"manager", Kind::object, false, &manager}}};

// Null and undefined values give false for each kind, so check has to sort them out before it
// calls this.
bool hasKind(const QJsonValue& value, Kind kind) {
    switch (kind) {
    case Kind::text:
        return value.isString();
    case Kind::boolean:
        return value.isBool();
    case Kind::integer:
        // JSON has a single number type, so an integer is recognised by a round trip. For 3,
        // toInteger gives 3 and the comparison holds; for 2.5 it gives its default of 0, and 2.5
        // == 0 fails.
        return value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
    case Kind::object:
        return value.isObject();
    case Kind::array:
        return value.isArray();
    }
    // Reached only with a value outside the enumeration; it gives the function a result on that
    // path too.
    return false;
}

// Appends to problems and carries on, so one run shows all departures instead of the first. The
// path grows with each level: a text port in the second player is reported as
// "snapshot.manager.hqplayers[1].port has the wrong type". The recursion ends because no record
// leads back to itself.
void check(const QJsonObject& object, const Record& record, const QString& path, QStringList& problems) {
    for (const Field& field : record.fields) {
        const QString key = QString::fromLatin1(field.key);
        const QJsonValue value = object.value(key);
        const QString where = path + QLatin1Char('.') + key;
        // An absent key and a key holding null are treated alike: a problem if the key is
        // required, accepted if it is optional. Either way there is no value for the steps below
        // to work on.
        if (value.isUndefined() || value.isNull()) {
            if (field.required)
                problems.append(where + QStringLiteral(" missing"));
            continue;
        }
        if (!hasKind(value, field.kind)) {
            problems.append(where + QStringLiteral(" has the wrong type"));
            // A value of the wrong type is not entered. For an object, toObject would give an
            // empty one, and each required key inside would be reported as missing on top of the
            // real problem.
            continue;
        }
        if (field.kind == Kind::object && field.record)
            check(value.toObject(), *field.record, where, problems);
        if (field.kind == Kind::array && field.record) {
            const QJsonArray elements = value.toArray();
            // A bad element does not stop the loop, and the index in the path tells which one it
            // was. An empty array adds no problem.
            for (qsizetype i = 0; i < elements.size(); ++i) {
                if (!elements[i].isObject())
                    problems.append(where + QStringLiteral("[%1] is not an object").arg(i));
                else
                    check(elements[i].toObject(), *field.record, where + QStringLiteral("[%1]").arg(i),
                          problems);
            }
        }
    }
}

// An empty result means that the document fits the table. An empty object does not pass, because
// each required key of the top level is then reported as missing.
QStringList problemsOf(const QJsonObject& document) {
    QStringList problems;
    check(document, snapshot, QStringLiteral("snapshot"), problems);
    return problems;
}

// Takes one key per step. toObject gives an empty object for anything that is not one, so a
// missing step makes the result undefined instead of failing: "manager.power.state" on a monitor
// view is undefined. Callers that must not take an absent flag for false therefore use
// toBool(true). List elements cannot be addressed this way.
QJsonValue at(const QJsonObject& document, const QString& dottedPath) {
    QJsonValue value = document;
    for (const QString& key : dottedPath.split(QLatin1Char('.')))
        value = value.toObject().value(key);
    return value;
}

// Parsing alone is not enough, because Qt's ISO format also accepts a time without a fraction or
// without a zone. A stamp ending in "05Z" parses, but has no point and gives false. A null or a
// value that is not a string becomes empty text and gives false as well.
bool isUtcWithFraction(const QJsonValue& value) {
    const QString text = value.toString();
    return text.endsWith(QLatin1Char('Z')) && text.contains(QLatin1Char('.')) &&
           QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

// The query belongs to the route: a faults file names a path together with its query, so one view
// can be replaced while the other still answers normally.
const QString managerPath = QStringLiteral("/api/connection-inspector?manager=1");
const QString monitorPath = QStringLiteral("/api/connection-inspector?monitor=1");

// Keeps only the nine permission bits, so the result compares directly with constants such as
// 0600. A path that cannot be examined gives -1, which equals no mode, and a missing file thus
// fails the comparison.
int modeOf(const QString& path) {
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 0777)
                                                                   : -1;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot named like a test
// with _data added supplies its rows. The tests keep their own processes and directories in local
// variables; badRequestServer is the one thing carried from one row or test to the next.
class BridgeServerStandInTest : public QObject {
    Q_OBJECT

private slots:
    // Called once after the last test, so the shared process ends within the test run and not in
    // the destructor of the test object. If only other tests were selected, the pointer is empty
    // and reset does nothing.
    void cleanupTestCase() { badRequestServer.reset(); }
    void createsTheCaOnceAndReusesIt();
    void presentsTheCertificateOfEachMode_data();
    void presentsTheCertificateOfEachMode();
    void documentsCarryEveryKeyWithItsType();
    void discoveryAndSelection();
    void countersAndRoonPhasesMoveWithTime();
    void togglesAreReflected_data();
    void togglesAreReflected();
    void settingsAndLanguageSurviveARestart();
    void languageRevisionCounts();
    void refusesBadRequests_data();
    void refusesBadRequests();
    void textDocuments();
    void stopEndsTheProcess_data();
    void stopEndsTheProcess();
    void terminationSignalEndsCleanly();
    void faultsReplaceAnswers_data();
    void faultsReplaceAnswers();
    void bodyFilesAreSentInTurn();
    void delayedAndWithheldAnswersBlockNothingElse();
    void brokenManagerView();
    void unusableFaultsFileIsRefused();
    void paceRunsSimulatedTimeFaster();
    void badPaceIsRefused_data();
    void badPaceIsRefused();
    void advertisedAddressFromConfig_data();
    void advertisedAddressFromConfig();
    void keepsConnectionsAlive();
    void contentLengthsMustAgree_data();
    void contentLengthsMustAgree();
    void servesThePlayerPage();

private:
    // Started by whichever of refusesBadRequests and contentLengthsMustAgree comes first, then
    // used by both. Neither may count on fresh settings: the row with the same length sent twice
    // stores a language here.
    std::unique_ptr<StandInProcess> badRequestServer;
};

// Runs two processes one after the other on the same data directory. Equal DER bytes from both
// show that the second one took the stored CA instead of making another.
void BridgeServerStandInTest::createsTheCaOnceAndReusesIt() {
    // Declared before the servers and so destroyed after them; the directory is not removed under
    // a running process.
    QTemporaryDir home;
    const QString dataDir =
        home.filePath(QStringLiteral("Library/Application Support/Tolva Audio Lumaro Bridge"));
    QByteArray firstCa;
    {
        StandInProcess server({}, dataDir);
        QVERIFY(server.start());
        // The modes are compared exactly and not as a minimum. A directory that others can enter,
        // or a key that they can read, fails the test even though the server would work with it.
        QCOMPARE(modeOf(dataDir), 0700);
        QCOMPARE(modeOf(QDir(dataDir).filePath(QStringLiteral("bridge-ca.key"))), 0600);
        firstCa = server.caCertificateDer();
        const QSslCertificate ca(firstCa, QSsl::Der);
        QVERIFY(!ca.isNull());
        QCOMPARE(server.get(managerPath).status, 200);
        // The first process is ended and waited for before the second starts, so the two do not
        // use the directory at the same time.
        server.terminate();
        QVERIFY(server.waitForExit());
    }
    StandInProcess again({}, dataDir);
    QVERIFY(again.start());
    QCOMPARE(again.caCertificateDer(), firstCa);
    // Checked again because a start that rewrote the stored key could have changed its mode.
    QCOMPARE(modeOf(QDir(dataDir).filePath(QStringLiteral("bridge-ca.key"))), 0600);
    // The client trusts only the stored CA, so an answer proves the new server certificate chains to it.
    const HttpResult result = again.get(managerPath);
    QCOMPARE(result.status, 200);
    QVERIFY(result.sslErrors.isEmpty());
}

// Each row names a mode, says whether a client that knows only the Bridge CA accepts it, and gives
// one error that must be among those reported; NoError skips that check. The remaining columns
// describe the certificate itself, which the test reads without verifying it.
void BridgeServerStandInTest::presentsTheCertificateOfEachMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QSslError::SslError>("expectedError");
    QTest::addColumn<bool>("issuedByBridgeCa");
    QTest::addColumn<QString>("commonName");
    QTest::addColumn<QStringList>("sanAddresses");
    QTest::addColumn<QStringList>("sanNames");

    const QStringList loopback{QStringLiteral("127.0.0.1")};
    const QString serverName = QStringLiteral("Tolva Audio Lumaro Bridge Server");
    QTest::newRow("normal") << "normal" << true << QSslError::NoError << true << serverName << loopback
                            << QStringList();
    // Name and address are the same as in the normal row, so the two differ in who issued the
    // certificate, and the expected error is about the chain.
    QTest::newRow("other-ca") << "other-ca" << false << QSslError::SelfSignedCertificateInChain << false
                              << serverName << loopback << QStringList();
    QTest::newRow("expired") << "expired" << false << QSslError::CertificateExpired << true << serverName
                             << loopback << QStringList();
    QTest::newRow("not-yet-valid") << "not-yet-valid" << false << QSslError::CertificateNotYetValid << true
                                   << serverName << loopback << QStringList();
    // Issued by the Bridge CA, but the one alternative name is localhost and no IP address is
    // listed, so it does not match a client that connects by address.
    QTest::newRow("hostname-only") << "hostname-only" << false << QSslError::HostNameMismatch << true
                                   << "localhost" << QStringList()
                                   << QStringList{QStringLiteral("localhost")};
    // Qt's own check falls back to the common name when there is no subjectAltName, so it lets this one pass.
    QTest::newRow("common-name-only") << "common-name-only" << true << QSslError::NoError << true
                                      << "127.0.0.1" << QStringList() << QStringList();
    QTest::newRow("client-only") << "client-only" << false << QSslError::InvalidPurpose << true << serverName
                                 << loopback << QStringList();
    // The CA certificate itself is presented. The test compares the whole certificate with the CA
    // for this row and does not use the issuedByBridgeCa value. The expected refusal is about the
    // name, since the common name is not an address and there are no alternative names.
    QTest::newRow("ca-as-server") << "ca-as-server" << false << QSslError::HostNameMismatch << false
                                  << "Tolva Audio Lumaro Bridge CA" << QStringList() << QStringList();
}

void BridgeServerStandInTest::presentsTheCertificateOfEachMode() {
    QFETCH(QString, mode);
    QFETCH(bool, accepted);
    QFETCH(QSslError::SslError, expectedError);
    QFETCH(bool, issuedByBridgeCa);
    QFETCH(QString, commonName);
    QFETCH(QStringList, sanAddresses);
    QFETCH(QStringList, sanNames);

    StandInProcess server({QStringLiteral("--certificate-mode"), mode});
    QVERIFY(server.start());
    const QSslCertificate bridgeCa(server.caCertificateDer(), QSsl::Der);

    // Look at what is presented without judging it, then let a client that pins the Bridge CA judge it.
    QSslSocket socket;
    // With verification on, the handshake would fail for the refused modes, and their certificates
    // could not be compared with the row.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.httpsPort());
    QVERIFY2(socket.waitForEncrypted(15000), qPrintable(socket.errorString()));
    const QSslCertificate presented = socket.peerCertificate();
    socket.disconnectFromHost();

    QCOMPARE(presented.subjectInfo(QSslCertificate::CommonName).value(0), commonName);
    const auto alternatives = presented.subjectAlternativeNames();
    // The alternative names are a multimap keyed by the kind of entry. No row expects more than
    // one value of a kind, so the order in which values returns them does not matter.
    QStringList addresses = alternatives.values(QSsl::IpAddressEntry);
    QStringList names = alternatives.values(QSsl::DnsEntry);
    QCOMPARE(addresses, sanAddresses);
    QCOMPARE(names, sanNames);
    // For the other modes the issuer is compared by common name, and the outcome is compared with
    // the row as a boolean. One statement thus serves the rows that expect a match and the
    // other-ca row that expects none.
    if (mode == QLatin1String("ca-as-server"))
        QCOMPARE(presented, bridgeCa);
    else
        QCOMPARE(presented.issuerInfo(QSslCertificate::CommonName) ==
                     bridgeCa.subjectInfo(QSslCertificate::CommonName),
                 issuedByBridgeCa);

    const HttpResult result = server.get(managerPath);
    QCOMPARE(result.status == 200, accepted);
    if (expectedError != QSslError::NoError) {
        QCOMPARE(result.error, QNetworkReply::SslHandshakeFailedError);
        // One handshake can report several errors, so the expected one only has to be among them.
        // The texts are collected as well, so that a failure shows what was reported instead.
        QList<QSslError::SslError> kinds;
        for (const QSslError& error : result.sslErrors)
            kinds.append(error.error());
        QStringList seen;
        for (const QSslError& error : result.sslErrors)
            seen.append(error.errorString());
        QVERIFY2(kinds.contains(expectedError), qPrintable(seen.join(QStringLiteral("; "))));
    }
}

// Prepares a server whose lists all have entries and then checks both views against the tables.
// Pace 10 shortens the startup search that the test has to sit out.
void BridgeServerStandInTest::documentsCarryEveryKeyWithItsType() {
    StandInProcess server({QStringLiteral("--pace"), QStringLiteral("10")});
    QVERIFY(server.start());
    QVERIFY(server.post(QStringLiteral("/api/roon/settings"), R"({"enabled":true})").status == 200);
    // Names under .invalid are reserved and do not resolve. This manual entry is also the third
    // player that the wait below asks for: the search finds two, and 2 + 1 = 3.
    QVERIFY(server.post(QStringLiteral("/api/config/hqplayer"), R"({"host":"studio.invalid"})").status ==
            200);
    // Once the startup search is over every list has entries, so the element records are checked too.
    const QJsonObject managerView = server.waitForManagerView([](const QJsonObject& document) {
        // With true as the default, a document without searchActive counts as still searching and
        // does not end the wait too early.
        return !at(document, QStringLiteral("manager.runtime.searchActive")).toBool(true) &&
               at(document, QStringLiteral("manager.hqplayers")).toArray().size() == 3;
    });
    QCOMPARE(problemsOf(managerView), QStringList());
    QVERIFY(managerView.contains(QStringLiteral("manager")));
    // check accepts an empty list, so without this loop the element records for groups,
    // connections and targets might have been compared with nothing.
    for (const char* list : {"groups", "connections", "hqPlayerTargets"})
        QVERIFY2(!managerView.value(QLatin1String(list)).toArray().isEmpty(), list);
    QCOMPARE(at(managerView, QStringLiteral("manager.version")).toString(), QStringLiteral("1.0.0-standin"));
    QVERIFY(!at(managerView, QStringLiteral("manager.serverInstanceId")).toString().isEmpty());
    QVERIFY(isUtcWithFraction(managerView.value(QStringLiteral("capturedUtc"))));
    const QJsonArray targets = managerView.value(QStringLiteral("hqPlayerTargets")).toArray();
    // The table lets retryUtc be null. A target with this status has to carry a time, so one is
    // looked up by status, wherever it stands in the list.
    const auto failing = std::find_if(targets.begin(), targets.end(), [](const QJsonValue& target) {
        return target[QStringLiteral("status")] == QStringLiteral("CONNECT_FAILED");
    });
    QVERIFY(failing != targets.end());
    QVERIFY(isUtcWithFraction((*failing)[QStringLiteral("retryUtc")]));

    // The monitor view fits the same table. That it leaves manager out has to be checked
    // separately, because the key is optional there.
    const HttpResult monitor = server.get(monitorPath);
    QCOMPARE(monitor.status, 200);
    QCOMPARE(problemsOf(monitor.json()), QStringList());
    QVERIFY(!monitor.json().contains(QStringLiteral("manager")));

    // The same process keeps its instance id; a new process has a new one.
    const QString instance = at(managerView, QStringLiteral("manager.serverInstanceId")).toString();
    QCOMPARE(at(server.get(managerPath).json(), QStringLiteral("manager.serverInstanceId")).toString(),
             instance);
    // Runs beside the first process, which is still up, so the ids of two live servers are
    // compared.
    StandInProcess other;
    QVERIFY(other.start());
    QVERIFY(at(other.get(managerPath).json(), QStringLiteral("manager.serverInstanceId")).toString() !=
            instance);
}

// Follows one process from nobody chosen, through a found player, to a manual entry; each step
// builds on the state the last one left. The 3 s of a simulated search take 3 / 4 = 0.75 s at pace
// 4.
void BridgeServerStandInTest::discoveryAndSelection() {
    // A search still lasts 0.75 s of real time: long enough to be seen running right after it was asked for.
    StandInProcess server({QStringLiteral("--pace"), QStringLiteral("4")});
    QVERIFY(server.start());
    // The startup search ends with two HQPlayers and nobody chosen.
    QJsonObject document = server.waitForManagerView([](const QJsonObject& d) {
        return at(d, QStringLiteral("manager.runtime.selectionRequired")).toBool();
    });
    // Checked again on the returned document, so the test does not depend on how the wait ended.
    QVERIFY(at(document, QStringLiteral("manager.runtime.selectionRequired")).toBool());
    const QJsonArray found = at(document, QStringLiteral("manager.hqplayers")).toArray();
    QCOMPARE(found.size(), 2);
    // The local player is picked by its flag and not by its position, so the order of the list
    // does not matter. If none is marked local, the object stays empty and the comparison of the
    // name fails.
    QJsonObject local;
    for (const QJsonValue& player : found)
        if (player[QStringLiteral("local")].toBool())
            local = player.toObject();
    QCOMPARE(local.value(QStringLiteral("name")).toString(), QStringLiteral("HQPlayer Desktop"));
    QCOMPARE(local.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(local.value(QStringLiteral("port")).toInt(), 4321);

    QCOMPARE(server.post(QStringLiteral("/api/hqplayers/discover"), "{}").status, 200);
    // Has to be read straight after the discovery was answered. Once the search is over,
    // searchActive is false again and the state has moved on.
    document = server.get(managerPath).json();
    QVERIFY(at(document, QStringLiteral("manager.runtime.searchActive")).toBool());
    QCOMPARE(at(document, QStringLiteral("manager.runtime.connectionState")).toString(),
             QStringLiteral("searching"));

    // A well-formed id that names no player gives 404, while a missing or numeric id is a bad
    // request with 400, as refusesBadRequests checks.
    const HttpResult unknown =
        server.post(QStringLiteral("/api/hqplayer/select"), R"({"id":"no-such-player"})");
    QCOMPARE(unknown.status, 404);
    QVERIFY(unknown.json().value(QStringLiteral("error")).isString());

    // The id is taken from the document just read, so the test assumes nothing about how ids are
    // formed.
    const QByteArray select = toJson({{QStringLiteral("id"), local.value(QStringLiteral("id"))}});
    QCOMPARE(server.post(QStringLiteral("/api/hqplayer/select"), select).status, 200);
    document = server.waitForManagerView([](const QJsonObject& d) {
        // The search asked for above may still be running when the player is selected. Waiting for
        // both conditions gives a document in which the selection has taken effect and the search
        // has ended.
        return at(d, QStringLiteral("manager.runtime.available")).toBool() &&
               !at(d, QStringLiteral("manager.runtime.searchActive")).toBool(true);
    });
    QVERIFY(at(document, QStringLiteral("manager.runtime.available")).toBool());
    QVERIFY(!at(document, QStringLiteral("manager.runtime.selectionRequired")).toBool(true));
    QCOMPARE(at(document, QStringLiteral("manager.runtime.host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(at(document, QStringLiteral("manager.runtime.endpoint")).toString(),
             QStringLiteral("127.0.0.1:4321"));
    QCOMPARE(document.value(QStringLiteral("selectedHqPlayerHost")).toString(), QStringLiteral("127.0.0.1"));
    QVERIFY(isUtcWithFraction(at(document, QStringLiteral("manager.runtime.observedUtc"))));
    // All active flags are counted, so a second player left active after the selection fails the
    // test just like none at all.
    int active = 0;
    for (const QJsonValue& player : at(document, QStringLiteral("manager.hqplayers")).toArray())
        active += player[QStringLiteral("active")].toBool() ? 1 : 0;
    QCOMPARE(active, 1);

    // A manual entry is added and selected; an empty host is refused.
    QCOMPARE(server.post(QStringLiteral("/api/config/hqplayer"), R"({"host":"  "})").status, 400);
    // The blank host above was refused and must not have added anything, so the list grows from
    // the two found players to exactly three. The new host shows in the next document without a
    // wait.
    QCOMPARE(server.post(QStringLiteral("/api/config/hqplayer"), R"({"host":"10.0.0.7"})").status, 200);
    document = server.get(managerPath).json();
    QCOMPARE(at(document, QStringLiteral("manager.runtime.host")).toString(), QStringLiteral("10.0.0.7"));
    QCOMPARE(at(document, QStringLiteral("manager.hqplayers")).toArray().size(), 3);
}

// Takes one document before the integration is switched on and another once it is connected, then
// compares the two. The first one must come before the post, as it is the starting point for the
// counters.
void BridgeServerStandInTest::countersAndRoonPhasesMoveWithTime() {
    // Each Roon phase still lasts at least 0.25 s of real time, so more than one of them is seen.
    StandInProcess server({QStringLiteral("--pace"), QStringLiteral("4")});
    QVERIFY(server.start());
    const QJsonObject first = server.get(monitorPath).json();
    QCOMPARE(server.post(QStringLiteral("/api/roon/settings"), R"({"enabled":true})").status, 200);
    QStringList phases;
    // The condition also keeps a record: it is called with the documents as they are fetched and
    // notes a phase only when it differs from the last one. Phases seen as a, a, b thus leave a, b
    // in the list.
    const QJsonObject later = server.waitForManagerView([&phases](const QJsonObject& d) {
        const QString phase = at(d, QStringLiteral("manager.roon.phase")).toString();
        if (phases.isEmpty() || phases.last() != phase)
            phases.append(phase);
        return phase == QStringLiteral("connected");
    });
    QCOMPARE(phases.last(), QStringLiteral("connected"));
    // Two entries mean that at least one phase was seen before connected; a server that jumped
    // straight there would leave one.
    QVERIFY2(phases.size() >= 2, qPrintable(phases.join(QLatin1Char(' '))));
    QVERIFY(at(later, QStringLiteral("manager.roon.effectiveEnabled")).toBool());
    QVERIFY(at(later, QStringLiteral("manager.roon.authorized")).toBool());
    // totalOpened is a running total and must have grown between the two documents. The two checks
    // after it compare counters within one document, and those relations hold whatever the
    // simulated traffic was.
    QVERIFY(later.value(QStringLiteral("totalOpened")).toInteger() >
            first.value(QStringLiteral("totalOpened")).toInteger());
    QVERIFY(later.value(QStringLiteral("peakOpen")).toInteger() >=
            later.value(QStringLiteral("open")).toInteger());
    QVERIFY(later.value(QStringLiteral("newOpen60s")).toInteger() <=
            later.value(QStringLiteral("totalOpened")).toInteger());
    // The stamps are compared as text, which gives the order in time for ISO stamps of the same
    // zone and width.
    QVERIFY(later.value(QStringLiteral("capturedUtc")).toString() >
            first.value(QStringLiteral("capturedUtc")).toString());
}

// The field columns hold dotted paths for at. Each row needs at least one entry in trueFields,
// because the test takes the first of them when it switches a flag back off.
void BridgeServerStandInTest::togglesAreReflected_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("trueFields");
    QTest::addColumn<QStringList>("falseFields");

    QTest::newRow("diagnostic on") << "/api/diagnostic-log/enabled" << QByteArray(R"({"enabled":true})")
                                   << QStringList{"manager.config.logs.diagnostic"} << QStringList{};
    // The diagnostic log is also named as still off, which would catch an endpoint that sets more
    // than its own flag.
    QTest::newRow("ranking on") << "/api/ranking/log/enabled" << QByteArray(R"({"enabled":true})")
                                << QStringList{"manager.config.logs.ranking"}
                                << QStringList{"manager.config.logs.diagnostic"};
    QTest::newRow("roon log on") << "/api/roon/log/enabled" << QByteArray(R"({"enabled":true})")
                                 << QStringList{"manager.config.logs.roon"} << QStringList{};
    QTest::newRow("roon on") << "/api/roon/settings" << QByteArray(R"({"enabled":true})")
                             << QStringList{"manager.config.roonDesiredEnabled",
                                            "manager.roon.effectiveEnabled"}
                             << QStringList{};
    // The two inspector rows ask for opposite values on fresh processes, so the defaults can match
    // one of them at most and an endpoint that ignores the body fails.
    QTest::newRow("inspector off, log on")
        << "/api/connection-inspector/settings" << QByteArray(R"({"enabled":false,"logEnabled":true})")
        << QStringList{"logEnabled"} << QStringList{"enabled"};
    QTest::newRow("inspector on, log off")
        << "/api/connection-inspector/settings" << QByteArray(R"({"enabled":true,"logEnabled":false})")
        << QStringList{"enabled"} << QStringList{"logEnabled"};
}

void BridgeServerStandInTest::togglesAreReflected() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, trueFields);
    QFETCH(QStringList, falseFields);

    StandInProcess server;
    QVERIFY(server.start());
    const HttpResult result = server.post(path, body);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.json(), QJsonObject());
    const QJsonObject document = server.get(managerPath).json();
    // The value is compared with a JSON true or false and not read through toBool. An absent flag
    // is undefined, equals neither, and so fails in both lists.
    for (const QString& field : trueFields)
        QVERIFY2(at(document, field) == QJsonValue(true), qPrintable(field));
    for (const QString& field : falseFields)
        QVERIFY2(at(document, field) == QJsonValue(false), qPrintable(field));

    // Switching back off is reflected as well (the inspector rows set both keys every time).
    if (!path.endsWith(QLatin1String("/settings")) || path.contains(QLatin1String("roon"))) {
        // Reached for the paths ending in /enabled and for /api/roon/settings. The inspector's
        // settings are left out because that endpoint answers 400 to a body without logEnabled.
        QCOMPARE(server.post(path, R"({"enabled":false})").status, 200);
        const QJsonObject off = server.get(managerPath).json();
        QVERIFY2(at(off, trueFields.first()) == QJsonValue(false), qPrintable(trueFields.first()));
    }
}

// Sets a language, a log flag and a manual player in one process and reads them from another on
// the same directory. A new directory starts with a null locale and revision 0, so "en" and 1 must
// come from what the first process stored.
void BridgeServerStandInTest::settingsAndLanguageSurviveARestart() {
    QTemporaryDir home;
    const QString dataDir = home.filePath(QStringLiteral("data"));
    {
        StandInProcess server({}, dataDir);
        QVERIFY(server.start());
        QCOMPARE(server.post(QStringLiteral("/api/ui-language"), R"({"locale":"en"})").status, 200);
        QCOMPARE(server.post(QStringLiteral("/api/ranking/log/enabled"), R"({"enabled":true})").status, 200);
        QCOMPARE(server.post(QStringLiteral("/api/config/hqplayer"), R"({"host":"10.0.0.9"})").status, 200);
        server.terminate();
        QVERIFY(server.waitForExit());
    }
    StandInProcess server({}, dataDir);
    QVERIFY(server.start());
    const QJsonObject document = server.get(managerPath).json();
    QCOMPARE(at(document, QStringLiteral("manager.localePreference.locale")).toString(),
             QStringLiteral("en"));
    // Still 1 after the restart: loading the stored language does not count as a change.
    QCOMPARE(at(document, QStringLiteral("manager.localePreference.revision")).toInteger(), 1);
    QVERIFY(at(document, QStringLiteral("manager.config.logs.ranking")).toBool());
    QCOMPARE(at(document, QStringLiteral("manager.runtime.host")).toString(), QStringLiteral("10.0.0.9"));
}

// The revision goes up by one for each accepted choice and stays put for a refused one. It starts
// at 0 with a null locale, which is an explicit null here and not an absent key.
void BridgeServerStandInTest::languageRevisionCounts() {
    StandInProcess server;
    QVERIFY(server.start());
    QJsonObject document = server.get(managerPath).json();
    QCOMPARE(at(document, QStringLiteral("manager.localePreference.locale")), QJsonValue(QJsonValue::Null));
    QCOMPARE(at(document, QStringLiteral("manager.localePreference.revision")).toInteger(), 0);

    // Each step holds a body, its status and the preference afterwards. The steps run in order on
    // one process, so the revisions are a running count: de gives 1, en gives 2, three refusals
    // leave en at 2, and de gives 3. "EN" is refused, so case matters, and null cannot take a
    // choice back.
    const struct {
        const char* body;
        int status;
        const char* locale;
        int revision;
    } steps[] = {
        {R"({"locale":"de"})", 200, "de", 1}, {R"({"locale":"en"})", 200, "en", 2},
        {R"({"locale":"fr"})", 400, "en", 2}, {R"({"locale":"EN"})", 400, "en", 2},
        {R"({"locale":null})", 400, "en", 2}, {R"({"locale":"de"})", 200, "de", 3},
    };
    for (const auto& step : steps) {
        const HttpResult result = server.post(QStringLiteral("/api/ui-language"), step.body);
        QCOMPARE(result.status, step.status);
        if (step.status == 200) {
            // The whole answer is compared, so an accepted change returns the new preference with
            // its revision and no other key.
            const QJsonObject expected{{QStringLiteral("localePreference"),
                                        QJsonObject{{QStringLiteral("locale"), QLatin1String(step.locale)},
                                                    {QStringLiteral("revision"), step.revision}}}};
            QCOMPARE(result.json(), expected);
        } else {
            QVERIFY(result.json().value(QStringLiteral("error")).isString());
        }
        // Read back after refused steps too, which shows that they left both the locale and the
        // revision alone.
        document = server.get(managerPath).json();
        QCOMPARE(at(document, QStringLiteral("manager.localePreference.locale")).toString(),
                 QLatin1String(step.locale));
        QCOMPARE(at(document, QStringLiteral("manager.localePreference.revision")).toInteger(),
                 step.revision);
    }
}

// The rows follow one scheme: 404 for a path the server does not know, whatever the method; 405
// for a known path with the wrong method; 400 for a body the endpoint cannot use.
void BridgeServerStandInTest::refusesBadRequests_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown path") << QByteArray("GET") << "/api/nothing-here" << QByteArray() << 404;
    QTest::newRow("unknown post path")
        << QByteArray("POST") << "/api/nothing-here" << QByteArray("{}") << 404;
    QTest::newRow("GET on a POST endpoint") << QByteArray("GET") << "/api/stop" << QByteArray() << 405;
    QTest::newRow("POST on a GET endpoint")
        << QByteArray("POST") << "/api/bridge-status" << QByteArray("{}") << 405;
    QTest::newRow("DELETE on the inspector")
        << QByteArray("DELETE") << "/api/connection-inspector?manager=1" << QByteArray() << 405;
    QTest::newRow("body not JSON") << QByteArray("POST") << "/api/diagnostic-log/enabled"
                                   << QByteArray("enabled") << 400;
    // Discovery takes no values but still wants a JSON object, so an empty body is refused while
    // "{}" is accepted elsewhere in these tests.
    QTest::newRow("empty body") << QByteArray("POST") << "/api/hqplayers/discover" << QByteArray() << 400;
    QTest::newRow("body an array") << QByteArray("POST") << "/api/roon/settings" << QByteArray("[true]")
                                   << 400;
    QTest::newRow("flag missing") << QByteArray("POST") << "/api/ranking/log/enabled" << QByteArray("{}")
                                  << 400;
    // Flags are not converted: the text "true" and, in the next row, the number 1 are refused just
    // as a missing flag is.
    QTest::newRow("flag a string") << QByteArray("POST") << "/api/roon/log/enabled"
                                   << QByteArray(R"({"enabled":"true"})") << 400;
    QTest::newRow("flag a number") << QByteArray("POST") << "/api/roon/settings"
                                   << QByteArray(R"({"enabled":1})") << 400;
    QTest::newRow("inspector without logEnabled")
        << QByteArray("POST") << "/api/connection-inspector/settings" << QByteArray(R"({"enabled":true})")
        << 400;
    QTest::newRow("select without id")
        << QByteArray("POST") << "/api/hqplayer/select" << QByteArray("{}") << 400;
    QTest::newRow("select id a number")
        << QByteArray("POST") << "/api/hqplayer/select" << QByteArray(R"({"id":3})") << 400;
    QTest::newRow("manual host empty")
        << QByteArray("POST") << "/api/config/hqplayer" << QByteArray(R"({"host":""})") << 400;
    QTest::newRow("manual host missing")
        << QByteArray("POST") << "/api/config/hqplayer" << QByteArray("{}") << 400;
    QTest::newRow("locale a number") << QByteArray("POST") << "/api/ui-language"
                                     << QByteArray(R"({"locale":1})") << 400;
}

void BridgeServerStandInTest::refusesBadRequests() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    // One process serves every row: a refused request must leave it as it was anyway.
    if (!badRequestServer) {
        badRequestServer = std::make_unique<StandInProcess>();
        QVERIFY(badRequestServer->start());
    }
    StandInProcess* shared = badRequestServer.get();
    // Only the manager part is kept, and below only its config and localePreference are compared.
    // Counters and time stamps move between two reads and would differ even if the request had
    // changed nothing.
    const QJsonObject before = shared->get(managerPath).json().value(QStringLiteral("manager")).toObject();
    const HttpResult result = shared->send(method, path, body, 15000);
    QCOMPARE(result.status, status);
    // Refusals are JSON even for unknown paths. startsWith leaves room for a character set after
    // the type.
    QVERIFY(result.contentType.startsWith("application/json"));
    QVERIFY(result.json().value(QStringLiteral("error")).isString());
    QVERIFY(!result.json().value(QStringLiteral("error")).toString().isEmpty());
    // A refused request changes nothing.
    const QJsonObject after = shared->get(managerPath).json().value(QStringLiteral("manager")).toObject();
    QCOMPARE(after.value(QStringLiteral("config")), before.value(QStringLiteral("config")));
    QCOMPARE(after.value(QStringLiteral("localePreference")),
             before.value(QStringLiteral("localePreference")));
    QCOMPARE(shared->process().state(), QProcess::Running);
}

// The three posts come first so that there is something to read: each text checked below describes
// something that happened earlier in this process.
void BridgeServerStandInTest::textDocuments() {
    StandInProcess server;
    QVERIFY(server.start());
    QCOMPARE(server.post(QStringLiteral("/api/diagnostic-log/enabled"), R"({"enabled":true})").status, 200);
    QCOMPARE(server.post(QStringLiteral("/api/roon/settings"), R"({"enabled":true})").status, 200);
    QCOMPARE(server.post(QStringLiteral("/api/hqplayers/discover"), "{}").status, 200);

    const HttpResult diagnostic = server.get(QStringLiteral("/api/diagnostic-log"));
    QCOMPARE(diagnostic.status, 200);
    const QString diagnosticText = diagnostic.json().value(QStringLiteral("text")).toString();
    QVERIFY(diagnosticText.contains(QLatin1String("Diagnostic log enabled")));
    // Skipping empty parts drops the piece after a final line break, so this counts real lines.
    QVERIFY(diagnosticText.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() >= 2);
    // Each line starts with the time stamp of what happened.
    for (const QString& line : diagnosticText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs).isValid(),
                 qPrintable(line));

    QVERIFY(server.get(QStringLiteral("/api/roon/log"))
                .json()
                .value(QStringLiteral("text"))
                .toString()
                .contains(QLatin1String("Roon integration enabled")));
    // This test does not switch the ranking log on, yet the log has to show the search.
    QVERIFY(server.get(QStringLiteral("/api/ranking/log"))
                .json()
                .value(QStringLiteral("text"))
                .toString()
                .contains(QLatin1String("Discovery round")));

    const HttpResult raw = server.get(QStringLiteral("/api/admin/raw-data"));
    QCOMPARE(raw.status, 200);
    // The text field holds a JSON document as a string, so it is parsed a second time: once for
    // the answer and once for the state inside it, where the inspector view sits under
    // "inspector".
    const QJsonDocument rawState =
        QJsonDocument::fromJson(raw.json().value(QStringLiteral("text")).toString().toUtf8());
    QVERIFY(rawState.isObject());
    QVERIFY(at(rawState.object(), QStringLiteral("inspector.manager.config.logs.diagnostic")).toBool());
}

// ends says whether the process exits after the stop, and runsOnAfterTheReply whether it must
// still be running when the reply is in. False in the second column means that it is not checked,
// because a process that stops at once may be gone or not by then.
void BridgeServerStandInTest::stopEndsTheProcess_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("runsOnAfterTheReply");

    QTest::newRow("at once") << QStringList() << true << false;
    // A delay of 4 s leaves time to see the process still running after the reply, and it fits
    // well within the 30 s that the test waits for the exit.
    QTest::newRow("after a delay") << QStringList{"--stop-delay-ms", "4000"} << true << true;
    QTest::newRow("ignored") << QStringList{"--ignore-stop"} << false << true;
}

void BridgeServerStandInTest::stopEndsTheProcess() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, ends);
    QFETCH(bool, runsOnAfterTheReply);

    StandInProcess server(arguments);
    QVERIFY(server.start());
    const HttpResult result = server.post(QStringLiteral("/api/stop"), "{}");
    QCOMPARE(result.status, 200);
    QCOMPARE(result.json(), QJsonObject());
    if (runsOnAfterTheReply)
        QCOMPARE(server.process().state(), QProcess::Running);
    if (ends) {
        QVERIFY(server.waitForExit(30000));
        // Both checks are needed: a process that crashed is told by its exit status, and its exit
        // code then means nothing.
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    } else {
        // Waiting 500 ms gives a late exit the chance to show. The request after it proves that
        // the server still answers and is not merely still present.
        QVERIFY2(!server.waitForExit(500), "the stand-in ended although told to ignore the stop");
        QCOMPARE(server.get(managerPath).status, 200);
    }
}

// Qt reports a process killed by an unhandled signal as crashed. A normal exit with code 0 thus
// shows that the server catches both signals and shuts down by itself. The request beforehand
// makes sure that it is already serving when the signal comes.
void BridgeServerStandInTest::terminationSignalEndsCleanly() {
    for (int signal : {SIGTERM, SIGINT}) {
        StandInProcess server;
        QVERIFY(server.start());
        QCOMPARE(server.get(managerPath).status, 200);
        // A result of 0 says only that the signal was sent, so the exit is awaited and checked
        // separately.
        QCOMPARE(::kill(static_cast<pid_t>(server.processId()), signal), 0);
        QVERIFY(server.waitForExit());
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }
}

// fault is the JSON object placed under the route, and the columns after path give the exact
// answer expected for it. In these rows the content type follows the body unless the fault names
// one: an object gives JSON, an HTML page gives HTML and an empty text gives plain text.
void BridgeServerStandInTest::faultsReplaceAnswers_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("location");

    QTest::newRow("404 with an ErrorResponse")
        << QByteArray(R"({"status":404,"body":{"error":"Nicht gefunden"}})") << QByteArray("GET")
        << managerPath << 404 << QByteArray(R"({"error":"Nicht gefunden"})") << QByteArray("application/json")
        << QByteArray();
    // The sentence is 18 bytes long, so the page has 18 * 110 + 26 = 2006 bytes with its tags. It
    // contains no quotes or backslashes and can be placed in a JSON string as it is.
    const QByteArray page =
        "<html><body>" + QByteArray("Internal failure. ").repeated(110) + "</body></html>";
    QTest::newRow("500 with a long HTML page")
        << QByteArray(R"({"status":500,"body":")" + page + R"("})") << QByteArray("GET") << monitorPath << 500
        << page << QByteArray("text/html; charset=utf-8") << QByteArray();
    // repeat lets a short entry stand for a long body: 13 bytes times 200 make 2600.
    QTest::newRow("500 page built by repeat")
        << QByteArray(R"({"status":500,"body":"<p>Fehler</p>","repeat":200})") << QByteArray("GET")
        << "/api/bridge-status" << 500 << QByteArray("<p>Fehler</p>").repeated(200)
        << QByteArray("text/html; charset=utf-8") << QByteArray();
    QTest::newRow("503 with an empty error")
        << QByteArray(R"({"status":503,"body":{"error":""}})") << QByteArray("POST") << "/api/stop" << 503
        << QByteArray(R"({"error":""})") << QByteArray("application/json") << QByteArray();
    QTest::newRow("302 with a Location")
        << QByteArray(R"({"status":302,"headers":{"Location":"https://127.0.0.1:1/x"}})") << QByteArray("GET")
        << "/api/diagnostic-log" << 302 << QByteArray() << QByteArray("application/json")
        << QByteArray("https://127.0.0.1:1/x");
    // An empty text is not the same as no body. It is sent as plain text, while the row before,
    // which names no body, expects the JSON type.
    QTest::newRow("200 with an empty body")
        << QByteArray(R"({"status":200,"body":""})") << QByteArray("POST") << "/api/roon/settings" << 200
        << QByteArray() << QByteArray("text/plain; charset=utf-8") << QByteArray();
    // Without a status the answer is 200. In the raw string \n is a JSON escape, which turns into
    // a real line break when the server reads the file and so matches the expected bytes.
    QTest::newRow("own content type")
        << QByteArray(R"({"body":"two\nlines","contentType":"text/plain"})") << QByteArray("GET")
        << "/api/roon/log" << 200 << QByteArray("two\nlines") << QByteArray("text/plain") << QByteArray();
}

void BridgeServerStandInTest::faultsReplaceAnswers() {
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, location);

    QTemporaryDir scratch;
    const QString faultsFile = scratch.filePath(QStringLiteral("faults.json"));
    QFile file(faultsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The JSON is put together as text and nothing is escaped, so each row must supply a fault
    // that is valid JSON by itself. A fault of {"status":404} gives
    // {"routes":{"<path>":{"status":404}}}.
    file.write(R"({"routes":{")" + path.toUtf8() + R"(":)" + fault + "}}");
    // Closing writes out what is still buffered; the server would otherwise find an incomplete
    // file when it starts.
    file.close();

    StandInProcess server({QStringLiteral("--faults"), faultsFile});
    QVERIFY(server.start());
    const HttpResult result =
        server.send(method, path, method == "POST" ? QByteArray("{}") : QByteArray(), 15000);
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    QCOMPARE(result.contentType, contentType);
    QCOMPARE(result.location, location);
    // A fault takes the place of the route's action: a failed stop leaves the server running.
    QCOMPARE(server.process().state(), QProcess::Running);
    // Other routes, and the same path with another query, answer normally.
    const QString other = path == managerPath ? monitorPath : managerPath;
    QCOMPARE(server.get(other).status, 200);
}

// The bodies go out one per request, in the order named, and start over; relative names are read beside the
// faults file.
void BridgeServerStandInTest::bodyFilesAreSentInTurn() {
    QTemporaryDir scratch;
    const QByteArray bodies[] = {R"({"open":1})", R"({"open":2})"};
    for (int i = 0; i < 2; ++i) {
        // Each file is closed by its destructor at the end of the turn, so both are complete
        // before the server is started.
        QFile body(scratch.filePath(QStringLiteral("view-%1.json").arg(i)));
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write(bodies[i]);
    }
    const QString faultsFile = scratch.filePath(QStringLiteral("faults.json"));
    QFile file(faultsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"routes":{")" + monitorPath.toUtf8() +
               R"(":{"bodyFiles":["view-0.json","view-1.json"]}}})");
    file.close();
    StandInProcess server({QStringLiteral("--faults"), faultsFile});
    QVERIFY(server.start());
    // Five requests for two files give the bodies 0, 1, 0, 1, 0. The list thus starts over twice,
    // which a single round would not show.
    for (int i = 0; i < 5; ++i) {
        const HttpResult result = server.get(monitorPath);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, bodies[i % 2]);
        QCOMPARE(result.contentType, QByteArray("application/json"));
    }
    QCOMPARE(server.get(managerPath).status, 200);
}

void BridgeServerStandInTest::delayedAndWithheldAnswersBlockNothingElse() {
    QTemporaryDir scratch;
    const QString faultsFile = scratch.filePath(QStringLiteral("faults.json"));
    QFile file(faultsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The three entries differ in kind: a delay alone holds back the ordinary answer, noAnswer
    // withholds it altogether, and a delay with a status holds back a replacement.
    file.write(R"({"routes":{
        "/api/bridge-status": {"delayMs": 3000},
        "/api/connection-inspector?monitor=1": {"noAnswer": true},
        "/api/ui-language": {"delayMs": 1500, "status": 500, "body": {"error": "late"}}
    }})");
    file.close();
    StandInProcess server({QStringLiteral("--faults"), faultsFile});
    QVERIFY(server.start());

    // Two requests have to be open at the same time, so the test uses a network manager of its own
    // and handles the replies itself.
    QNetworkAccessManager network;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({QSslCertificate(server.caCertificateDer(), QSsl::Der)});
    const auto request = [&](const QString& path) {
        QNetworkRequest r(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server.httpsPort()).arg(path)));
        r.setSslConfiguration(tls);
        return r;
    };
    QElapsedTimer clock;
    // Started before the requests are sent, so the time measured at the end cannot be shorter than
    // the server's delay of 3000 ms.
    clock.start();
    QNetworkRequest withheld = request(monitorPath);
    // The server does not answer this request, so the client has to end it. After 2000 ms the
    // reply finishes as cancelled and without a status, which is what is checked below.
    withheld.setTransferTimeout(2000);
    QNetworkReply* silent = network.get(withheld);
    QNetworkReply* slow = network.get(request(QStringLiteral("/api/bridge-status")));

    // Meanwhile other requests are answered at once, on connections of their own.
    const HttpResult quick = server.get(managerPath);
    QCOMPARE(quick.status, 200);
    // The delayed answer is due after 3000 ms. That it is still open shows that the manager view
    // did not have to wait for it.
    QVERIFY(!slow->isFinished());

    QVERIFY(QTest::qWaitFor([&] { return slow->isFinished() && silent->isFinished(); }, 30000));
    QVERIFY(clock.elapsed() >= 3000);
    QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(QJsonDocument::fromJson(slow->readAll()).object().contains(QStringLiteral("advertisedAddress")));
    QCOMPARE(silent->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(silent->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
    delete silent;
    delete slow;

    // Measured afresh, because the delay applies to the replacement as well: the 500 may not
    // arrive before 1500 ms have passed.
    clock.restart();
    const HttpResult late = server.post(QStringLiteral("/api/ui-language"), R"({"locale":"de"})");
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(late.status, 500);
    QCOMPARE(late.json().value(QStringLiteral("error")).toString(), QStringLiteral("late"));
    // The replacement took the place of the change.
    QCOMPARE(
        at(server.get(managerPath).json(), QStringLiteral("manager.localePreference.revision")).toInteger(),
        0);
}

// Covers two kinds of damage. An invalid view breaks the tables; a rejected one fits them but has
// a power state outside the four known words, so a check of types alone would accept it.
void BridgeServerStandInTest::brokenManagerView() {
    for (const char* view : {"invalid", "rejected"}) {
        QTemporaryDir scratch;
        const QString faultsFile = scratch.filePath(QStringLiteral("faults.json"));
        QFile file(faultsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"({"managerView":")") + view + R"("})");
        file.close();
        StandInProcess server({QStringLiteral("--faults"), faultsFile});
        QVERIFY(server.start());

        const HttpResult manager = server.get(managerPath);
        QCOMPARE(manager.status, 200);
        const QStringList problems = problemsOf(manager.json());
        const QString state = at(manager.json(), QStringLiteral("manager.power.state")).toString();
        if (qstrcmp(view, "invalid") == 0) {
            QVERIFY2(!problems.isEmpty(), view);
        } else {
            QCOMPARE(problems, QStringList());
            QVERIFY(!QStringList({"on", "starting", "off", "stopping"}).contains(state));
        }
        // The monitor view has to stay intact in both cases, since only the manager view was asked
        // to be broken.
        QCOMPARE(problemsOf(server.get(monitorPath).json()), QStringList());
    }
}

void BridgeServerStandInTest::unusableFaultsFileIsRefused() {
    // Each entry is to be refused for a reason of its own, such as a status given as text or a
    // route without a leading slash. The \r\n in the Location value is a JSON escape that becomes
    // a line break inside a header once parsed. "faults.json" as a body file names the faults file
    // itself, which exists, so the last entry is refused for having both bodyFiles and body and
    // not for a missing file.
    const QByteArray cases[] = {
        "not json",
        R"({"routes":{"/api/stop":{"status":"500"}}})",
        R"({"routes":{"/api/stop":{"headers":{"Location":"a\r\nX-Injected: 1"}}}})",
        R"({"routes":{"api/stop":{"status":500}}})",
        R"({"managerView":"sideways"})",
        R"({"routes":{"/api/stop":{"trickleMs":0}}})",
        R"({"routes":{"/api/stop":{"trickleMs":"10"}}})",
        R"({"routes":{"/api/stop":{"bodyFiles":["missing.json"]}}})",
        R"({"routes":{"/api/stop":{"bodyFiles":[]}}})",
        R"({"routes":{"/api/stop":{"bodyFiles":"faults.json"}}})",
        R"({"routes":{"/api/stop":{"bodyFiles":["faults.json"],"body":"x"}}})",
    };
    for (const QByteArray& content : cases) {
        QTemporaryDir scratch;
        const QString faultsFile = scratch.filePath(QStringLiteral("faults.json"));
        QFile file(faultsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // A plain QProcess is used because this server is expected to end without getting ready.
        // Port 0 lets the system choose a free port, so the run cannot collide with another
        // server.
        QProcess process;
        process.start(QStringLiteral(TOLVA_BRIDGE_SERVER_PATH),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--player-port"),
                       QStringLiteral("0"), QStringLiteral("--data-dir"),
                       scratch.filePath(QStringLiteral("data")), QStringLiteral("--faults"), faultsFile});
        QVERIFY(process.waitForFinished(30000));
        // Three things make up the refusal: a failing exit code, a message that names the file,
        // and no "ready" on standard output, so whoever waits for that word is not misled.
        QVERIFY2(process.exitCode() != 0, content.constData());
        QVERIFY(process.readAllStandardError().contains("faults.json"));
        QVERIFY(!process.readAllStandardOutput().contains("ready"));
    }
}

// At pace 20 the 3 s of the startup search take 3 / 20 = 0.15 s, which puts the simulated clock
// about 2.85 s ahead when it ends. The check below asks for more than 1 s, which leaves room for
// the time between the capture and the comparison.
void BridgeServerStandInTest::paceRunsSimulatedTimeFaster() {
    StandInProcess server({QStringLiteral("--pace"), QStringLiteral("20")});
    QVERIFY(server.start());
    const QJsonObject document = server.waitForManagerView([](const QJsonObject& d) {
        return at(d, QStringLiteral("manager.runtime.selectionRequired")).toBool();
    });
    QVERIFY(at(document, QStringLiteral("manager.runtime.selectionRequired")).toBool());
    // At pace 1 a document is never captured after the moment it arrives; here the startup search (3 s of
    // simulated time) is over and the stamp runs ahead of the wall clock by nearly all of that.
    const QDateTime captured =
        QDateTime::fromString(document.value(QStringLiteral("capturedUtc")).toString(), Qt::ISODateWithMs);
    QVERIFY(captured.isValid());
    QVERIFY2(captured > QDateTime::currentDateTimeUtc().addMSecs(1000), qPrintable(captured.toString()));
}

void BridgeServerStandInTest::badPaceIsRefused_data() {
    QTest::addColumn<QString>("pace");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-2";
    QTest::newRow("not a number") << "fast";
    QTest::newRow("beyond 1000") << "5000";
}

// Follows the pattern of unusableFaultsFileIsRefused, but expects exit code 2 exactly, where that
// test takes any code other than 0.
void BridgeServerStandInTest::badPaceIsRefused() {
    QFETCH(QString, pace);
    QTemporaryDir scratch;
    QProcess process;
    process.start(QStringLiteral(TOLVA_BRIDGE_SERVER_PATH),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--player-port"),
                   QStringLiteral("0"), QStringLiteral("--data-dir"),
                   scratch.filePath(QStringLiteral("data")), QStringLiteral("--pace"), pace});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("--pace"));
    QVERIFY(!process.readAllStandardOutput().contains("ready"));
}

// config is the content of the file, and an empty one means that no file is written at all.
// Content that yields no address gives null and does not keep the server from starting.
void BridgeServerStandInTest::advertisedAddressFromConfig_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QJsonValue>("expected");

    QTest::newRow("pinned") << QByteArray(R"({"advertisedAddress":"192.168.1.20","other":1})")
                            << QJsonValue(QStringLiteral("192.168.1.20"));
    // The key is matched without regard to case.
    QTest::newRow("other capitals") << QByteArray(R"({"AdvertisedADDRESS":"10.0.0.7"})")
                                    << QJsonValue(QStringLiteral("10.0.0.7"));
    // A value of another type counts as no pin and is not turned into text.
    QTest::newRow("not a string") << QByteArray(R"({"advertisedAddress":5})") << QJsonValue(QJsonValue::Null);
    QTest::newRow("no pin") << QByteArray(R"({"other":"x"})") << QJsonValue(QJsonValue::Null);
    QTest::newRow("not JSON") << QByteArray("advertisedAddress=1.2.3.4") << QJsonValue(QJsonValue::Null);
    QTest::newRow("an array") << QByteArray(R"(["192.168.1.20"])") << QJsonValue(QJsonValue::Null);
    QTest::newRow("missing file") << QByteArray() << QJsonValue(QJsonValue::Null);
}

void BridgeServerStandInTest::advertisedAddressFromConfig() {
    QFETCH(QByteArray, config);
    QFETCH(QJsonValue, expected);

    QTemporaryDir home;
    const QString dataDir = home.filePath(QStringLiteral("data"));
    const QString configPath = QDir(dataDir).filePath(QStringLiteral("config.json"));
    if (!config.isEmpty()) {
        // The server has not run yet, so its directory must be made before the file can be
        // written. The file is closed on leaving the block and is complete when the server reads
        // it.
        QVERIFY(QDir().mkpath(dataDir));
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
    }
    StandInProcess server({}, dataDir);
    QVERIFY(server.start());
    const HttpResult result = server.get(QStringLiteral("/api/bridge-status"));
    QCOMPARE(result.status, 200);
    // The whole object is compared, so the key has to be there with null when nothing is pinned.
    QCOMPARE(result.json(), QJsonObject({{QStringLiteral("advertisedAddress"), expected}}));

    QFile file(configPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The server's own file is left as it was, or created as an empty object so that a pin can be added
    // later.
    QCOMPARE(file.readAll(), config.isEmpty() ? QByteArray("{}\n") : config);
    file.close();

    // Read at start only: a change shows after the next start.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"advertisedAddress":"172.16.0.3"})");
    // Closed before the request, so that the new content is really in the file. Otherwise an
    // unchanged answer would prove nothing.
    file.close();
    QCOMPARE(
        server.get(QStringLiteral("/api/bridge-status")).json().value(QStringLiteral("advertisedAddress")),
        expected);
}

// Writes HTTP by hand on one socket, because a network manager would decide for itself which
// connection each request takes.
void BridgeServerStandInTest::keepsConnectionsAlive() {
    StandInProcess server;
    QVERIFY(server.start());
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({QSslCertificate(server.caCertificateDer(), QSsl::Der)});
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.httpsPort());
    QVERIFY2(socket.waitForEncrypted(15000), qPrintable(socket.errorString()));
    // Two requests in one go, then a third after the answers: all on the same connection, answered in order.
    socket.write("GET /api/bridge-status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                 "POST /api/ui-language HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 15\r\n\r\n{\"locale\":\"de\"}");
    QByteArray received;
    // Counts status lines, and so answers, whatever pieces the bytes arrive in.
    const auto answers = [&received] { return received.count("HTTP/1.1 200 OK"); };
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            // Two status lines alone do not mean that the second body is complete. The language
            // answer is an object within an object and ends in two braces, so the wait lasts until
            // those have arrived.
            return answers() == 2 && received.endsWith("}}");
        },
        15000));
    // The bodies stand in the order of the requests, which is how a client tells answers apart on
    // one connection.
    QVERIFY(received.indexOf("advertisedAddress") < received.indexOf("localePreference"));
    QVERIFY(received.contains("Connection: keep-alive"));
    // Emptied so that the checks below see the third answer alone.
    received.clear();
    // This request asks for the connection to be closed, so the end of the answer shows as a
    // closed socket and no length has to be read from the headers.
    socket.write(
        "GET /api/connection-inspector?monitor=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        15000));
    // Picks up bytes that may have come in after the last read within the wait.
    received += socket.readAll();
    QVERIFY(received.startsWith("HTTP/1.1 200 OK"));
    QVERIFY(received.contains("Connection: close"));
    QVERIFY(received.contains("\"totalOpened\""));
}

// A request with two Content-Length headers that disagree is refused and its connection closed, so the
// bytes after it are never read as a request of their own; the same length twice is one length.
void BridgeServerStandInTest::contentLengthsMustAgree_data() {
    QTest::addColumn<QByteArray>("lengths");
    QTest::addColumn<QByteArray>("firstStatus");
    // The number of status lines expected before the connection closes.
    QTest::addColumn<int>("answers");
    QTest::newRow("conflicting") << QByteArray("Content-Length: 15\r\nContent-Length: 0\r\n")
                                 << QByteArray("HTTP/1.1 400 ") << 1;
    // Header names do not depend on case, so these two are the same header with different values.
    // Here the second length is longer than the 15 bytes of the body, where the first row has a
    // shorter one.
    QTest::newRow("conflicting, other spelling")
        << QByteArray("Content-Length: 15\r\ncontent-length: 18\r\n") << QByteArray("HTTP/1.1 400 ") << 1;
    QTest::newRow("the same twice") << QByteArray("Content-Length: 15\r\nContent-Length: 15\r\n")
                                    << QByteArray("HTTP/1.1 200 ") << 2;
}

void BridgeServerStandInTest::contentLengthsMustAgree() {
    QFETCH(QByteArray, lengths);
    QFETCH(QByteArray, firstStatus);
    QFETCH(int, answers);
    if (!badRequestServer) {
        badRequestServer = std::make_unique<StandInProcess>();
        QVERIFY(badRequestServer->start());
    }
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({QSslCertificate(badRequestServer->caCertificateDer(), QSsl::Der)});
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), badRequestServer->httpsPort());
    QVERIFY2(socket.waitForEncrypted(15000), qPrintable(socket.errorString()));
    // The body read by the shorter length would leave "GET …" to be read as the next request.
    socket.write("POST /api/ui-language HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                 lengths +
                 "\r\n{\"locale\":\"de\"}GET /api/bridge-status HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Connection: close\r\n\r\n");
    // The connection closes in each row, either after the refusal or because the second request
    // asks for it, so the wait can simply last until then.
    QByteArray received;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     received += socket.readAll();
                     return socket.state() == QAbstractSocket::UnconnectedState;
                 },
                 15000),
             received.constData());
    received += socket.readAll();
    QVERIFY2(received.startsWith(firstStatus), received.constData());
    // One status line shows that the GET behind the refused request got no answer. With equal
    // lengths the body ends after 15 bytes, the GET is read as a request of its own, and there are
    // two.
    QCOMPARE(int(received.count("HTTP/1.1 ")), answers);
    // The process is shared, so a refused request must not have brought it down for the tests that
    // follow.
    QCOMPARE(badRequestServer->process().state(), QProcess::Running);
}

// Uses plain HTTP on a port of its own, apart from the HTTPS port that the other tests talk to.
void BridgeServerStandInTest::servesThePlayerPage() {
    StandInProcess server;
    QVERIFY(server.start());
    QNetworkAccessManager network;
    const auto fetch = [&network, &server](const QString& path) {
        QNetworkReply* reply = network.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.httpPort()).arg(path))));
        // The outcome is not checked here: a request without an answer has no status, which reads
        // as 0 and fails the comparison in the test.
        [[maybe_unused]] const bool finished =
            QTest::qWaitFor([reply] { return reply->isFinished(); }, 15000);
        // The reply is deleted only when the event loop runs again, so its status and body can
        // still be read below.
        reply->deleteLater();
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                              reply->readAll());
    };
    const auto [status, page] = fetch(QStringLiteral("/"));
    QCOMPARE(status, 200);
    QVERIFY(page.contains("<title>Tolva Audio Lumaro Player</title>"));
    // The control routes are not offered on this port. The same GET on the HTTPS port gives 405,
    // because the path is known there; here it is 404.
    QCOMPARE(fetch(QStringLiteral("/api/stop")).first, 404);
}

// The tests need an event loop but no windows, so this main creates an application object without
// a GUI. The generated file after it is needed because a class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(BridgeServerStandInTest)
#include "test_bridge_server_standin.moc"
