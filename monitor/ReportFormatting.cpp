/*
 * Turns a status snapshot into the German or English texts a reader sees: two summary lines,
 * single date lines and a multi-line report. formatConnections builds the report in one QString:
 * the groups, then the targets in the order targetOrder gives, then a table of connections. Groups
 * and targets append to that string, while RowWriter fills the table rows through a raw pointer,
 * so both ways must write numbers, durations and sizes alike. Apart from constants nothing is kept
 * between calls; the language is handed down to wherever a wording is picked.
 */
#include "ReportFormatting.h"

#include "TextPair.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString dash = u"–"_s;
const QString separator = u" · "_s;

// Appends a plain decimal integer without a temporary QString; the report writes tens of thousands.
void appendNumber(QString& out, qint64 value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the buffer cannot
    // run out and the error code of to_chars needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(QLatin1StringView(buffer, result.ptr - buffer));
}

// "%02ld": at least two characters, zero-filled, a minus sign counting as one of them.
void appendTwoDigits(QString& out, qint64 value) {
    // So 5 gives "05", while -5 stays "-5" and 123 keeps its three digits.
    if (value >= 0 && value < 10)
        out.append(u'0');
    appendNumber(out, value);
}

// Hours are not folded into days: 3725 seconds give "01:02:05" and 360000 give "100:00:00".
// RowWriter::duration repeats these steps, so a change here belongs there too.
void appendDuration(QString& out, qint64 seconds) {
    appendTwoDigits(out, seconds / 3600);
    out.append(u':');
    appendTwoDigits(out, (seconds % 3600) / 60);
    out.append(u':');
    appendTwoDigits(out, seconds % 60);
}

// The unit is chosen from the whole byte count before rounding, so 1048575 bytes still read
// "1024.0 KB" and 1048576 read "1.0 MB". Negative counts fall through to plain bytes.
// RowWriter::size must choose and round in the same way.
void appendSize(QString& out, qint64 bytes) {
    const auto appendFixed = [&out](double value, QLatin1StringView unit) {
        // The largest value that can arrive is 8796093022208.0, 15 characters, so 64 bytes leave
        // ample room.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
        out.append(QLatin1StringView(buffer, result.ptr - buffer));
        out.append(unit);
    };
    if (bytes > 1048575)
        appendFixed(double(bytes) / 1048576.0, " MB"_L1);
    else if (bytes > 1023)
        appendFixed(double(bytes) / 1024.0, " KB"_L1);
    else {
        appendNumber(out, bytes);
        out.append(" B"_L1);
    }
}

