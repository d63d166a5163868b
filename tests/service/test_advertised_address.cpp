#include "AdvertisedAddress.h"
#include "AwaitTask.h"
#include "BridgeAPI.h"
#include "BridgeService.h"
#include "Failure.h"
#include "ManagerError.h"
#include "ServiceFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <net/if.h>
#include <sys/socket.h>

using Entries = std::vector<InterfaceAddress>;
using Pin = std::optional<QString>;
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Pin)

namespace {

constexpr unsigned int up = IFF_UP;

InterfaceAddress entry(unsigned int flags, const char* host, int family = AF_INET) {
    return {flags, family, QString::fromLatin1(host)};
}

} // namespace

class AdvertisedAddressTest : public QObject {
    Q_OBJECT

private slots:
    void filter_data() {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("link-local and loopback dropped")
            << Entries{entry(up, "192.168.1.20"), entry(up, "169.254.3.4"),
                       entry(up | IFF_LOOPBACK, "127.0.0.1")}
            << QStringList{"192.168.1.20"};
        QTest::newRow("same address on two interfaces once")
            << Entries{entry(up, "10.0.0.7"), entry(up | IFF_RUNNING, "10.0.0.7")} << QStringList{"10.0.0.7"};
        QTest::newRow("plain character order")
            << Entries{entry(up, "192.168.1.9"), entry(up, "192.168.1.10"), entry(up, "10.0.0.7")}
            << QStringList{"10.0.0.7", "192.168.1.10", "192.168.1.9"};
        QTest::newRow("down interface dropped, running not required")
            << Entries{entry(IFF_RUNNING, "10.1.1.1"), entry(up, "10.2.2.2")} << QStringList{"10.2.2.2"};
        QTest::newRow("IPv6 and addressless entries dropped")
            << Entries{entry(up, "fe80::1", AF_INET6), InterfaceAddress{up, AF_UNSPEC, std::nullopt},
                       InterfaceAddress{up, AF_INET, std::nullopt}}
            << QStringList{};
        QTest::newRow("169.254 only as a prefix")
            << Entries{entry(up, "10.169.254.1")} << QStringList{"10.169.254.1"};
    }
    void filter() {
        QFETCH(Entries, entries);
        QFETCH(QStringList, addresses);
        QCOMPARE(advertisableIPv4(entries), addresses);
    }

    void systemListFollowsTheRules() {
        const QStringList addresses = BridgeService::availableIPv4();
        QStringList sorted = addresses;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(addresses, sorted);
        for (const QString& address : addresses) {
            QVERIFY(!address.startsWith(QStringLiteral("127.")));
            QVERIFY(!address.startsWith(QStringLiteral("169.254.")));
            QCOMPARE(addresses.count(address), 1);
        }
    }

