#include "BundleInfo.h"
#include "BinaryPlist.h"
#include "PlistScreening.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <functional>

namespace {

const QByteArray identifierKey("CFBundleIdentifier");
const QByteArray identifier("audio.tolva.test");

QByteArray xmlPlist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "</dict>\n</plist>\n";
}

QByteArray xmlEntry(const QByteArray& key, const QByteArray& value) {
    return "\t<key>" + key + "</key>\n\t<string>" + value + "</string>\n";
}

// The identifier and "Other" = "kept", with the identifier's key or value replaced where a row wants.
QByteArray xmlInfo(const QByteArray& key = identifierKey, const QByteArray& value = identifier) {
    return xmlPlist(xmlEntry(key, value) + xmlEntry("Other", "kept"));
}

// `value` nested in `arrays` arrays inside the top-level dictionary, beside the identifier.
QByteArray xmlNested(int arrays, const QByteArray& value = "<string>x</string>") {
    return xmlPlist(xmlEntry(identifierKey, identifier) + "\t<key>Deep</key>\n" +
                    QByteArray("<array>").repeated(arrays) + value + QByteArray("</array>").repeated(arrays) +
                    "\n");
}

// An XML list of exactly `size` bytes, padded inside a string value.
QByteArray xmlOfSize(qsizetype size) {
    const auto padded = [](qsizetype padding) {
        return xmlPlist(xmlEntry(identifierKey, identifier) + xmlEntry("Other", "kept") +
                        xmlEntry("Padding", QByteArray(padding, 'p')));
    };
    return padded(size - padded(0).size());
}

// A binary dictionary of the identifier (key and value as given) and "Other" = "kept".
QByteArray binaryInfo(BinaryPlist& list, int key, int value) {
    const int other = list.ascii("Other");
    const int kept = list.ascii("kept");
    return list.build(list.dictionary({key, other}, {value, kept}));
}

QByteArray binaryInfo() {
    BinaryPlist list;
    return binaryInfo(list, list.ascii(identifierKey), list.ascii(identifier));
}

QByteArray binaryWithUtf16Key(const std::u16string& key) {
    BinaryPlist list;
    return binaryInfo(list, list.utf16(key), list.ascii(identifier));
}

QByteArray binaryWithUtf16Value(const std::u16string& value) {
    BinaryPlist list;
    return binaryInfo(list, list.ascii(identifierKey), list.utf16(value));
}

QByteArray binaryWithAscii(const QByteArray& key, const QByteArray& value) {
    BinaryPlist list;
    return binaryInfo(list, list.ascii(key), list.ascii(value));
}

// `arrays` arrays inside one another as the value of "Deep", beside the identifier.
QByteArray binaryNested(int arrays) {
    BinaryPlist list;
    int inner = list.array({});
    for (int level = 1; level < arrays; ++level)
        inner = list.array({inner});
    return list.build(
        list.dictionary({list.ascii(identifierKey), list.ascii("Deep")}, {list.ascii(identifier), inner}));
}

// Arrays that each hold the next one twice: a small file that stands for 2^levels nodes.
QByteArray binaryDoubling(int levels) {
    BinaryPlist list;
    int inner = list.ascii("leaf");
    for (int level = 0; level < levels; ++level)
        inner = list.array({inner, inner});
    return list.build(
        list.dictionary({list.ascii(identifierKey), list.ascii("Shared")}, {list.ascii(identifier), inner}));
}

QByteArray binaryCycle() {
    BinaryPlist list;
    const int loop = list.array({});
    list.setArray(loop, {loop});
    return list.build(
        list.dictionary({list.ascii(identifierKey), list.ascii("Loop")}, {list.ascii(identifier), loop}));
}