// Characters as the reader sees them: a letter with a combining accent is one column, not two.
qsizetype visibleLength(QStringView text) {
    // Combining marks begin at U+0300, so a text wholly below that has one column per code unit
    // and its size is the answer. This spares nearly all plain texts the slower boundary search;
    // an empty text also ends here, with 0.
    const bool simple = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
    if (simple)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    // toNextBoundary returns -1 once the end is passed, which stops the loop. An "e" followed by
    // U+0301 has size 2 but a single boundary, at 2, so it counts as 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

void appendSpaces(QString& out, qsizetype count) {
    static const QString spaces(64, u' ');
    // A count of zero or less appends nothing; a count of 100 is written as 64 and then 36 spaces.
    while (count > 0) {
        const qsizetype chunk = std::min<qsizetype>(count, spaces.size());
        out.append(QStringView(spaces).left(chunk));
        count -= chunk;
    }
}

// The text, then spaces up to the width, and always at least one so that columns never run together.
void appendPadded(QString& out, QStringView text, qsizetype width) {
    out.append(text);
    // At width 17, a 9-character text gets 8 spaces and a 20-character text gets 1: an overlong
    // text pushes the rest of its row to the right and is not cut.
    appendSpaces(out, std::max<qsizetype>(1, width - visibleLength(text)));
}

// Writes one connection row straight into room reserved for it, in the same characters the append
// functions above produce: ten thousand rows of a dozen appends each were most of the report's time.
class RowWriter {
public:
    // Room for every row of `entry`'s size: the longest numbers and padding plus its texts.
    static qsizetype room(const ConnectionEntry& entry) {
        // The writer checks no bounds, so this sum must cover whatever a row can write, and a new
        // or wider column has to be added here too. The id takes at most 20 characters and a
        // space, within 8 + 21. A text takes at most its size plus its column width. A duration
        // takes at most 25 characters against 12 + 30, a size at most 22 against 14 + 24. The 3 is
        // the arrow with its spaces, the 1 the line break.
        return 8 + 21 + entry.target.size() + 17 + entry.owner.size() + 22 + entry.reason.size() + 25 + 12 +
               30 + 2 * (14 + 24) + entry.local.size() + 3 + entry.remote.size() + 1;
    }

    // The memory stays the caller's. The string behind it must not be resized or appended to while
    // rows are written, or both pointers may dangle.
    explicit RowWriter(QChar* at) : start(at), at(at) {}
    qsizetype written() const { return at - start; }

    void put(QChar c) { *at++ = c; }
    void put(QStringView text) {
        std::copy(text.begin(), text.end(), at);
        at += text.size();
    }
    void put(const char* text, qsizetype length) {
        for (qsizetype i = 0; i < length; ++i)
            *at++ = QLatin1Char(text[i]);
    }
    void spaces(qsizetype count) { at = std::fill_n(at, count, QChar(u' ')); }
    // Counts code units since `from`, which is right for numbers, durations and sizes because they
    // are plain ASCII. Texts go through padded, which counts visible characters.
    void padTo(const QChar* from, qsizetype width) { spaces(std::max<qsizetype>(1, width - (at - from))); }

    void number(qint64 value) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        put(buffer, result.ptr - buffer);
    }
    void twoDigits(qint64 value) {
        if (value >= 0 && value < 10)
            put(QChar(u'0'));
        number(value);
    }
    void duration(qint64 seconds) {
        twoDigits(seconds / 3600);
        put(QChar(u':'));
        twoDigits((seconds % 3600) / 60);
        put(QChar(u':'));
        twoDigits(seconds % 60);
    }
    void size(qint64 bytes) {
        const auto fixed = [this](double value, const char* unit) {
            char buffer[64];
            const auto result =
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
            put(buffer, result.ptr - buffer);
            // The length is fixed at 3, so a unit passed to this lambda must be three characters
            // long, its space included.
            put(unit, 3);
        };
        if (bytes > 1048575) {
            fixed(double(bytes) / 1048576.0, " MB");
        } else if (bytes > 1023) {
            fixed(double(bytes) / 1024.0, " KB");
        } else {
            number(bytes);
            put(" B", 2);
        }
    }
    void padded(QStringView text, qsizetype width) {
        put(text);
        spaces(std::max<qsizetype>(1, width - visibleLength(text)));
    }

    // `start` stays put so that written() can tell the length; `at` is the next position to fill,
    // and the row loop copies it to remember where a column began.
    QChar* const start;
    QChar* at;
};

// Qt's long time format ends in the zone name ("HH:mm:ss t"); the time with seconds shows none.
QString withoutZoneName(const QString& format) {
    QString result;
    result.reserve(format.size());
    bool quoted = false;
    for (QChar c : format) {
        // Literal text in quotes keeps its letters t. A doubled quote toggles twice and so leaves
        // the state as it was.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result.append(c);
    }
    // Dropping the zone letter from "HH:mm:ss t" leaves a space at the end, which is removed here.
    return result.trimmed();
}

// Writes "label recent/total": 3 attempts in the last 60 s out of 120 since the start read "TCP
// attempts 3/120".
void appendPair(QString& out, const TextPair& label, qint64 recent, qint64 total, const QString& language) {
    out.append(label.in(language));
    out.append(u' ');
    appendNumber(out, recent);
    out.append(u'/');
    appendNumber(out, total);
}

