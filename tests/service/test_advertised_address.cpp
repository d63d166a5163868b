/*
 * Checks how an IPv4 address to advertise is picked from interface records, read from a JSON
 * configuration file, rewritten in it and applied through BridgeService. The table tests feed
 * literal input to advertisableIPv4, pinnedAddressIn and withPinnedAddress; the service tests call
 * changeIPv4 on a fresh TemporaryHome with a FakeLaunchctl, then judge the result by the thrown
 * error, the recorded launchctl calls and the bytes left in the file. A slot ending in _data fills
 * the rows that its namesake fetches by column name, so names and types have to agree on both
 * sides. The fake's state has to be set before changeIPv4 runs.
 */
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
// Qt Test carries table cells by metatype. The macro specialises a Qt template, so these two lines
// have to stay at global scope and cannot move into the namespace below.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Pin)

namespace {

// Deliberately without IFF_RUNNING, so rows built with it show that an interface counts once it is
// up.
constexpr unsigned int up = IFF_UP;

// Sets an address in the record it builds; rows that need a record without one write
// InterfaceAddress out by hand with std::nullopt.
InterfaceAddress entry(unsigned int flags, const char* host, int family = AF_INET) {
    return {flags, family, QString::fromLatin1(host)};
}

} // namespace

// Qt Test runs a private slot as a test, once per row where a _data slot exists. The class has no
// data members, so no state passes from one test to the next through it.
class AdvertisedAddressTest : public QObject {
    Q_OBJECT

private slots:
    // The expected list is in output order, because the comparison in filter() is sensitive to
    // order as well as content.
    void filter_data() {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QStringList>("addresses");
        // All three interfaces are up, so the flag check cannot explain the two missing addresses.
        // The last record has both the loopback flag and a 127 address, so the row does not tell
        // which of them excludes it.
        QTest::newRow("link-local and loopback dropped")
            << Entries{entry(up, "192.168.1.20"), entry(up, "169.254.3.4"),
                       entry(up | IFF_LOOPBACK, "127.0.0.1")}
            << QStringList{"192.168.1.20"};
        // The two records differ in their flags, so duplicates have to be found by address text
        // and not by comparing whole records.
        QTest::newRow("same address on two interfaces once")
            << Entries{entry(up, "10.0.0.7"), entry(up | IFF_RUNNING, "10.0.0.7")} << QStringList{"10.0.0.7"};
        QTest::newRow("plain character order")
            << Entries{entry(up, "192.168.1.9"), entry(up, "192.168.1.10"), entry(up, "10.0.0.7")}
            << QStringList{"10.0.0.7", "192.168.1.10", "192.168.1.9"};
        // The first record is running but not up and goes; the second is up but not running and
        // stays.
        QTest::newRow("down interface dropped, running not required")
            << Entries{entry(IFF_RUNNING, "10.1.1.1"), entry(up, "10.2.2.2")} << QStringList{"10.2.2.2"};
        // The last record has the right family but no address, so the family alone is no licence
        // to read the optional. With nothing left the result is an empty list, not an error.
        QTest::newRow("IPv6 and addressless entries dropped")
            << Entries{entry(up, "fe80::1", AF_INET6), InterfaceAddress{up, AF_UNSPEC, std::nullopt},
                       InterfaceAddress{up, AF_INET, std::nullopt}}
            << QStringList{};
        // The address contains 169.254 from its second octet on; a substring search in place of a
        // prefix test would drop it.
        QTest::newRow("169.254 only as a prefix")
            << Entries{entry(up, "10.169.254.1")} << QStringList{"10.169.254.1"};
    }
    void filter() {
        QFETCH(Entries, entries);
        QFETCH(QStringList, addresses);
        QCOMPARE(advertisableIPv4(entries), addresses);
    }