QByteArray binarySharedStrings() {
    BinaryPlist list;
    const int shared = list.ascii("YES");
    QList<int> keys{list.ascii(identifierKey)};
    QList<int> values{list.ascii(identifier)};
    for (int index = 0; index < 100; ++index) {
        keys.append(list.ascii("Flag" + QByteArray::number(index)));
        values.append(shared);
    }
    keys.append(list.ascii("Other"));
    values.append(list.ascii("kept"));
    return list.build(list.dictionary(keys, values));
}

// The identifier, "Other" = "kept" and `references` more entries whose values are all one object, made by
// `shared`. libplist copies that object once per reference.
QByteArray binaryShared(int references, const std::function<int(BinaryPlist&)>& shared,
                        const QByteArray& filler = {}) {
    BinaryPlist list;
    const int value = shared(list);
    QList<int> keys{list.ascii(identifierKey), list.ascii("Other")};
    QList<int> values{list.ascii(identifier), list.ascii("kept")};
    if (!filler.isEmpty()) {
        keys.append(list.ascii("Fill"));
        values.append(list.ascii(filler));
    }
    for (int index = 0; index < references; ++index) {
        keys.append(list.ascii(QByteArray::number(10000 + index)));
        values.append(value);
    }
    return list.build(list.dictionary(keys, values));
}

// 64 references to one 60,000-byte string, padded by a filler string so that the bytes libplist copies are
// the budget plus `beyond`.
QByteArray binarySharedAtBudget(qint64 beyond) {
    const qint64 fixed = identifierKey.size() + identifier.size() + 5 + 4 + 4 + 64 * (5 + 60000);
    const QByteArray filler(PlistScreening::maximumContentBytes - fixed + beyond, 'f');
    return binaryShared(
        64, [](BinaryPlist& list) { return list.ascii(QByteArray(60000, 's')); }, filler);
}

QByteArray xmlWithEntities(qsizetype count) {
    return xmlPlist(xmlEntry(identifierKey, identifier) + xmlEntry("Other", "kept") +
                    xmlEntry("Escaped", QByteArray("&amp;").repeated(count)));
}

QByteArray binaryArrayAsKey() {
    BinaryPlist list;
    return binaryInfo(list, list.array({}), list.ascii(identifier));
}

QByteArray binaryReferenceBeyondObjects() {
    BinaryPlist list;
    return binaryInfo(list, 99, list.ascii(identifier));
}

QByteArray binaryStringLongerThanFile() {
    BinaryPlist list;
    // An ASCII string that claims 2^32 characters.
    const int huge = list.raw(QByteArray("\x5f\x13", 2) + QByteArray("\0\0\0\1\0\0\0\0", 8) + "abc");
    return binaryInfo(list, list.ascii(identifierKey), huge);
}

QByteArray binaryTopLevelArray() {
    BinaryPlist list;
    return list.build(list.array({list.ascii(identifier)}));
}

QByteArray binaryTopLevelString() {
    BinaryPlist list;
    return list.build(list.ascii(identifier));
}

QByteArray xmlTopLevel(const QByteArray& inside) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + inside + "</plist>\n";
}

QByteArray withTrailer(const BinaryPlist::Trailer& trailer) {
    BinaryPlist list;
    const int key = list.ascii(identifierKey);
    const int value = list.ascii(identifier);
    return list.build(list.dictionary({key}, {value}), trailer);
}