void appendTarget(QString& out, const ConnectionTarget& target, bool selected, const QString& language) {
    out.append(u"\nHQPlayer "_s);
    out.append(target.host);
    if (selected)
        out.append(TextPair{u" (gewählt)"_s, u" (selected)"_s}.in(language));
    out.append(separator);
    out.append(displayStatus(target.status, language));
    // The retry part appears just when a time is present; a time that cannot be read shows as a
    // dash.
    if (target.retryUtc) {
        out.append(TextPair{u" · Neuer Versuch ab "_s, u" · Retry after "_s}.in(language));
        out.append(formattedDate(target.retryUtc, true));
    }
    out.append(separator);
    out.append(TextPair{u"Offen: "_s, u"Open: "_s}.in(language));
    appendNumber(out, target.open);
    out.append(u'\n');
    out.append(TextPair{u"HQPlayer-Verbindungen für diese Adresse (letzte 60 s / seit Start)"_s,
                        u"HQPlayer connections for this address (last 60 s / since start)"_s}
                   .in(language));
    out.append(u'\n');
    appendPair(out, {u"TCP-Versuche"_s, u"TCP attempts"_s}, target.attempts60s, target.attempts, language);
    out.append(separator);
    appendPair(out, {u"Verbunden"_s, u"Connected"_s}, target.connected60s, target.connected, language);
    out.append(separator);
    appendPair(out, {u"Lokal geschlossen"_s, u"Closed locally"_s}, target.closed60s, target.closed, language);
    out.append(u'\n');
    appendPair(out, {u"Verbindungsfehler"_s, u"Connect failures"_s}, target.connectFailures60s,
               target.connectFailures, language);
    out.append(separator);
    appendPair(out, {u"Verbindungs-Timeouts"_s, u"Connect timeouts"_s}, target.connectTimeouts60s,
               target.connectTimeouts, language);
    out.append(separator);
    appendPair(out, {u"Befehls-Timeouts"_s, u"Command timeouts"_s}, target.commandTimeouts60s,
               target.commandTimeouts, language);
    out.append(u'\n');
    // No line break follows the last line of the block, since whatever comes next brings its own.
    appendPair(out, {u"Zurückgestellt"_s, u"Deferred"_s}, target.deferred60s, target.deferred, language);
}

// Selected host first, then the others by lower-cased host; equal keys keep the order received.
std::vector<qsizetype> targetOrder(const InspectorSnapshot& snapshot, std::vector<bool>& selected) {
    const QString wanted = snapshot.selectedHqPlayerHost.toLower();
    const auto& targets = snapshot.hqPlayerTargets;
    // The lower-cased hosts are computed once, because the sort compares them many times.
    std::vector<QString> keys;
    keys.reserve(targets.size());
    // `selected` follows the order of hqPlayerTargets, not the sorted one, so both lists are
    // looked up by the original index. Hosts B, a, C with "c" selected give the order 2, 1, 0 and
    // the flags false, false, true.
    selected.clear();
    selected.reserve(targets.size());
    for (const auto& target : targets) {
        keys.push_back(target.host.toLower());
        selected.push_back(keys.back() == wanted);
    }
    std::vector<qsizetype> order(targets.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        // Comparing the flags before the names is what lifts the selected host above hosts that
        // sort earlier.
        if (selected[a] != selected[b])
            return bool(selected[a]);
        return keys[a] < keys[b];
    });
    return order;
}

} // namespace

QString displayStatus(const QString& code, const QString& language) {
    // Codes are compared exactly, upper case included, so "off" would end at the last line as
    // "Normal".
    if (code == "OFF"_L1)
        return TextPair{u"Aus"_s, u"Off"_s}.in(language);
    if (code == "DEFERRED"_L1)
        return TextPair{u"Zurückgestellt"_s, u"Deferred"_s}.in(language);
    if (code == "COMMAND_TIMEOUT"_L1)
        return TextPair{u"Befehls-Timeout"_s, u"Command timeout"_s}.in(language);
    if (code == "CONNECT_FAILED"_L1)
        return TextPair{u"Verbindungsfehler"_s, u"Connection failed"_s}.in(language);
    return u"Normal"_s;
}

std::optional<QDateTime> parseInternetDate(const QString& text) {
    // [0-9] rather than \d: the server writes ASCII digits, and \d would accept any script's digits.
    // Anchored to the very end: "$" alone would also match before a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        uR"(([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2}))"
        uR"((?:\.([0-9]+))?(Z|([+-])([0-9]{2}):([0-9]{2})))"_s));
    const QRegularExpressionMatch match = pattern.match(text);
    // Lower-case "t" or "z", a missing zone and surrounding spaces all fail here.
    if (!match.hasMatch())
        return std::nullopt;
    // The groups read through this hold two or four ASCII digits, so toInt can neither fail nor
    // overflow.
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    int milliseconds = 0;
    // Two zeros are appended before cutting to three digits so that short fractions keep their
    // value: ".5" gives 500 and ".9999" gives 999. Cutting first also keeps a very long fraction
    // from overflowing toInt.
    if (match.capturedLength(7) > 0) {
        // Finer digits are cut off rather than rounded, so a time never moves into the next second.
        const QString digits = (match.captured(7) + u"00"_s).left(3);
        milliseconds = digits.toInt();
    }
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks the shape alone; February 30, hour 24 and second 60 are refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(8) != "Z"_L1) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(9) == "-"_L1 ? -1 : 1);
    }
    // The offset tells how far the written time is ahead of UTC, so it is subtracted:
    // 14:05:09+01:00 has an offset of 3600 and becomes 13:05:09 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString formattedDateTime(const QDateTime& instant, bool includeSeconds, const QLocale& locale,
                          const QTimeZone& zone) {
    // An invalid zone falls back to the local time of the system.
    const QDateTime local = zone.isValid() ? instant.toTimeZone(zone) : instant.toLocalTime();
    const QString timeFormat = includeSeconds ? withoutZoneName(locale.timeFormat(QLocale::LongFormat))
                                              : locale.timeFormat(QLocale::ShortFormat);
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(local.time(), timeFormat);
}