    void pinned_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Pin>("pin");
        QTest::newRow("exact key") << QByteArray("{\"advertisedAddress\": \"10.0.0.7\", \"x\": 1}")
                                   << Pin("10.0.0.7");
        QTest::newRow("other capitals")
            << QByteArray("{\"AdvertisedAddress\": \"10.0.0.8\"}") << Pin("10.0.0.8");
        QTest::newRow("value not validated or trimmed")
            << QByteArray("{\"advertisedaddress\": \" odd \"}") << Pin(" odd ");
        QTest::newRow("number value") << QByteArray("{\"advertisedAddress\": 10}") << Pin();
        QTest::newRow("null value") << QByteArray("{\"advertisedAddress\": null}") << Pin();
        QTest::newRow("no key") << QByteArray("{\"port\": 43822}") << Pin();
        QTest::newRow("top-level array") << QByteArray("[\"advertisedAddress\", \"10.0.0.7\"]") << Pin();
        QTest::newRow("not JSON") << QByteArray("advertisedAddress=10.0.0.7") << Pin();
        QTest::newRow("missing file") << QByteArray() << Pin();
    }
    void pinned() {
        QFETCH(QByteArray, file);
        QFETCH(Pin, pin);
        TemporaryHome home;
        if (!file.isNull())
            writeFile(BridgeService::configurationFile(), file);
        QCOMPARE(BridgeService::pinnedIPv4(), pin);
    }

    void rewrite_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Pin>("address");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("pin replaces every case variant")
            << QByteArray("{\"zeta\": \"a/b\", \"ADVERTISEDADDRESS\": \"1.1.1.1\", \"advertisedAddress\": "
                          "\"2.2.2.2\", \"alpha\": [1, 2.5, {\"k\": null}]}")
            << Pin("10.0.0.7")
            << QByteArray(
                   "{\n    \"advertisedAddress\": \"10.0.0.7\",\n    \"alpha\": [\n        1,\n        2.5,\n"
                   "        {\n            \"k\": null\n        }\n    ],\n    \"zeta\": \"a/b\"\n}\n");
        QTest::newRow("automatic removes the pin")
            << QByteArray("{\"advertisedAddress\": \"2.2.2.2\", \"url\": \"https://x/y\"}") << Pin()
            << QByteArray("{\n    \"url\": \"https://x/y\"\n}\n");
        QTest::newRow("large integers kept exactly") << QByteArray("{\"id\": 9007199254740993}") << Pin()
                                                     << QByteArray("{\n    \"id\": 9007199254740993\n}\n");
    }
    void rewrite() {
        QFETCH(QByteArray, file);
        QFETCH(Pin, address);
        QFETCH(QByteArray, expected);
        QCOMPARE(withPinnedAddress(file, address), expected);
    }

    void rewriteRejects() {
        try {
            withPinnedAddress(QByteArrayLiteral("[1, 2]"), Pin("10.0.0.7"));
            QFAIL("an array was accepted");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::invalidResponse);
        }
        try {
            withPinnedAddress(QByteArrayLiteral("{\"a\": "), Pin());
            QFAIL("broken JSON was accepted");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain(), PlatformError::Domain::json);
        }
    }

    void addressNotInTheListTouchesNothing() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("running"));
        writeFile(BridgeService::configurationFile(), QByteArrayLiteral("{}"));
        const QString address = QStringLiteral("203.0.113.77");
        QVERIFY(!BridgeService::availableIPv4().contains(address));
        try {
            TestSupport::awaitTask(
                BridgeService(launchctl.path())
                    .changeIPv4(address, BridgeAPI(BridgeService::caCertificate(), unreachableBaseUrl())));
            QFAIL("an address that is not ours was accepted");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::invalidIPv4);
        }
        QVERIFY(launchctl.calls().isEmpty());
        QCOMPARE(fileContent(BridgeService::configurationFile()), QByteArrayLiteral("{}"));
    }

    void unknownAgentTouchesNothing() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("unknown"));
        writeFile(BridgeService::configurationFile(),
                  QByteArrayLiteral("{\"advertisedAddress\":\"1.2.3.4\"}"));
        try {
            TestSupport::awaitTask(
                BridgeService(launchctl.path())
                    .changeIPv4(Pin(), BridgeAPI(BridgeService::caCertificate(), unreachableBaseUrl())));
            QFAIL("changed with an unknown agent state");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::commandFailed);
            QCOMPARE(error.description(), QStringLiteral("launchctl status unavailable"));
        }
        QCOMPARE(launchctl.calls().size(), 1);
        QCOMPARE(BridgeService::pinnedIPv4(), Pin("1.2.3.4"));
    }

    void stoppedAgentStaysStopped() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("stopped"));
        writeFile(BridgeService::configurationFile(),
                  QByteArrayLiteral("{\"AdvertisedAddress\":\"1.2.3.4\",\"port\":1}"));
        TestSupport::awaitTask(
            BridgeService(launchctl.path())
                .changeIPv4(Pin(), BridgeAPI(BridgeService::caCertificate(), unreachableBaseUrl())));
        QCOMPARE(launchctl.calls(), QStringList{QStringLiteral("print ") + BridgeService::target()});
        QCOMPARE(fileContent(BridgeService::configurationFile()),
                 QByteArrayLiteral("{\n    \"port\": 1\n}\n"));
    }

    void pinAnAvailableAddress() {
        const QStringList addresses = BridgeService::availableIPv4();
        if (addresses.isEmpty())
            QSKIP("this machine has no advertisable IPv4 address");
        TemporaryHome home;
        FakeLaunchctl launchctl;
        writeFile(BridgeService::configurationFile(),
                  QByteArrayLiteral("{\"advertisedADDRESS\":\"1.2.3.4\"}"));
        TestSupport::awaitTask(BridgeService(launchctl.path())
                                   .changeIPv4(addresses.first(), BridgeAPI(BridgeService::caCertificate(),
                                                                            unreachableBaseUrl())));
        const QJsonObject object =
            QJsonDocument::fromJson(fileContent(BridgeService::configurationFile())).object();
        QCOMPARE(object.keys(), QStringList{QStringLiteral("advertisedAddress")});
        QCOMPARE(BridgeService::pinnedIPv4(), Pin(addresses.first()));
    }

    // A running agent is stopped (here by the unload) and started again whatever the update did.
    void runningAgentIsRestarted_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("startFails");
        QTest::addColumn<QString>("failure");
        QTest::newRow("update and start succeed") << QByteArray("{\"a\":1}") << false << "";
        QTest::newRow("update succeeds, start fails") << QByteArray("{\"a\":1}") << true << "start";
        QTest::newRow("missing file, start succeeds") << QByteArray() << false << "file";
        QTest::newRow("top-level array, start succeeds") << QByteArray("[]") << false << "invalidResponse";
        QTest::newRow("missing file, start fails") << QByteArray() << true << "start";
    }
    void runningAgentIsRestarted() {
        QFETCH(QByteArray, file);
        QFETCH(bool, startFails);
        QFETCH(QString, failure);
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("running"));
        if (startFails) {
            launchctl.set(QStringLiteral("bootstrap.status"), QStringLiteral("5"));
            launchctl.set(QStringLiteral("bootstrap.output"),
                          QStringLiteral("Bootstrap failed: 5: Input/output error"));
        }
        if (!file.isNull())
            writeFile(BridgeService::configurationFile(), file);
        QString outcome;
        try {
            TestSupport::awaitTask(
                BridgeService(launchctl.path())
                    .changeIPv4(Pin(), BridgeAPI(BridgeService::caCertificate(), unreachableBaseUrl())));
        } catch (const ManagerError& error) {
            outcome = error.which() == ManagerError::Case::invalidResponse ? QStringLiteral("invalidResponse")
                      : error.description() == u"Bootstrap failed: 5: Input/output error"
                          ? QStringLiteral("start")
                          : error.description();
        } catch (const PlatformError& error) {
            outcome = error.domain() == PlatformError::Domain::fileSystem ? QStringLiteral("file")
                                                                          : error.description();
        }
        QCOMPARE(outcome, failure);
        const QStringList calls = launchctl.calls();
        QVERIFY2(calls.size() >= 3 && calls[1] == QStringLiteral("print ") + BridgeService::target() &&
                     calls.contains(QStringLiteral("bootout ") + BridgeService::target()) &&
                     calls.last().startsWith(QStringLiteral("bootstrap ")),
                 qPrintable(calls.join(u',')));
        if (file == "{\"a\":1}")
            QCOMPARE(fileContent(BridgeService::configurationFile()),
                     QByteArrayLiteral("{\n    \"a\": 1\n}\n"));
    }
};

QTEST_GUILESS_MAIN(AdvertisedAddressTest)
#include "test_advertised_address.moc"
