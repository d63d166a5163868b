/*
 * Checks the exact text that displayStatus, formattedDate, size, summaryText and formatConnections
 * produce in German and English. Small builders make snapshots, targets, groups and connections
 * with telltale numbers, a test puts them into an otherwise empty snapshot, and the resulting text
 * is compared whole, by line or by selected head lines. Tests with a matching _data slot run once
 * per table row, and values travel from table to test through the column names. Two tests change
 * the process-wide default locale and put it back before they compare, because a failed comparison
 * leaves the function at once.
 */
#include "ReportFormatting.h"

#include <QtTest>

#include <limits>

#include <optional>

using namespace Qt::StringLiterals;

// The data tables use these types as columns, and QtTest passes column values through Qt's
// meta-type system. The declarations have to stand at global scope, so they cannot move into the
// anonymous namespace below.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<ConnectionLimit>)
Q_DECLARE_METATYPE(ConnectionGroup)

namespace {

// Baseline that tests change field by field. With no groups, targets or connections,
// formatConnections returns an empty string, so whatever a test adds accounts for the whole text.
// The counters 3, 4, 9 and 812 reappear literally in the expected texts of summary_data and must
// change together with them.
InspectorSnapshot emptySnapshot() {
    // Designated initializers have to follow the order in which the struct declares its members,
    // so a reordered struct needs the same reordering here.
    return InspectorSnapshot{.enabled = true,
                             .logEnabled = false,
                             .status = u"NORMAL"_s,
                             .open = 3,
                             .newOpen60s = 4,
                             .peakOpen = 9,
                             .totalOpened = 812,
                             .capturedUtc = std::nullopt,
                             .selectedHqPlayerHost = QString(),
                             .limit = std::nullopt,
                             .groups = {},
                             .connections = {},
                             .hqPlayerTargets = {},
                             .manager = std::nullopt};
}

// Every counter differs from the others (base + n for the total, n for the last minute), so a swapped
// pair or a counter read from the wrong field shows up in the text.
ConnectionTarget target(const QString& host, const QString& status = u"NORMAL"_s, qint64 base = 100,
                        std::optional<QString> retryUtc = std::nullopt, qint64 open = 0) {
    // With base 100 the totals run from 101 to 107 and the last-minute values from 1 to 7; with
    // base 200 they run from 201 to 207 and 2 to 8. The division is integral, so bases that differ
    // by less than 100 can give the same last-minute values. The open count is not derived from
    // the base, which lets targetOrder use it as a position mark.
    const qint64 b = base;
    return ConnectionTarget{.host = host,
                            .status = status,
                            .retryUtc = std::move(retryUtc),
                            .open = open,
                            .attempts = b + 1,
                            .attempts60s = b / 100,
                            .connected = b + 2,
                            .connected60s = b / 100 + 1,
                            .closed = b + 3,
                            .closed60s = b / 100 + 2,
                            .connectFailures = b + 4,
                            .connectFailures60s = b / 100 + 3,
                            .connectTimeouts = b + 5,
                            .connectTimeouts60s = b / 100 + 4,
                            .commandTimeouts = b + 6,
                            .commandTimeouts60s = b / 100 + 5,
                            .deferred = b + 7,
                            .deferred60s = b / 100 + 6};
}

// The four numbers share one type, so swapped arguments still compile. The first rows of
// groupLines_data use a different value for each (2, 3725, 1536, 512) to make a mix-up visible.
ConnectionGroup group(const QString& name, qint64 open, qint64 oldest, qint64 rx, qint64 tx) {
    return ConnectionGroup{
        .target = name, .open = open, .oldestSeconds = oldest, .rxBytes = rx, .txBytes = tx};
}

// Five neighbouring parameters are strings, so their order needs care. The remote address comes
// before the local one here, while the report prints them as local → remote.
ConnectionEntry connection(qint64 id, const QString& name, const QString& owner, const QString& reason,
                           const QString& remote, const QString& local, qint64 age, qint64 rx, qint64 tx) {
    return ConnectionEntry{.id = id,
                           .target = name,
                           .owner = owner,
                           .reason = reason,
                           .remote = remote,
                           .local = local,
                           .ageSeconds = age,
                           .rxBytes = rx,
                           .txBytes = tx};
}

// Splitting keeps empty parts. An empty text gives one empty line, and a trailing line break gives
// an extra empty line at the end, so line counts also detect stray breaks.
QStringList lines(const QString& text) {
    return text.split(u'\n');
}

// The head lines of the target blocks (each follows the block's empty line), in report order.
QStringList targetHeads(const QString& report) {
    // The empty line before a block is part of the test for a head: the English caption "HQPlayer
    // connections for this address" starts with the same word but follows its head directly.
    const QStringList all = lines(report);
    QStringList heads;
    // Starting at 1 keeps the look-back in range and loses no head, since even a report that
    // begins with a target block has an empty first line.
    for (qsizetype i = 1; i < all.size(); ++i)
        if (all[i - 1].isEmpty() && all[i].startsWith(u"HQPlayer "_s))
            heads << all[i];
    return heads;
}

// Compares the common lines before the counts, so a failure shows the first differing line and not
// just two numbers. A failed QCOMPARE returns only from this helper and the calling test goes on,
// so a caller should make this its last step.
void compareLines(const QString& actual, const QStringList& expected) {
    const QStringList got = lines(actual);
    for (qsizetype i = 0; i < std::min(got.size(), expected.size()); ++i)
        QCOMPARE(got[i], expected[i]);
    QCOMPARE(got.size(), expected.size());
}

} // namespace