    // The real interfaces differ from machine to machine, so this checks properties of the list
    // and no fixed values. An empty list passes.
    void systemListFollowsTheRules() {
        const QStringList addresses = BridgeService::availableIPv4();
        // Sorting a copy with QString's own comparison gives the same character order that the
        // filter table expects.
        QStringList sorted = addresses;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(addresses, sorted);
        for (const QString& address : addresses) {
            QVERIFY(!address.startsWith(QStringLiteral("127.")));
            QVERIFY(!address.startsWith(QStringLiteral("169.254.")));
            QCOMPARE(addresses.count(address), 1);
        }
    }

    // A null file means that no file is written, and an empty Pin means that no pinned address is
    // found. Broken or unsuitable content is expected to read as no pin and not to throw.
    void pinned_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Pin>("pin");
        QTest::newRow("exact key") << QByteArray("{\"advertisedAddress\": \"10.0.0.7\", \"x\": 1}")
                                   << Pin("10.0.0.7");
        QTest::newRow("other capitals")
            << QByteArray("{\"AdvertisedAddress\": \"10.0.0.8\"}") << Pin("10.0.0.8");
        // The escape stands for a capital A, so the key has to be decoded before it is compared.
        // Matching raw bytes would miss it.
        QTest::newRow("key spelled with an escape")
            << QByteArray("{\"advertised\\u0041ddress\": \"10.0.0.9\"}") << Pin("10.0.0.9");
        // The blanks on both sides come back untouched: reading a pin does not check that it is an
        // address.
        QTest::newRow("value not validated or trimmed")
            << QByteArray("{\"advertisedaddress\": \" odd \"}") << Pin(" odd ");
        // The escape stands for the digit 7, so the value is decoded just as the key is.
        QTest::newRow("value escapes resolved")
            << QByteArray("{\"advertisedAddress\": \"10.0.0.\\u0037\"}") << Pin("10.0.0.7");
        // A value that is not a string gives no pin; the number is not turned into the text 10.
        QTest::newRow("number value") << QByteArray("{\"advertisedAddress\": 10}") << Pin();
        QTest::newRow("null value") << QByteArray("{\"advertisedAddress\": null}") << Pin();
        // The first matching key holds a number, and the search has to go on to the later spelling
        // instead of ending there.
        QTest::newRow("a number under one spelling does not hide the text under another")
            << QByteArray("{\"ADVERTISEDADDRESS\": 5, \"advertisedAddress\": \"10.0.0.7\"}")
            << Pin("10.0.0.7");
        QTest::newRow("an object under one spelling does not hide the text under another")
            << QByteArray("{\"advertisedaddress\": {\"x\": 1}, \"AdvertisedAddress\": \"10.0.0.7\"}")
            << Pin("10.0.0.7");
        // The byte 0xFF cannot occur in UTF-8. The value is refused as a whole, not returned with
        // a replacement character in it.
        QTest::newRow("value not valid UTF-8")
            << QByteArray("{\"advertisedAddress\": \"10.0.0.\xff\"}") << Pin();
        // The escape is half of a surrogate pair with no partner, so the string has no valid text
        // even though its syntax is correct.
        QTest::newRow("value with a lone surrogate")
            << QByteArray("{\"advertisedAddress\": \"10.0.0.7\\ud800\"}") << Pin();
        // The first number is 2^64 - 1 and the second lies one below the smallest signed 64-bit
        // integer. Members that are not the pin need only be well-formed, not fit a numeric type.
        QTest::newRow("integers beyond 64 bits elsewhere")
            << QByteArray("{\"max\": 18446744073709551615, \"min\": -9223372036854775809, "
                          "\"advertisedAddress\": \"10.0.0.7\"}")
            << Pin("10.0.0.7");
        // 1e400 is beyond the largest double, about 1.8e308, yet it is valid JSON and must not
        // cost the pin.
        QTest::newRow("1e400 elsewhere")
            << QByteArray("{\"big\": 1e400, \"advertisedAddress\": \"10.0.0.7\"}") << Pin("10.0.0.7");
        // Bad bytes in another member's key or value are passed over. In the pin's own value they
        // would make it unreadable, as in the row with 10.0.0.\xff.
        QTest::newRow("invalid UTF-8 elsewhere")
            << QByteArray("{\"name\": \"caf\xe9\", \"k\xff\": 1, \"advertisedAddress\": \"10.0.0.7\"}")
            << Pin("10.0.0.7");
        // A reader that calls itself once per level would need 200000 nested calls to get past
        // this value, so skipping it has to work without deep recursion or a low depth limit.
        QTest::newRow("deeply nested value elsewhere")
            << QByteArray("{\"deep\": " + QByteArray(200000, '[') + QByteArray(200000, ']') +
                          ", \"advertisedAddress\": \"10.0.0.7\"}")
            << Pin("10.0.0.7");
        // The three leading bytes are U+FEFF in UTF-8. They are skipped once, and ordinary JSON
        // blanks may follow them and also trail the object.
        QTest::newRow("byte order mark and blanks")
            << QByteArray("\xEF\xBB\xBF \r\n{\"advertisedAddress\":\"10.0.0.7\"}\n\t") << Pin("10.0.0.7");
        // U+FEFF inside a string is text; only the file's first bytes may be a byte order mark.
        QTest::newRow("value starting with U+FEFF") << QByteArray("{\"advertisedAddress\": \"\xEF\xBB\xBF"
                                                                  "10.0.0.7\"}")
                                                    << Pin(QStringView(u"\uFEFF10.0.0.7").toString());
        QTest::newRow("value holding U+FEFF")
            << QByteArray("{\"advertisedAddress\": \"10.0\xEF\xBB\xBF.0.7\"}")
            << Pin(QStringView(u"10.0\uFEFF.0.7").toString());
        // Decoded and raw pieces have to join in order: the escape gives 1, then U+FEFF, then 0.
        QTest::newRow("U+FEFF after an escape") << QByteArray("{\"advertisedAddress\": \"\\u0031\xEF\xBB\xBF"
                                                              "0\"}")
                                                << Pin(QStringView(u"1\uFEFF0").toString());
        // Same three bytes twice: the first set is the mark and disappears, the second is inside
        // the string and stays.
        QTest::newRow("byte order mark, then a value starting with U+FEFF")
            << QByteArray("\xEF\xBB\xBF{\"advertisedAddress\": \"\xEF\xBB\xBFx\"}")
            << Pin(QStringView(u"\uFEFFx").toString());
        // U+FEFF is part of the key, so the key no longer matches. The literal is split because
        // the a that follows is a hex digit and would be read as part of the \xBF escape.
        QTest::newRow("key starting with U+FEFF is another key")
            << QByteArray("{\"\xEF\xBB\xBF"
                          "advertisedAddress\": \"10.0.0.7\"}")
            << Pin();
        QTest::newRow("no key") << QByteArray("{\"port\": 43822}") << Pin();
        // Both strings are there, but as array elements; a pin has to be a member of the top-level
        // object.
        QTest::newRow("top-level array") << QByteArray("[\"advertisedAddress\", \"10.0.0.7\"]") << Pin();
        QTest::newRow("not JSON") << QByteArray("advertisedAddress=10.0.0.7") << Pin();
        // The pin is complete before the error. A reader that stopped at the first match would
        // return it, so the whole text has to be checked first; the next rows do the same with
        // other endings.
        QTest::newRow("trailing comma") << QByteArray("{\"advertisedAddress\": \"10.0.0.7\",}") << Pin();
        QTest::newRow("text after the object")
            << QByteArray("{\"advertisedAddress\": \"10.0.0.7\"} x") << Pin();
        QTest::newRow("unterminated") << QByteArray("{\"advertisedAddress\": \"10.0.0.7\"") << Pin();
        // QByteArray() is null, unlike QByteArray(""), which is empty but not null. pinned() uses
        // the difference to leave the file out.
        QTest::newRow("missing file") << QByteArray() << Pin();
    }
    void pinned() {
        QFETCH(QByteArray, file);
        QFETCH(Pin, pin);
        TemporaryHome home;
        // Tests for null and not for empty, so an empty file could still be written by a row.
        if (!file.isNull())
            writeFile(home.layout().configurationFile(), file);
        QCOMPARE(BridgeService(home.layout()).pinnedIPv4(), pin);
    }

    // An empty address means automatic, that is, no pin. The expected column is compared byte for
    // byte, so blanks and line breaks in it count.
    void rewrite_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Pin>("address");
        QTest::addColumn<QByteArray>("expected");
        const Pin pin("10.0.0.7");
        // The new member stands between zeta and alpha, where the first variant was, and takes the
        // usual spelling. The second variant goes together with its comma, and the unescaped slash
        // stays as it is.
        QTest::newRow("pin replaces every case variant in place of the first")
            << QByteArray("{\"zeta\": \"a/b\", \"ADVERTISEDADDRESS\": \"1.1.1.1\", \"advertisedAddress\": "
                          "\"2.2.2.2\", \"alpha\": [1, 2.5, {\"k\": null}]}")
            << pin
            << QByteArray("{\"zeta\": \"a/b\", \"advertisedAddress\": \"10.0.0.7\", \"alpha\": [1, 2.5, "
                          "{\"k\": null}]}");
        QTest::newRow("automatic removes the pin")
            << QByteArray("{\"advertisedAddress\": \"2.2.2.2\", \"url\": \"https://x/y\"}") << Pin()
            << QByteArray("{\"url\": \"https://x/y\"}");
        // Two of five members go, one comma with each, leaving a, b and c correctly separated. The
        // number 2 is no readable pin but is removed all the same.
        QTest::newRow("automatic removes every variant, whatever its value")
            << QByteArray(
                   "{\"a\": 1, \"ADVERTISEDaddress\": 2, \"b\": 3, \"advertisedAddress\": \"x\", \"c\": 4}")
            << Pin() << QByteArray("{\"a\": 1, \"b\": 3, \"c\": 4}");
        // The reader passes over the 5, but the rewrite has to treat that member as a variant, or
        // two spellings of the key would remain.
        QTest::newRow("a non-text variant is replaced too")
            << QByteArray("{\"AdvertisedAddress\": 5, \"advertisedaddress\": \"1.2.3.4\"}") << pin
            << QByteArray("{\"advertisedAddress\": \"10.0.0.7\"}");
        QTest::newRow("integers beyond 64 bits kept, pin added")
            << QByteArray("{\"max\": 18446744073709551615, \"min\": -9223372036854775809}") << pin
            << QByteArray("{\"max\": 18446744073709551615, \"min\": -9223372036854775809, "
                          "\"advertisedAddress\": \"10.0.0.7\"}");
        // Reading 18446744073709551615 into a double would write back 18446744073709551616, so the
        // digits have to be kept as text.
        QTest::newRow("integers beyond 64 bits kept, pin freed")
            << QByteArray("{\"max\": 18446744073709551615, \"advertisedAddress\": \"1.2.3.4\", \"min\": "
                          "-9223372036854775809}")
            << Pin() << QByteArray("{\"max\": 18446744073709551615, \"min\": -9223372036854775809}");
        // Nothing is removed or added, yet the row would catch a parse and re-serialise:
        // 9007199254740993 is 2^53 + 1 and has no double, and 1.50 would lose its zero.
        QTest::newRow("numbers kept as written")
            << QByteArray(
                   "{\"id\": 9007199254740993, \"f\": 1.50, \"e\": 1E+2, \"big\": 1e400, \"neg\": -0.0}")
            << Pin()
            << QByteArray(
                   "{\"id\": 9007199254740993, \"f\": 1.50, \"e\": 1E+2, \"big\": 1e400, \"neg\": -0.0}");
        // The stray bytes come through unchanged, which a round trip through QString would not
        // manage. The edit has to work on the file's bytes.
        QTest::newRow("invalid UTF-8 elsewhere kept")
            << QByteArray(
                   "{\"name\": \"caf\xe9\", \"k\xff\": [\"\xc3\"], \"advertisedAddress\": \"1.2.3.4\"}")
            << pin
            << QByteArray(
                   "{\"name\": \"caf\xe9\", \"k\xff\": [\"\xc3\"], \"advertisedAddress\": \"10.0.0.7\"}");
        // Both members named a survive, though an object keyed by name would merge them. The new
        // member copies the comma gap and colon spacing of the last member, not the odd spacing of
        // the first, and the blank before the brace stays.
        QTest::newRow("escapes, duplicates and spacing elsewhere kept")
            << QByteArray("{ \"a\\/b\" :\t\"x\\u00e9\\n\" , \"a\": 1, \"a\": 2 }") << pin
            << QByteArray("{ \"a\\/b\" :\t\"x\\u00e9\\n\" , \"a\": 1, \"a\": 2, \"advertisedAddress\": "
                          "\"10.0.0.7\" }");
        // Only the key and the value are replaced; the two blanks on either side of the colon
        // belong to the file and stay.
        QTest::newRow("separator of the replaced member kept")
            << QByteArray("{\"advertisedAddress\"  :  \"1.2.3.4\"}") << pin
            << QByteArray("{\"advertisedAddress\"  :  \"10.0.0.7\"}");
        // The line break and four blanks come from the start of the last top-level member, not
        // from the deeper lines of its array. The comma goes directly after the closing bracket.
        QTest::newRow("pretty layout: new member laid out like the last")
            << QByteArray("{\n    \"a\": 1,\n    \"b\": [\n        2\n    ]\n}\n") << pin
            << QByteArray("{\n    \"a\": 1,\n    \"b\": [\n        2\n    ],\n    \"advertisedAddress\": "
                          "\"10.0.0.7\"\n}\n");
        // Here the comma before the member has to go, or a trailing comma would make the file
        // invalid. In the next row it is the comma after it.
        QTest::newRow("pretty layout: last member removed")
            << QByteArray("{\n    \"a\": 1,\n    \"advertisedAddress\": \"2.2.2.2\"\n}\n") << Pin()
            << QByteArray("{\n    \"a\": 1\n}\n");
        QTest::newRow("pretty layout: first member removed")
            << QByteArray("{\n    \"advertisedAddress\": \"2.2.2.2\",\n    \"a\": 1\n}\n") << Pin()
            << QByteArray("{\n    \"a\": 1\n}\n");
        // The blanks inside the braces go with the last member, while the line break after the
        // object is kept.
        QTest::newRow("only member removed")
            << QByteArray("{\n    \"advertisedAddress\": \"2.2.2.2\"\n}\n") << Pin() << QByteArray("{}\n");
        // With no member to copy a layout from, one blank after the colon is the default.
        QTest::newRow("empty object gets the pin")
            << QByteArray("{}") << pin << QByteArray("{\"advertisedAddress\": \"10.0.0.7\"}");
        QTest::newRow("compact object gets a compact pin")
            << QByteArray("{\"a\":1}") << pin << QByteArray("{\"a\":1,\"advertisedAddress\":\"10.0.0.7\"}");
        // When there is nothing to remove, even the byte order mark and the odd blanks come back
        // exactly.
        QTest::newRow("nothing to remove: unchanged")
            << QByteArray("\xEF\xBB\xBF {\"a\" : [ ] }\n\n") << Pin()
            << QByteArray("\xEF\xBB\xBF {\"a\" : [ ] }\n\n");
        // U+FEFF is written as its raw three bytes and not as an escape. rewrite() then reads it
        // back, which fails if the reader takes it for a byte order mark.
        QTest::newRow("pin starting with U+FEFF reads back")
            << QByteArray("{}") << Pin(QStringView(u"\uFEFF10.0.0.7").toString())
            << QByteArray("{\"advertisedAddress\": \"\xEF\xBB\xBF"
                          "10.0.0.7\"}");
        QTest::newRow("pin holding U+FEFF reads back")
            << QByteArray("{\"a\":1}") << Pin(QStringView(u"10.0\uFEFF.0.7").toString())
            << QByteArray("{\"a\":1,\"advertisedAddress\":\"10.0\xEF\xBB\xBF.0.7\"}");
        QTest::newRow("key spelled with an escape counts as the pin")
            << QByteArray("{\"advertised\\u0041ddress\": \"1.2.3.4\", \"b\": 1}") << Pin()
            << QByteArray("{\"b\": 1}");
    }
    // Checks the exact bytes first, then that the reader finds in them what was asked for: the new
    // pin, or none after a removal.
    void rewrite() {
        QFETCH(QByteArray, file);
        QFETCH(Pin, address);
        QFETCH(QByteArray, expected);
        const QByteArray rewritten = withPinnedAddress(file, address);
        QCOMPARE(rewritten, expected);
        QCOMPARE(pinnedAddressIn(rewritten), address);
    }

    // The json column tells which error is due: false for valid JSON that is not an object, true
    // for text that is not valid JSON.
    void rewriteRejects_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("json");
        QTest::newRow("array") << QByteArray("[1, 2]") << false;
        QTest::newRow("string") << QByteArray("\"advertisedAddress\"") << false;
        QTest::newRow("number") << QByteArray(" 5 ") << false;
        QTest::newRow("unterminated") << QByteArray("{\"a\": ") << true;
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("blanks only") << QByteArray(" \n") << true;
        QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}") << true;
        QTest::newRow("trailing comma in an array") << QByteArray("{\"a\": [1,]}") << true;
        // A JSON number may not go on after a leading 0, so the 1 is unexpected.
        QTest::newRow("leading zero") << QByteArray("{\"a\": 01}") << true;
        QTest::newRow("bare fraction") << QByteArray("{\"a\": .5}") << true;
        QTest::newRow("exponent without digits") << QByteArray("{\"a\": 1e}") << true;
        QTest::newRow("misspelt literal") << QByteArray("{\"a\": tru}") << true;
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}") << true;
        QTest::newRow("unquoted key") << QByteArray("{a: 1}") << true;
        // The C++ escape puts a real tab byte into the JSON string, where control characters have
        // to be escaped.
        QTest::newRow("control character in a string") << QByteArray("{\"a\": \"x\ty\"}") << true;
        QTest::newRow("unknown escape") << QByteArray("{\"a\": \"\\x\"}") << true;
        QTest::newRow("short unicode escape") << QByteArray("{\"a\": \"\\u12\"}") << true;
        QTest::newRow("text after the object") << QByteArray("{} {}") << true;
        QTest::newRow("unclosed nested object") << QByteArray("{\"a\": {\"b\": 1}") << true;
        QTest::newRow("array closed as object") << QByteArray("{\"a\": [1}") << true;
    }
    void rewriteRejects() {
        QFETCH(QByteArray, file);
        QFETCH(bool, json);
        // Both directions are tried, because removing a pin that is not there must still reject a
        // bad file and not return it unchanged.
        for (const Pin& address : {Pin(), Pin("10.0.0.7")}) {
            try {
                withPinnedAddress(file, address);
                QFAIL("the file was accepted");
            } catch (const ManagerError& error) {
                // Together with the check in the other handler, this ties the kind of error to the
                // row, so an array reported as a syntax error fails.
                QVERIFY(!json);
                QCOMPARE(error.which(), ManagerError::Case::invalidResponse);
            } catch (const PlatformError& error) {
                QVERIFY(json);
                QCOMPARE(error.domain(), PlatformError::Domain::json);
                QVERIFY2(error.description().contains(u"at offset"), qPrintable(error.description()));
            }
            // The same bytes that make the rewrite throw make the reader return no pin without
            // throwing.
            QCOMPARE(pinnedAddressIn(file), Pin());
        }
    }

    // The fake reports a running agent, so a stop or start before the address check would show up
    // among its calls.
    void addressNotInTheListTouchesNothing() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("running"));
        writeFile(home.layout().configurationFile(), QByteArrayLiteral("{}"));
        // This address is in a block reserved for documentation, so a machine should not have it.
        // The next line makes sure, since the test means nothing otherwise.
        const QString address = QStringLiteral("203.0.113.77");
        QVERIFY(!BridgeService::availableIPv4().contains(address));
        try {
            TestSupport::awaitTask(
                BridgeService(home.layout(), launchctl.path())
                    .changeIPv4(address, BridgeAPI(home.layout().caCertificate(), unreachableBaseUrl())));
            QFAIL("an address that is not ours was accepted");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::invalidIPv4);
        }
        // Not even a state probe is allowed: the address is checked before launchctl is asked.
        QVERIFY(launchctl.calls().isEmpty());
        QCOMPARE(fileContent(home.layout().configurationFile()), QByteArrayLiteral("{}"));
    }

    // With an unknown state it is unclear whether the agent would need a restart, so changeIPv4
    // has to give up before it writes.
    void unknownAgentTouchesNothing() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("unknown"));
        writeFile(home.layout().configurationFile(),
                  QByteArrayLiteral("{\"advertisedAddress\":\"1.2.3.4\"}"));
        try {
            TestSupport::awaitTask(
                BridgeService(home.layout(), launchctl.path())
                    .changeIPv4(Pin(), BridgeAPI(home.layout().caCertificate(), unreachableBaseUrl())));
            QFAIL("changed with an unknown agent state");
        } catch (const ManagerError& error) {
            QCOMPARE(error.which(), ManagerError::Case::commandFailed);
            QCOMPARE(error.description(),
                     QStringLiteral("launchctl-Status nicht verfügbar / launchctl status unavailable"));
        }
        // The one call is the probe that returned the unknown state; no stop or start follows it.
        QCOMPARE(launchctl.calls().size(), 1);
        QCOMPARE(BridgeService(home.layout()).pinnedIPv4(), Pin("1.2.3.4"));
    }

    // The parser's offset in English is no message for the user: the file is named and left as it was.
    void invalidConfigurationNamesTheFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("expected a key") << QByteArray("{ 4: 1}");
        QTest::newRow("unterminated") << QByteArray("{\"advertisedAddress\": \"1.2.3.4\"");
        QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}");
        QTest::newRow("control character in a string") << QByteArray("{\"a\": \"x\ty\"}");
        // Once the mark is skipped nothing is left, which is as invalid as the empty file in the
        // next row.
        QTest::newRow("byte order mark only") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("text after the object") << QByteArray("{} {}");
    }
    void invalidConfigurationNamesTheFile() {
        QFETCH(QByteArray, file);
        TemporaryHome home;
        FakeLaunchctl launchctl;
        // A stopped agent needs no stop or restart, so the error can come only from handling the
        // file.
        launchctl.setState(QStringLiteral("stopped"));
        writeFile(home.layout().configurationFile(), file);
        try {
            TestSupport::awaitTask(
                BridgeService(home.layout(), launchctl.path())
                    .changeIPv4(Pin(), BridgeAPI(home.layout().caCertificate(), unreachableBaseUrl())));
            QFAIL("an invalid configuration file was rewritten");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain(), PlatformError::Domain::json);
            // Comparing the whole text, ending in the path, rules out that the parser's own
            // message with its offset is passed on.
            QCOMPARE(error.description(),
                     QStringLiteral("Konfigurationsdatei ist kein gültiges JSON, nichts geändert / "
                                    "Configuration file is not valid JSON, nothing changed: ") +
                         home.layout().configurationFile());
        }
        QCOMPARE(fileContent(home.layout().configurationFile()), file);
    }

    void stoppedAgentStaysStopped() {
        TemporaryHome home;
        FakeLaunchctl launchctl;
        launchctl.setState(QStringLiteral("stopped"));
        writeFile(home.layout().configurationFile(),
                  QByteArrayLiteral("{\"AdvertisedAddress\":\"1.2.3.4\",\"port\":1}"));
        TestSupport::awaitTask(
            BridgeService(home.layout(), launchctl.path())
                .changeIPv4(Pin(), BridgeAPI(home.layout().caCertificate(), unreachableBaseUrl())));
        // The probe is the only call, so the change neither starts the stopped agent nor unloads
        // it.
        QCOMPARE(launchctl.calls(), QStringList{QStringLiteral("print ") + BridgeService::target()});
        QCOMPARE(fileContent(home.layout().configurationFile()), QByteArrayLiteral("{\"port\":1}"));
    }

    void pinAnAvailableAddress() {
        const QStringList addresses = BridgeService::availableIPv4();
        // changeIPv4 accepts only an address from this list, so without one there is nothing to
        // pin and the test is skipped.
        if (addresses.isEmpty())
            QSKIP("this machine has no advertisable IPv4 address");
        TemporaryHome home;
        FakeLaunchctl launchctl;
        writeFile(home.layout().configurationFile(),
                  QByteArrayLiteral("{\"advertisedADDRESS\":\"1.2.3.4\"}"));
        TestSupport::awaitTask(BridgeService(home.layout(), launchctl.path())
                                   .changeIPv4(addresses.first(), BridgeAPI(home.layout().caCertificate(),
                                                                            unreachableBaseUrl())));
        // Qt's parser reads the result here, so the check does not lean on the reader being
        // tested. The single key shows that the variant with other capitals was replaced, not
        // joined by a second one.
        const QJsonObject object =
            QJsonDocument::fromJson(fileContent(home.layout().configurationFile())).object();
        QCOMPARE(object.keys(), QStringList{QStringLiteral("advertisedAddress")});
        QCOMPARE(BridgeService(home.layout()).pinnedIPv4(), Pin(addresses.first()));
    }

    // A running agent is stopped (here by the unload) and started again whatever the update did.
    void runningAgentIsRestarted_data() {
        // An empty failure means that changeIPv4 returns normally. In the last row both the update
        // and the start fail, and the start's error is the one expected.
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
            // The fake lets bootstrap exit with 5 and print this text, which the handler below
            // recognises in the error's description.
            launchctl.set(QStringLiteral("bootstrap.status"), QStringLiteral("5"));
            launchctl.set(QStringLiteral("bootstrap.output"),
                          QStringLiteral("Bootstrap failed: 5: Input/output error"));
        }
        if (!file.isNull())
            writeFile(home.layout().configurationFile(), file);
        QString outcome;
        try {
            TestSupport::awaitTask(
                BridgeService(home.layout(), launchctl.path())
                    .changeIPv4(Pin(), BridgeAPI(home.layout().caCertificate(), unreachableBaseUrl())));
        } catch (const ManagerError& error) {
            // Reduces the error to the short names of the table. An unexpected error keeps its own
            // description, so a failed comparison shows what happened.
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
        // The size is tested first so that calls[1] exists. A second print shows the stop probing
        // for itself after the first probe; the unload leaves the agent unloaded, so the restart
        // at the end is a bootstrap and not a kickstart.
        QVERIFY2(calls.size() >= 3 && calls[1] == QStringLiteral("print ") + BridgeService::target() &&
                     calls.contains(QStringLiteral("bootout ") + BridgeService::target()) &&
                     calls.last().startsWith(QStringLiteral("bootstrap ")),
                 qPrintable(calls.join(u',')));
        // There was no pin to remove in these rows, so the file must be unchanged whether or not
        // the start worked.
        if (file == "{\"a\":1}")
            QCOMPARE(fileContent(home.layout().configurationFile()), QByteArrayLiteral("{\"a\":1}"));
    }
};

// Sets up a QCoreApplication, which gives the awaited tasks an event loop without a display. The
// moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AdvertisedAddressTest)
#include "test_advertised_address.moc"