QByteArray withTopObject(quint64 top) {
    QByteArray bytes = binaryInfo();
    for (int index = 0; index < 8; ++index)
        bytes[bytes.size() - 16 + index] = char((top >> (8 * (7 - index))) & 0xFF);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class BundleInfoTest : public QObject {
    Q_OBJECT

private slots:
    void corpus_data();
    void corpus();
    void readRefusesWhatIsNoRegularFile();
};

// Every row must come back as a clean answer: the file refused, or the damaged entry absent and the rest
// read.
void BundleInfoTest::corpus_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("identifier"); // empty: absent
    QTest::addColumn<QString>("other");      // empty: absent
    const QString id = QString::fromLatin1(identifier);
    const QString kept = QStringLiteral("kept");

    QTest::newRow("xml") << xmlInfo() << true << id << kept;
    QTest::newRow("binary") << binaryInfo() << true << id << kept;

    // Found by fuzzing: a binary list with U+0000 inside a UTF-16 value, and inside a UTF-16 key.
    QTest::newRow("fuzzed: U+0000 in a UTF-16 value")
        << QByteArray::fromBase64(
               "YnBsaXN0MDDRAQJfEBJDRkJ1bmRsZUlkZW50aWZpZXJjAGEAAABiAAAACAAAAAsAAAAgAAAAAAAABAE"
               "AAAAAAAAAAwAAAAAAAAAAAAAAAAAAACc=")
        << true << ""
        << "";
    QTest::newRow("fuzzed: U+0000 in a UTF-16 key")
        << QByteArray::fromBase64(
               "YnBsaXN0MDDRAQJiAGsAAFF2AAAACAAAAAsAAAAQAAAAAAAABAEAAAAAAAAAAwAAAAAAAAAAAAAAAAAAABI=")
        << true << ""
        << "";

    // A key that would read as CFBundleIdentifier if it were cut at its U+0000.
    QTest::newRow("binary: U+0000 in a UTF-16 key")
        << binaryWithUtf16Key(u"CFBundleIdentifier" + std::u16string(1, u'\0') + u"x") << true << "" << kept;
    QTest::newRow("binary: U+0000 in an ASCII key")
        << binaryWithAscii(identifierKey + QByteArray(1, '\0') + "x", identifier) << true << "" << kept;
    QTest::newRow("binary: U+0000 in a UTF-16 value")
        << binaryWithUtf16Value(u"audio" + std::u16string(1, u'\0') + u"tolva") << true << "" << kept;
    QTest::newRow("binary: U+0000 in an ASCII value")
        << binaryWithAscii(identifierKey, "audio" + QByteArray(1, '\0') + "tolva") << true << "" << kept;
    QTest::newRow("binary: byte beyond ASCII in an ASCII value")
        << binaryWithAscii(identifierKey, "audio\xfftolva") << true << "" << kept;
    QTest::newRow("binary: unpaired surrogate in a UTF-16 key")
        << binaryWithUtf16Key(u"CFBundleIdentifier" + std::u16string(1, char16_t(0xD800))) << true << ""
        << kept;
    QTest::newRow("binary: unpaired surrogate in a UTF-16 value")
        << binaryWithUtf16Value(std::u16string(1, char16_t(0xDC00)) + u"x") << true << "" << kept;
    QTest::newRow("binary: UTF-16 key") << binaryWithUtf16Key(u"CFBundleIdentifier") << true << id << kept;
    QTest::newRow("binary: UTF-16 value beyond the BMP")
        << binaryWithUtf16Value(u"\u00e4\U0001D11E") << true << QStringLiteral("\u00e4\U0001D11E") << kept;

    QTest::newRow("xml: &#0; in a value") << xmlInfo(identifierKey, "audio&#0;tolva") << false << ""
                                          << "";
    QTest::newRow("xml: U+0000 byte in a key")
        << xmlInfo(identifierKey + QByteArray(1, '\0') + "x") << false << ""
        << "";
    QTest::newRow("xml: U+0000 byte in a value")
        << xmlInfo(identifierKey, "audio" + QByteArray(1, '\0') + "tolva") << false << ""
        << "";
    QTest::newRow("xml: invalid UTF-8 in a value")
        << xmlInfo(identifierKey, "audio\xfftolva") << true << "" << kept;
    QTest::newRow("xml: invalid UTF-8 in a key") << xmlInfo(identifierKey + "\xc3") << true << "" << kept;
    QTest::newRow("xml: UTF-8 of a surrogate in a value")
        << xmlInfo(identifierKey, "audio\xed\xa0\x80tolva") << true << "" << kept;
    QTest::newRow("xml: entities") << xmlInfo(identifierKey, "audio&amp;tolva&#x1D11E;") << true
                                   << QStringLiteral("audio&tolva\U0001D11E") << kept;

    QTest::newRow("binary: 64 containers") << binaryNested(63) << true << id << "";
    QTest::newRow("binary: 65 containers") << binaryNested(64) << false << ""
                                           << "";
    QTest::newRow("binary: 100,000 nested arrays") << binaryNested(100000) << false << ""
                                                   << "";
    QTest::newRow("xml: 64 containers") << xmlNested(63) << true << id << "";
    QTest::newRow("xml: 65 containers") << xmlNested(64) << false << ""
                                        << "";
    QTest::newRow("xml: 100,000 nested arrays") << xmlNested(100000) << false << ""
                                                << "";
    QTest::newRow("xml: elements nested below the last container")
        << xmlNested(63, QByteArray("<string>").repeated(3) + QByteArray("</string>").repeated(3)) << false
        << ""
        << "";

    QTest::newRow("binary: an array holding itself") << binaryCycle() << false << ""
                                                     << "";
    QTest::newRow("binary: shared arrays standing for 2^40 nodes") << binaryDoubling(40) << false << ""
                                                                   << "";
    QTest::newRow("binary: one string shared by 100 values") << binarySharedStrings() << true << id << kept;
    QTest::newRow("binary: an array as a key") << binaryArrayAsKey() << false << ""
                                               << "";
    QTest::newRow("binary: reference beyond the objects") << binaryReferenceBeyondObjects() << false << ""
                                                          << "";
    QTest::newRow("binary: string longer than the file") << binaryStringLongerThanFile() << false << ""
                                                         << "";
    QTest::newRow("binary: top level is an array") << binaryTopLevelArray() << false << ""
                                                   << "";
    QTest::newRow("binary: top level is a string") << binaryTopLevelString() << false << ""
                                                   << "";

    // Found by fuzzing: a small file whose dictionary refers 12,000 times to one 100 KB string asks libplist
    // for 1.2 GB.
    QTest::newRow("binary: one 100 KB string behind 12,000 values")
        << binaryShared(12000, [](BinaryPlist& list) { return list.ascii(QByteArray(100000, 's')); }) << false
        << ""
        << "";
    QTest::newRow("binary: copies of a shared string at the budget")
        << binarySharedAtBudget(0) << true << id << kept;
    QTest::newRow("binary: copies of a shared string a byte beyond the budget")
        << binarySharedAtBudget(1) << false << ""
        << "";
    // 14 copies of 100,000 units: 1.4 MB as ASCII, up to 4.2 MB once libplist has made UTF-8 of them.
    QTest::newRow("binary: shared ASCII string within the budget")
        << binaryShared(14, [](BinaryPlist& list) { return list.ascii(QByteArray(100000, 's')); }) << true
        << id << kept;
    QTest::newRow("binary: shared UTF-16 string beyond the budget as UTF-8")
        << binaryShared(14, [](BinaryPlist& list) { return list.utf16(std::u16string(100000, u'\u00e4')); })
        << false << ""
        << "";
    QTest::newRow("binary: shared data beyond the budget")
        << binaryShared(50, [](BinaryPlist& list) { return list.data(QByteArray(100000, '\x01')); }) << false
        << ""
        << "";
    QTest::newRow("binary: shared array of a string beyond the budget")
        << binaryShared(50,
                        [](BinaryPlist& list) { return list.array({list.ascii(QByteArray(100000, 's'))}); })
        << false << ""
        << "";

    QTest::newRow("xml: top level is an array")
        << xmlTopLevel("<array><string>audio.tolva.test</string></array>") << false << ""
        << "";
    QTest::newRow("xml: top level is a string")
        << xmlTopLevel("<string>audio.tolva.test</string>") << false << ""
        << "";
    QTest::newRow("xml: two values at the top level")
        << xmlTopLevel("<dict><key>CFBundleIdentifier</key><string>audio.tolva.test</string></dict><dict/>")
        << false << ""
        << "";
    QTest::newRow("xml: empty plist element") << xmlTopLevel("") << false << ""
                                              << "";
    QTest::newRow("xml: dictionary without the plist element")
        << QByteArray("<?xml version=\"1.0\"?>\n<dict><key>CFBundleIdentifier</key><string>audio.tolva.test"
                      "</string></dict>\n")
        << false << ""
        << "";
    // libplist unescapes by moving the rest of the string for each entity: 1 MiB of "&amp;" takes seconds.
    QTest::newRow("xml: entities up to the limit")
        << xmlWithEntities(PlistScreening::maximumEntities) << true << id << kept;
    QTest::newRow("xml: one entity beyond the limit")
        << xmlWithEntities(PlistScreening::maximumEntities + 1) << false << ""
        << "";
    QTest::newRow("xml: 1 MiB of &amp;") << xmlWithEntities(200000) << false << ""
                                         << "";
    QTest::newRow("binary: top object beyond the objects") << withTopObject(1000) << false << ""
                                                           << "";
    QTest::newRow("binary: reference size 0") << withTrailer({4, 0, {}, {}}) << false << ""
                                              << "";
    QTest::newRow("binary: offset size 9") << withTrailer({9, 4, {}, {}}) << false << ""
                                           << "";
    QTest::newRow("binary: more objects than the table holds")
        << withTrailer({4, 4, quint64(1) << 40, {}}) << false << ""
        << "";
    QTest::newRow("binary: offset table beyond the file")
        << withTrailer({4, 4, {}, quint64(1) << 33}) << false << ""
        << "";
    QTest::newRow("binary: header only") << QByteArray("bplist00") << false << ""
                                         << "";
    QTest::newRow("binary: cut short") << binaryInfo().left(40) << false << ""
                                       << "";

    QTest::newRow("xml: 1 MiB") << xmlOfSize(PlistScreening::maximumSize) << true << id << kept;
    QTest::newRow("xml: 1 MiB and a byte") << xmlOfSize(PlistScreening::maximumSize + 1) << false << ""
                                           << "";
    QTest::newRow("xml: 16 MB") << xmlOfSize(16 * 1000 * 1000) << false << ""
                                << "";
    QTest::newRow("xml: internal DTD subset")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY deep \"<array><array>\">]>\n"
                      "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>audio.tolva.test"
                      "</string></dict></plist>")
        << false << ""
        << "";
    QTest::newRow("xml: not well-formed") << xmlInfo().replace("</dict>", "</array>") << false << ""
                                          << "";
    QTest::newRow("empty") << QByteArray() << false << ""
                           << "";
}

void BundleInfoTest::corpus() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(QString, identifier);
    QFETCH(QString, other);

    QTemporaryDir bundle;
    writeFile(infoPlistPath(bundle.path()), bytes);
    for (const auto& info : {BundleInfo::parse(bytes), BundleInfo::read(bundle.path())}) {
        QCOMPARE(info.has_value(), readable);
        if (!info)
            continue;
        QCOMPARE(info->bundleIdentifier().value_or(QString()), identifier);
        QCOMPARE(info->text(QStringLiteral("Other")).value_or(QString()), other);
        // A key cut at its U+0000 must not appear under the shorter name either.
        QVERIFY(!info->text(QStringLiteral("k")));
    }
}

void BundleInfoTest::readRefusesWhatIsNoRegularFile() {
    QTemporaryDir bundle;
    const QString path = infoPlistPath(bundle.path());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opening a FIFO for reading waits for a writer that never comes.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY(!BundleInfo::read(bundle.path()));
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    QVERIFY(!BundleInfo::read(bundle.path()));
}

QTEST_GUILESS_MAIN(BundleInfoTest)

#include "BundleInfoTest.moc"