// QtTest runs the private slots as tests and treats a slot named X_data as the table for X. The
// two names have to stay in step, or the test runs without its rows and QFETCH finds no data.
class TestReportFormatting : public QObject {
    Q_OBJECT

private slots:
    void displayStatusWords_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("english");
        QTest::newRow("off") << u"OFF"_s << u"Aus"_s << u"Off"_s;
        QTest::newRow("deferred") << u"DEFERRED"_s << u"Zurückgestellt"_s << u"Deferred"_s;
        QTest::newRow("command timeout")
            << u"COMMAND_TIMEOUT"_s << u"Befehls-Timeout"_s << u"Command timeout"_s;
        QTest::newRow("connect failed")
            << u"CONNECT_FAILED"_s << u"Verbindungsfehler"_s << u"Connection failed"_s;
        QTest::newRow("normal") << u"NORMAL"_s << u"Normal"_s << u"Normal"_s;
        // A code outside the known ones reads as "Normal", not as the raw code or an empty string.
        // The same holds for a known code in the wrong case and for an empty one.
        QTest::newRow("unknown code") << u"WARMING_UP"_s << u"Normal"_s << u"Normal"_s;
        QTest::newRow("case matters") << u"off"_s << u"Normal"_s << u"Normal"_s;
        QTest::newRow("empty") << QString() << u"Normal"_s << u"Normal"_s;
    }
    void displayStatusWords() {
        QFETCH(QString, code);
        QFETCH(QString, german);
        QFETCH(QString, english);
        QCOMPARE(displayStatus(code, u"de"_s), german);
        QCOMPARE(displayStatus(code, u"en"_s), english);
    }

    // The accepted rows fix the strict form: date, "T", time with seconds, optional fraction, then
    // "Z" or an offset with a colon. Input that departs from it, or names an impossible date or
    // time, gives a dash and not a partly read value.
    void formattedDateReadsInternetTimeStamps_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("includeSeconds");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("zoneOffset");
        QTest::addColumn<QString>("expected");

        // The typed parameters turn a plain string or std::nullopt into the optional that the
        // column expects. QtTest checks the type of each streamed value against its column, so a
        // bare QString would not fit the first one. The order of streaming has to match the
        // addColumn calls above.
        const auto row = [](const char* name, std::optional<QString> text, bool seconds,
                            const QString& locale, int zoneOffset, const QString& expected) {
            QTest::newRow(name) << std::move(text) << seconds << locale << zoneOffset << expected;
        };
        const QString de = u"de_DE"_s;
        const QString en = u"en_US"_s;
        row("utc, short, de", u"2026-12-30T14:05:09Z"_s, false, de, 0, u"30.12.26 14:05"_s);
        row("utc, short, en", u"2026-12-30T14:05:09Z"_s, false, en, 0, u"12/30/26 2:05 PM"_s);
        row("utc, seconds, de", u"2026-12-30T14:05:09Z"_s, true, de, 0, u"30.12.26 14:05:09"_s);
        row("utc, seconds, en", u"2026-12-30T14:05:09Z"_s, true, en, 0, u"12/30/26 2:05:09 PM"_s);
        row("fraction", u"2026-12-30T14:05:09.250Z"_s, true, de, 0, u"30.12.26 14:05:09"_s);
        row("one fraction digit", u"2026-12-30T14:05:09.5Z"_s, true, de, 0, u"30.12.26 14:05:09"_s);
        // Rounding would carry .9999999 over to 14:05:10; the expected second stays 09.
        row("fraction is cut, not rounded", u"2026-12-30T14:05:09.9999999Z"_s, true, de, 0,
            u"30.12.26 14:05:09"_s);
        // The offset is subtracted to reach UTC: 14:05:09 at +02:00 is 12:05:09.
        row("positive offset", u"2026-12-30T14:05:09+02:00"_s, true, de, 0, u"30.12.26 12:05:09"_s);
        // 22:30 at -05:30 is 28:00 in UTC, which is 04:00 on the next day, so the date has to move
        // along with the time.
        row("negative offset across midnight", u"2026-12-30T22:30:00-05:30"_s, false, de, 0,
            u"31.12.26 04:00"_s);
        row("fraction and offset", u"2026-12-30T14:05:09.123+01:00"_s, false, de, 0, u"30.12.26 13:05"_s);
        // Here the output zone shifts and not the input: 3600 seconds east of UTC turns 23:00 into
        // midnight of the following day.
        row("shown in the given zone", u"2026-12-30T23:00:00Z"_s, false, de, 3600, u"31.12.26 00:00"_s);
        // -9000 seconds is two and a half hours west, so 14:05 becomes 11:35. An implementation
        // that kept only whole hours would fail here.
        row("shown in a half-hour zone", u"2026-12-30T14:05:09Z"_s, false, en, -9000, u"12/30/26 11:35 AM"_s);

        const QString dash = u"–"_s;
        // A missing time, an empty one and an unreadable one share the same dash, so the caller
        // cannot tell them apart from the text.
        row("absent", std::nullopt, false, de, 0, dash);
        row("empty", QString(), false, de, 0, dash);
        row("garbage", u"yesterday"_s, false, de, 0, dash);
        row("no zone", u"2026-12-30T14:05:09"_s, false, de, 0, dash);
        row("blank instead of T", u"2026-12-30 14:05:09Z"_s, false, de, 0, dash);
        row("basic format", u"20261230T140509Z"_s, false, de, 0, dash);
        row("no seconds", u"2026-12-30T14:05Z"_s, false, de, 0, dash);
        row("offset without colon", u"2026-12-30T14:05:09+0200"_s, false, de, 0, dash);
        row("dot without digits", u"2026-12-30T14:05:09.Z"_s, false, de, 0, dash);
        row("month 13", u"2026-13-01T00:00:00Z"_s, false, de, 0, dash);
        // The digits match the pattern, but the date does not exist. Checking the form alone is
        // not enough; the calendar has to be checked too.
        row("30 February", u"2026-02-30T00:00:00Z"_s, false, de, 0, dash);
        row("hour 24", u"2026-12-30T24:00:00Z"_s, false, de, 0, dash);
        row("offset hour 24", u"2026-12-30T14:05:09+24:00"_s, false, de, 0, dash);
        row("trailing text", u"2026-12-30T14:05:09Zx"_s, false, de, 0, dash);
        // In common regular expressions a closing $ also matches before a final line break. This
        // row and the next two keep the end of the text strict after "Z", after an offset and
        // after a fraction.
        row("trailing line break", u"2026-12-30T14:05:09Z\n"_s, false, de, 0, dash);
        row("trailing line break after an offset", u"2026-12-30T14:05:09+02:00\n"_s, false, de, 0, dash);
        row("trailing line break after a fraction", u"2026-12-30T14:05:09.250Z\n"_s, false, de, 0, dash);
        row("leading line break", u"\n2026-12-30T14:05:09Z"_s, false, de, 0, dash);
        row("leading blank", u" 2026-12-30T14:05:09Z"_s, false, de, 0, dash);
        // QChar::isDigit() is true for these Arabic-Indic digits, so a digit test built on it
        // would let the year through. Only 0 to 9 may count.
        row("non-ASCII digits", u"٢٠٢٦-12-30T14:05:09Z"_s, false, de, 0, dash);
    }
    void formattedDateReadsInternetTimeStamps() {
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, includeSeconds);
        QFETCH(QString, locale);
        QFETCH(int, zoneOffset);
        QFETCH(QString, expected);
        // The offset is in seconds east of UTC and makes a zone without daylight saving time, so
        // the expected texts do not depend on the machine's zone rules.
        const QTimeZone zone = zoneOffset == 0 ? QTimeZone::utc() : QTimeZone(zoneOffset);
        QCOMPARE(formattedDate(text, includeSeconds, QLocale(locale), zone), expected);
    }

    // Calls formattedDate without locale and zone to check its defaults. The expected text is
    // built from the system locale and zone passed explicitly, so the test holds on machines with
    // different settings.
    void formattedDateUsesTheSystemLocaleAndZone() {
        // Not the default locale the program may set for its own language.
        const QLocale previous;
        // A default-constructed QLocale copies the current default, so the line above has saved it
        // before it is replaced here.
        QLocale::setDefault(QLocale(u"ja_JP"_s));
        const std::optional<QString> text = u"2026-12-30T14:05:09Z"_s;
        const QString shown = formattedDate(text, false);
        // Restored before the comparison: a failing QCOMPARE returns immediately and would leave
        // the Japanese default in place for the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(shown, formattedDate(text, false, QLocale::system(), QTimeZone::systemTimeZone()));
        QCOMPARE(formattedDate(std::nullopt, true), u"–"_s);
    }

    // The steps are powers of 1024 although the units read KB and MB, and MB is the largest unit.
    // Values below 1024, negative ones included, stay whole bytes without a decimal.
    void sizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << u"0 B"_s;
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("1024") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.5 KB"_s;
        // The unit is chosen before rounding. 1048575 is still below 1024 * 1024, so it is divided
        // by 1024 to 1023.999 and then rounds to 1024.0 KB, not to 1.0 MB.
        QTest::newRow("1048575") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::newRow("1048576") << qint64(1048576) << u"1.0 MB"_s;
        // 1310720 / 1048576 is exactly 1.25, a true tie in binary, and the expected result goes to
        // the even digit 1.2.
        QTest::newRow("1.25 MB rounds to even") << qint64(1310720) << u"1.2 MB"_s;
        // The value does not fit into 32 bits, so a narrowed parameter would show. There is no GB
        // step: 5000000001 / 1048576 is about 4768.37, printed as 4768.4 MB.
        QTest::newRow("5 GB") << qint64(5000000001) << u"4768.4 MB"_s;
        QTest::newRow("negative") << qint64(-7) << u"-7 B"_s;
    }
    void sizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        // A German default locale would write "1,5"; the report always uses ".".
        const QLocale previous;
        QLocale::setDefault(QLocale(u"de_DE"_s));
        const QString shown = size(bytes);
        QLocale::setDefault(previous);
        QCOMPARE(shown, expected);
    }

    void groupLines_data() {
        QTest::addColumn<ConnectionGroup>("entry");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short target, en")
            << group(u"10.0.0.5:4321"_s, 2, 3725, 1536, 512) << u"en"_s
            << u"10.0.0.5:4321    Open: 2     Oldest: 01:02:05     RX (Receive) 1.5 KB     TX (Transmit) 512 B"_s;
        QTest::newRow("short target, de")
            << group(u"10.0.0.5:4321"_s, 2, 3725, 1536, 512) << u"de"_s
            << u"10.0.0.5:4321    Offen: 2     Älteste: 01:02:05     RX (Receive) 1.5 KB     TX (Transmit) 512 B"_s;
        QTest::newRow("16 characters")
            << group(u"sixteen-chars-ab"_s, 1, 0, 0, 0) << u"en"_s
            << u"sixteen-chars-ab Open: 1     Oldest: 00:00:00     RX (Receive) 0 B     TX (Transmit) 0 B"_s;
        QTest::newRow("17 characters get one space")
            << group(u"seventeen-chars-a"_s, 1, 59, 0, 0) << u"en"_s
            << u"seventeen-chars-a Open: 1     Oldest: 00:00:59     RX (Receive) 0 B     TX (Transmit) 0 B"_s;
        QTest::newRow("longer still one space")
            << group(u"a-very-long-target-name:4321"_s, 1, 3599, 2097152, 0) << u"en"_s
            << u"a-very-long-target-name:4321 Open: 1     Oldest: 00:59:59     RX (Receive) 2.0 MB     TX (Transmit) 0 B"_s;
        // 360000 seconds are exactly 100 hours. Hours are not wrapped into days or cut to two
        // digits; two is only the minimum width.
        QTest::newRow("100 hours")
            << group(u"t"_s, 0, 360000, 0, 0) << u"en"_s
            << u"t                Open: 0     Oldest: 100:00:00     RX (Receive) 0 B     "
               u"TX (Transmit) 0 B"_s;
        // An empty name still takes its full column, so 16 spaces of padding and the separating
        // one come before "Open".
        QTest::newRow("empty target")
            << group(QString(), 0, 60, 0, 0) << u"en"_s
            << u"                 Open: 0     Oldest: 00:01:00     RX (Receive) 0 B     "
               u"TX (Transmit) 0 B"_s;
        // "é" written as e + combining accent is one column wide.
        QTest::newRow("combining accent counts once")
            << group(u"cafe\u0301"_s, 0, 0, 0, 0) << u"en"_s
            << u"cafe\u0301             Open: 0     Oldest: 00:00:00     RX (Receive) 0 B     TX (Transmit) 0 B"_s;
    }
    // The group is the snapshot's only content, so the comparison covers the whole report and also
    // proves that no blank line or closing line break is added.
    void groupLines() {
        QFETCH(ConnectionGroup, entry);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        InspectorSnapshot snapshot = emptySnapshot();
        snapshot.groups = {entry};
        QCOMPARE(formatConnections(snapshot, language), expected);
    }

    // Adds sections one at a time to pin down where empty lines go: one before each target block
    // and one before the connection table, even when nothing stands above them. The report never
    // ends with a line break in these cases.
    void sectionsAndTheirSeparatingLines() {
        InspectorSnapshot snapshot = emptySnapshot();
        QCOMPARE(formatConnections(snapshot, u"en"_s), QString());

        snapshot.hqPlayerTargets = {target(u"10.0.0.9"_s)};
        const QString targetsOnly = formatConnections(snapshot, u"en"_s);
        QVERIFY(targetsOnly.startsWith(u"\nHQPlayer 10.0.0.9 · Normal · Open: 0\n"_s));
        // The six lines are the leading empty one, the head, the caption and three lines of
        // counters.
        QCOMPARE(lines(targetsOnly).size(), 6);
        QVERIFY(!targetsOnly.endsWith(u'\n'));

        // The targets are removed again so that the table stands alone: an empty line, the column
        // heads and one row.
        snapshot.hqPlayerTargets.clear();
        snapshot.connections = {connection(1, u"t"_s, u"o"_s, u"r"_s, u"remote"_s, QString(), 0, 0, 0)};
        const QStringList connectionsOnly = lines(formatConnections(snapshot, u"en"_s));
        QCOMPARE(connectionsOnly.size(), 3);
        QCOMPARE(connectionsOnly[0], QString());
        QVERIFY(connectionsOnly[1].startsWith(u"ID      Target"_s));

        snapshot.groups = {group(u"g"_s, 0, 0, 0, 0)};
        snapshot.hqPlayerTargets = {target(u"a"_s), target(u"b"_s)};
        const QStringList all = lines(formatConnections(snapshot, u"en"_s));
        // One group line, two target blocks of six lines and the three lines of the table make 16.
        // The empty lines therefore fall at 1, 7 and 13, and the column heads at 14.
        QCOMPARE(all.size(), 1 + 2 * 6 + 3);
        QVERIFY(all[0].startsWith(u"g "_s));
        QCOMPARE(all[1], QString());
        QCOMPARE(all[7], QString());
        QCOMPARE(all[13], QString());
        QVERIFY(all[14].startsWith(u"ID "_s));
    }

    // The expected order puts targets that match the selected host first and sorts the rest by
    // name. Both comparisons ignore case, while the heads print each host in the spelling it was
    // received with.
    void targetOrder_data() {
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("expectedHeads");
        // Builds the expected head from the host, its received position and whether it is marked,
        // using the fixed status that targetOrder gives its targets.
        const auto head = [](const QString& host, qint64 open, bool marked = false) {
            return u"HQPlayer "_s + host + (marked ? u" (selected)"_s : QString()) + u" · Normal · Open: "_s +
                   QString::number(open);
        };
        // The open count carries the received position, so kept order is visible.
        QTest::newRow("alphabetical without regard to case")
            << QStringList{u"beta"_s, u"Alpha"_s, u"gamma"_s} << QString()
            << QStringList{head(u"Alpha"_s, 1), head(u"beta"_s, 0), head(u"gamma"_s, 2)};
        QTest::newRow("selected first though it sorts last")
            << QStringList{u"alpha"_s, u"zeta"_s, u"beta"_s} << u"zeta"_s
            << QStringList{head(u"zeta"_s, 1, true), head(u"alpha"_s, 0), head(u"beta"_s, 2)};
        QTest::newRow("selected differs in case")
            << QStringList{u"alpha"_s, u"Zeta.Local"_s, u"beta"_s} << u"zeta.local"_s
            << QStringList{head(u"Zeta.Local"_s, 1, true), head(u"alpha"_s, 0), head(u"beta"_s, 2)};
        // Three spellings of one name compare as equal, so they have to stay in received order 0,
        // 1, 3. An unstable sort could mix them, and only the position in the open count would
        // reveal it.
        QTest::newRow("equal names keep their order")
            << QStringList{u"host"_s, u"HOST"_s, u"a"_s, u"Host"_s} << QString()
            << QStringList{head(u"a"_s, 2), head(u"host"_s, 0), head(u"HOST"_s, 1), head(u"Host"_s, 3)};
        // The selection is not limited to one target: both spellings match "Sel", both are marked,
        // and both come before "a" and "b" in the order received.
        QTest::newRow("two spellings of the selected host keep their order")
            << QStringList{u"b"_s, u"SEL"_s, u"a"_s, u"sel"_s} << u"Sel"_s
            << QStringList{head(u"SEL"_s, 1, true), head(u"sel"_s, 3, true), head(u"a"_s, 2),
                           head(u"b"_s, 0)};
        // A selected host without a matching target marks nothing and adds no line; the targets
        // are just sorted by name.
        QTest::newRow("no target matches the selected host")
            << QStringList{u"b"_s, u"a"_s} << u"c"_s << QStringList{head(u"a"_s, 1), head(u"b"_s, 0)};
    }
    void targetOrder() {
        QFETCH(QStringList, hosts);
        QFETCH(QString, selected);
        QFETCH(QStringList, expectedHeads);
        InspectorSnapshot snapshot = emptySnapshot();
        snapshot.selectedHqPlayerHost = selected;
        // The loop index goes in as the open count, which is how the expected heads can tell where
        // each target stood before sorting.
        for (qsizetype i = 0; i < hosts.size(); ++i)
            snapshot.hqPlayerTargets << target(hosts[i], u"NORMAL"_s, 100, std::nullopt, i);
        QCOMPARE(targetHeads(formatConnections(snapshot, u"en"_s)), expectedHeads);
    }

    // The retry part depends on the time given: a readable time is shown, an unreadable one keeps
    // the words and shows a dash, and an absent one drops the whole part along with its separator.
    void targetHeadWithStatusAndRetry_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QString>>("retryUtc");
        QTest::addColumn<QString>("expected");
        // The expected time is produced by formattedDate with its defaults, because the report
        // uses the system locale and zone and a literal text would fit only some machines. The
        // variable is an optional because the column type has to match exactly.
        const std::optional<QString> retry = u"2026-12-30T14:05:09Z"_s;
        QTest::newRow("en, retry") << u"en"_s << retry
                                   << u"HQPlayer 10.0.0.9 · Connection failed · Retry after "_s +
                                          formattedDate(retry, true) + u" · Open: 4"_s;
        QTest::newRow("de, retry") << u"de"_s << retry
                                   << u"HQPlayer 10.0.0.9 · Verbindungsfehler · Neuer Versuch ab "_s +
                                          formattedDate(retry, true) + u" · Offen: 4"_s;
        QTest::newRow("unreadable retry")
            << u"en"_s << std::optional<QString>(u"soon"_s)
            << u"HQPlayer 10.0.0.9 · Connection failed · Retry after – · Open: 4"_s;
        QTest::newRow("no retry") << u"de"_s << std::optional<QString>()
                                  << u"HQPlayer 10.0.0.9 · Verbindungsfehler · Offen: 4"_s;
    }
    void targetHeadWithStatusAndRetry() {
        QFETCH(QString, language);
        QFETCH(std::optional<QString>, retryUtc);
        QFETCH(QString, expected);
        InspectorSnapshot snapshot = emptySnapshot();
        snapshot.hqPlayerTargets = {target(u"10.0.0.9"_s, u"CONNECT_FAILED"_s, 100, retryUtc, 4)};
        // Comparing with a list of one also checks that a single target gives exactly one head.
        QCOMPARE(targetHeads(formatConnections(snapshot, language)), QStringList{expected});
    }

    // The summary has two lines, the state with its counters and the connection limit. The limit
    // line depends on whether a limit exists, on its scope and on its flag; the host appears only
    // for a limit that is not the runner's and only when one is selected.
    void summary_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<ConnectionLimit>>("limit");
        QTest::addColumn<QString>("selectedHost");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");

        // These numbers come from emptySnapshot, which summary leaves unchanged for the counters.
        const QString countsDe = u"Offen: 3 · Neu / 60 s: 4 · Peak: 9 · Gesamt seit Start: 812"_s;
        const QString countsEn = u"Open: 3 · New / 60 s: 4 · Peak: 9 · Total since start: 812"_s;
        const ConnectionLimit runner{u"runner"_s, true, 17, 24};
        const ConnectionLimit automatic{u"per-target"_s, true, 17, 24};
        // The numbers are filled in although the limit is off. The expected text shows only "Off"
        // or "Aus", so values that leak through would be noticed.
        const ConnectionLimit automaticOff{u"per-target"_s, false, 17, 24};
        const ConnectionLimit runnerOff{u"runner"_s, false, 17, 24};
        // Its scope differs from "runner" only in case and is expected to read as the automatic
        // limit. The numbers 1 and 2 set it apart from the other limits.
        const ConnectionLimit runnerCase{u"Runner"_s, true, 1, 2};
        const QString host = u"hq.local"_s;

        QTest::newRow("no limit, de")
            << true << u"NORMAL"_s << std::optional<ConnectionLimit>() << host << u"de"_s
            << u"Normal · "_s + countsDe + u"\nHQPlayer-Verbindungslimit: –"_s;
        QTest::newRow("no limit, en")
            << true << u"NORMAL"_s << std::optional<ConnectionLimit>() << host << u"en"_s
            << u"Normal · "_s + countsEn + u"\nHQPlayer connection limit: –"_s;
        QTest::newRow("status word") << true << u"DEFERRED"_s << std::optional<ConnectionLimit>() << host
                                     << u"en"_s
                                     << u"Deferred · "_s + countsEn + u"\nHQPlayer connection limit: –"_s;
        // A disabled inspector shows "Aus" whatever the status says; the counters are still
        // printed.
        QTest::newRow("inspector off hides the status")
            << false << u"DEFERRED"_s << std::optional<ConnectionLimit>() << host << u"de"_s
            << u"Aus · "_s + countsDe + u"\nHQPlayer-Verbindungslimit: –"_s;
        QTest::newRow("runner never names the host, de")
            << true << u"NORMAL"_s << std::optional(runner) << host << u"de"_s
            << u"Normal · "_s + countsDe +
                   u"\nHQPlayer-Runnerlimit · Angerechnete Versuche / 60 s: 17 · Aktuelles Limit: 24"_s;
        QTest::newRow("runner, en")
            << true << u"NORMAL"_s << std::optional(runner) << host << u"en"_s
            << u"Normal · "_s + countsEn +
                   u"\nHQPlayer runner limit · Counted attempts / 60 s: 17 · Effective limit: 24"_s;
        QTest::newRow("automatic with host, de")
            << true << u"NORMAL"_s << std::optional(automatic) << host << u"de"_s
            << u"Normal · "_s + countsDe +
                   u"\nHQPlayer-Automatiklimit (hq.local) · Angerechnete Versuche / 60 s: 17 · Aktuelles Limit: 24"_s;
        QTest::newRow("automatic with host, en")
            << true << u"NORMAL"_s << std::optional(automatic) << host << u"en"_s
            << u"Normal · "_s + countsEn +
                   u"\nHQPlayer automatic limit (hq.local) · Counted attempts / 60 s: 17 · Effective limit: 24"_s;
        // Without a selected host the parentheses go too, so no empty "()" is left behind.
        QTest::newRow("automatic without host")
            << true << u"NORMAL"_s << std::optional(automatic) << QString() << u"en"_s
            << u"Normal · "_s + countsEn +
                   u"\nHQPlayer automatic limit · Counted attempts / 60 s: 17 · Effective limit: 24"_s;
        QTest::newRow("automatic off, de")
            << true << u"NORMAL"_s << std::optional(automaticOff) << host << u"de"_s
            << u"Normal · "_s + countsDe + u"\nHQPlayer-Automatiklimit (hq.local) · Aus"_s;
        QTest::newRow("runner off, en") << true << u"NORMAL"_s << std::optional(runnerOff) << host << u"en"_s
                                        << u"Normal · "_s + countsEn + u"\nHQPlayer runner limit · Off"_s;
        QTest::newRow("scope compared exactly")
            << true << u"NORMAL"_s << std::optional(runnerCase) << host << u"en"_s
            << u"Normal · "_s + countsEn +
                   u"\nHQPlayer automatic limit (hq.local) · Counted attempts / 60 s: 1 · Effective limit: 2"_s;
    }
    void summary() {
        QFETCH(bool, enabled);
        QFETCH(QString, status);
        QFETCH(std::optional<ConnectionLimit>, limit);
        QFETCH(QString, selectedHost);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        InspectorSnapshot snapshot = emptySnapshot();
        snapshot.enabled = enabled;
        snapshot.status = status;
        snapshot.limit = limit;
        snapshot.selectedHqPlayerHost = selectedHost;
        QCOMPARE(summaryText(snapshot, language), expected);
    }

    // The widest numbers a row can hold, each still followed by its one space.
    void extremeNumbersKeepTheirColumns() {
        // Uses the ends of the 64-bit range, where negating the lowest value would overflow. The
        // formatter has to cope with it without first taking the absolute value.
        InspectorSnapshot snapshot = emptySnapshot();
        const qint64 lowest = std::numeric_limits<qint64>::min();
        snapshot.connections = {connection(lowest, QString(), QString(), QString(), QString(), QString(),
                                           lowest, std::numeric_limits<qint64>::max(), lowest)};
        const QStringList rows = lines(formatConnections(snapshot, u"en"_s));
        QCOMPARE(rows.size(), 3);
        // The three empty texts fill their columns of 16, 21 and 24 characters plus one space
        // each. The age is split by division that truncates toward zero, so each part keeps its
        // sign: 2562047788015215 hours leave 1808 seconds, which is 30 minutes and 8 seconds. The
        // largest size is 2^63 / 2^20 = 2^43 MB, while the negative one stays in bytes. With no
        // endpoints, the row ends in the space after TX.
        QCOMPARE(rows[2], u"-9223372036854775808 "_s + QString(17 + 22 + 25, u' ') +
                              u"-2562047788015215:-30:-8 8796093022208.0 MB -9223372036854775808 B "_s);
    }

    // Covers all sections together in both languages, with the exact spacing of the table. In the
    // rows, ID takes 7 columns, target 16, owner 21, reason 24, age 11 and the two sizes 13 each,
    // every one followed by a space.
    void fullReport_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        // Taken from formattedDate because the report shows the retry time in the system's locale
        // and zone, which vary between machines.
        const QString retry = formattedDate(u"2026-12-30T14:05:09Z"_s, true);
        QTest::newRow("en")
            << u"en"_s
            << QStringList{u"10.0.0.5:4321    Open: 2     Oldest: 01:02:05     RX (Receive) 1.5 KB     "
                           u"TX (Transmit) 512 B"_s,
                           u"a-very-long-target-name:4321 Open: 1     Oldest: 00:00:59     RX (Receive) "
                           u"2.0 MB     TX (Transmit) 0 B"_s,
                           QString(),
                           u"HQPlayer hq-studio.local (selected) · Normal · Open: 2"_s,
                           u"HQPlayer connections for this address (last 60 s / since start)"_s,
                           u"TCP attempts 1/101 · Connected 2/102 · Closed locally 3/103"_s,
                           u"Connect failures 4/104 · Connect timeouts 5/105 · Command timeouts 6/106"_s,
                           u"Deferred 7/107"_s,
                           QString(),
                           u"HQPlayer 10.0.0.9 · Connection failed · Retry after "_s + retry +
                               u" · Open: 0"_s,
                           u"HQPlayer connections for this address (last 60 s / since start)"_s,
                           u"TCP attempts 2/201 · Connected 3/202 · Closed locally 4/203"_s,
                           u"Connect failures 5/204 · Connect timeouts 6/205 · Command timeouts 7/206"_s,
                           u"Deferred 8/207"_s,
                           QString(),
                           u"ID      Target           Owner                 Reason                   Age   "
                           u"      RX (Receive)  TX (Transmit) Endpoints (local → remote)"_s,
                           u"42      10.0.0.5:4321    push                  status stream            "
                           u"100:00:00   1024.0 KB     1.0 MB        10.0.0.2:50512 → 10.0.0.5:4321"_s,
                           u"9007199254740993 t                an-owner-name-of-25-chars r              "
                           u"          00:00:00    0 B           1023 B        [fe80::1]:4321"_s};
        // The translated column heads are padded to the same widths as the English ones, so the
        // data rows are identical. RX and TX keep their labels, and sizes keep the decimal point.
        QTest::newRow("de")
            << u"de"_s
            << QStringList{u"10.0.0.5:4321    Offen: 2     Älteste: 01:02:05     RX (Receive) 1.5 KB     "
                           u"TX (Transmit) 512 B"_s,
                           u"a-very-long-target-name:4321 Offen: 1     Älteste: 00:00:59     RX (Receive) "
                           u"2.0 MB     TX (Transmit) 0 B"_s,
                           QString(),
                           u"HQPlayer hq-studio.local (gewählt) · Normal · Offen: 2"_s,
                           u"HQPlayer-Verbindungen für diese Adresse (letzte 60 s / seit Start)"_s,
                           u"TCP-Versuche 1/101 · Verbunden 2/102 · Lokal geschlossen 3/103"_s,
                           u"Verbindungsfehler 4/104 · Verbindungs-Timeouts 5/105 · Befehls-Timeouts 6/106"_s,
                           u"Zurückgestellt 7/107"_s,
                           QString(),
                           u"HQPlayer 10.0.0.9 · Verbindungsfehler · Neuer Versuch ab "_s + retry +
                               u" · Offen: 0"_s,
                           u"HQPlayer-Verbindungen für diese Adresse (letzte 60 s / seit Start)"_s,
                           u"TCP-Versuche 2/201 · Verbunden 3/202 · Lokal geschlossen 4/203"_s,
                           u"Verbindungsfehler 5/204 · Verbindungs-Timeouts 6/205 · Befehls-Timeouts 7/206"_s,
                           u"Zurückgestellt 8/207"_s,
                           QString(),
                           u"ID      Ziel             Aufrufer              Grund                    Alter "
                           u"      RX (Receive)  TX (Transmit) Endpunkte (lokal → remote)"_s,
                           u"42      10.0.0.5:4321    push                  status stream            "
                           u"100:00:00   1024.0 KB     1.0 MB        10.0.0.2:50512 → 10.0.0.5:4321"_s,
                           u"9007199254740993 t                an-owner-name-of-25-chars r              "
                           u"          00:00:00    0 B           1023 B        [fe80::1]:4321"_s};
    }
    void fullReport() {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        InspectorSnapshot snapshot = emptySnapshot();
        // Written in another case than the target below. The block must still be marked and must
        // print the target's own spelling, not this one.
        snapshot.selectedHqPlayerHost = u"HQ-Studio.local"_s;
        snapshot.groups = {group(u"10.0.0.5:4321"_s, 2, 3725, 1536, 512),
                           group(u"a-very-long-target-name:4321"_s, 1, 59, 2097152, 0)};
        // The selected host is given second, so the report has to move it to the front. The
        // different bases, 200 and 100, show if a block prints the counters of the other target.
        snapshot.hqPlayerTargets = {
            target(u"10.0.0.9"_s, u"CONNECT_FAILED"_s, 200, u"2026-12-30T14:05:09Z"_s, 0),
            target(u"hq-studio.local"_s, u"NORMAL"_s, 100, std::nullopt, 2),
        };
        // The second entry tests the limits of the table. Its ID is 2^53 + 1, which a double
        // cannot hold, so a detour through floating point would change the last digit. Its
        // 25-character owner overflows the column and gets one space, and its empty local address
        // leaves just the remote one, without an arrow.
        snapshot.connections = {
            connection(42, u"10.0.0.5:4321"_s, u"push"_s, u"status stream"_s, u"10.0.0.5:4321"_s,
                       u"10.0.0.2:50512"_s, 360000, 1048575, 1048576),
            connection(9007199254740993, u"t"_s, u"an-owner-name-of-25-chars"_s, u"r"_s, u"[fe80::1]:4321"_s,
                       QString(), 0, 0, 1023),
        };
        compareLines(formatConnections(snapshot, language), expected);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReportFormatting)
#include "test_report_formatting.moc"