QString formattedDate(const std::optional<QString>& text, bool includeSeconds, const QLocale& locale,
                      const QTimeZone& zone) {
    if (!text)
        return dash;
    const std::optional<QDateTime> instant = parseInternetDate(*text);
    if (!instant)
        return dash;
    return formattedDateTime(*instant, includeSeconds, locale, zone);
}

QString formattedDate(const std::optional<QString>& text, bool includeSeconds) {
    // Locale and zone are asked for again on each call, so no copy is kept here.
    return formattedDate(text, includeSeconds, QLocale::system(), QTimeZone::systemTimeZone());
}

QString size(qint64 bytes) {
    QString out;
    appendSize(out, bytes);
    return out;
}

QString measuredText(const std::optional<QString>& capturedUtc, const QString& language) {
    return TextPair{u"Messzeitpunkt: "_s, u"Measured at: "_s}.in(language) + formattedDate(capturedUtc, true);
}

QString unavailableText(const QString& description, const QString& language) {
    return TextPair{u"Status nicht verfügbar · "_s, u"Status unavailable · "_s}.in(language) + description;
}

QString summaryText(const InspectorSnapshot& snapshot, const QString& language) {
    QString out;
    // A disabled monitor reads "Off" whatever status the snapshot carries.
    out.append(displayStatus(snapshot.enabled ? snapshot.status : u"OFF"_s, language));
    out.append(separator);
    out.append(TextPair{u"Offen: "_s, u"Open: "_s}.in(language));
    appendNumber(out, snapshot.open);
    out.append(TextPair{u" · Neu / 60 s: "_s, u" · New / 60 s: "_s}.in(language));
    appendNumber(out, snapshot.newOpen60s);
    out.append(u" · Peak: "_s);
    appendNumber(out, snapshot.peakOpen);
    out.append(TextPair{u" · Gesamt seit Start: "_s, u" · Total since start: "_s}.in(language));
    appendNumber(out, snapshot.totalOpened);
    out.append(u'\n');

    // Without a limit the second line ends in a dash, so the summary has two lines in this case
    // too.
    if (!snapshot.limit) {
        out.append(
            TextPair{u"HQPlayer-Verbindungslimit: –"_s, u"HQPlayer connection limit: –"_s}.in(language));
        return out;
    }
    const ConnectionLimit& limit = *snapshot.limit;
    if (limit.scope == "runner"_L1) {
        out.append(TextPair{u"HQPlayer-Runnerlimit"_s, u"HQPlayer runner limit"_s}.in(language));
    } else {
        out.append(TextPair{u"HQPlayer-Automatiklimit"_s, u"HQPlayer automatic limit"_s}.in(language));
        // The automatic limit names the selected host when there is one; the runner limit does
        // not.
        if (!snapshot.selectedHqPlayerHost.isEmpty())
            out.append(u" ("_s + snapshot.selectedHqPlayerHost + u')');
    }
    if (limit.enabled) {
        out.append(
            TextPair{u" · Angerechnete Versuche / 60 s: "_s, u" · Counted attempts / 60 s: "_s}.in(language));
        appendNumber(out, limit.attempts60s);
        out.append(TextPair{u" · Aktuelles Limit: "_s, u" · Effective limit: "_s}.in(language));
        appendNumber(out, limit.effectiveLimit);
    } else {
        out.append(separator);
        out.append(displayStatus(u"OFF"_s, language));
    }
    return out;
}

QString formatConnections(const InspectorSnapshot& snapshot, const QString& language) {
    const QString openLabel = TextPair{u"Offen"_s, u"Open"_s}.in(language);
    const QString oldestLabel = TextPair{u"Älteste"_s, u"Oldest"_s}.in(language);

    // One allocation up front: the rows are fixed-width apart from texts longer than their column.
    qsizetype estimate = 0;
    for (const auto& group : snapshot.groups)
        estimate += 120 + group.target.size();
    estimate += snapshot.hqPlayerTargets.size() * 400;
    for (const auto& entry : snapshot.connections)
        estimate += 120 + entry.target.size() + entry.owner.size() + entry.reason.size() +
                    entry.local.size() + entry.remote.size();
    QString out;
    // An estimate that is too low costs another allocation, not correctness. The room that the
    // table rows must have is worked out separately with RowWriter::room.
    out.reserve(estimate + 256);

    // Each line after the first starts with its line break, so the report never ends with one.
    bool first = true;
    const auto newLine = [&out, &first] {
        if (!first)
            out.append(u'\n');
        first = false;
    };

    for (const auto& group : snapshot.groups) {
        newLine();
        appendPadded(out, group.target, 17);
        out.append(openLabel);
        out.append(": "_L1);
        appendNumber(out, group.open);
        out.append("     "_L1);
        out.append(oldestLabel);
        out.append(": "_L1);
        appendDuration(out, group.oldestSeconds);
        out.append("     RX (Receive) "_L1);
        appendSize(out, group.rxBytes);
        out.append("     TX (Transmit) "_L1);
        appendSize(out, group.txBytes);
    }

    std::vector<bool> selected;
    const std::vector<qsizetype> order = targetOrder(snapshot, selected);
    for (const qsizetype index : order) {
        // The block's first line is empty: appendTarget begins with that line's break.
        newLine();
        appendTarget(out, snapshot.hqPlayerTargets[index], selected[index], language);
    }

    if (!snapshot.connections.isEmpty()) {
        // Two calls put an empty line above the headings. If nothing was written before, the first
        // call just clears `first` and the second writes the break.
        newLine();
        newLine();
        // The widths 8, 17, 22, 25, 12, 14 and 14 must agree with those in the row loop below and
        // with RowWriter::room, or headings and columns drift apart.
        appendPadded(out, u"ID", 8);
        appendPadded(out, TextPair{u"Ziel"_s, u"Target"_s}.in(language), 17);
        appendPadded(out, TextPair{u"Aufrufer"_s, u"Owner"_s}.in(language), 22);
        appendPadded(out, TextPair{u"Grund"_s, u"Reason"_s}.in(language), 25);
        appendPadded(out, TextPair{u"Alter"_s, u"Age"_s}.in(language), 12);
        appendPadded(out, u"RX (Receive)", 14);
        appendPadded(out, u"TX (Transmit)", 14);
        out.append(TextPair{u"Endpunkte (lokal → remote)"_s, u"Endpoints (local → remote)"_s}.in(language));
        qsizetype room = 0;
        for (const auto& entry : snapshot.connections)
            room += RowWriter::room(entry);
        const qsizetype rowsStart = out.size();
        // Resizing may move the text, so the pointer for the writer is taken afterwards. The added
        // characters have no defined content until the rows fill them.
        out.resize(rowsStart + room);
        RowWriter row(out.data() + rowsStart);
        for (const auto& entry : snapshot.connections) {
            // Each row brings its break in front: the first one ends the heading line, and the
            // table itself ends without one.
            row.put(QChar(u'\n'));
            const QChar* column = row.at;
            row.number(entry.id);
            row.padTo(column, 8);
            row.padded(entry.target, 17);
            row.padded(entry.owner, 22);
            row.padded(entry.reason, 25);
            // Set again for each padded number so that padTo measures this column alone; an
            // overlong text further left does not use up its padding.
            column = row.at;
            row.duration(entry.ageSeconds);
            row.padTo(column, 12);
            column = row.at;
            row.size(entry.rxBytes);
            row.padTo(column, 14);
            column = row.at;
            row.size(entry.txBytes);
            row.padTo(column, 14);
            // Without a local address the arrow is left out as well and the remote address stands
            // alone.
            if (!entry.local.isEmpty()) {
                row.put(entry.local);
                row.put(u" → ");
            }
            row.put(entry.remote);
        }
        // Cuts off the room the rows did not need; otherwise the report would end in undefined
        // characters.
        out.resize(rowsStart + row.written());
        // Shrinking in place: the shown report holds no room it does not use.
        out.squeeze();
    }
    return out;
}
