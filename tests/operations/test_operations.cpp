/*
 * Runs the manager's one-off operations against real files, processes and a local HTTPS server:
 * opening server documents, checking and writing PDFs, handling the bridge's certificate
 * authority, revealing files, starting a repair and uninstalling. initTestCase() first makes what
 * the later tests share: a scratch folder, a TMPDIR inside it, a certificate authority and a
 * server whose certificate that authority issued. Openers are passed in as functions, and small
 * shell scripts record the arguments they are given, so a test sees what would have been opened or
 * run. Expected failures go through two helpers that turn a thrown error into a value to inspect.
 */
#include "AwaitTask.h"
#include "BridgeCA.h"
#include "CertForge.h"
#include "CommandRunner.h"
#include "Documents.h"
#include "InformationPdf.h"
#include "ManagerError.h"
#include "RepairUninstall.h"
#include "Reveal.h"
#include "ServiceFixture.h"
#include "TestHttpsServer.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using Reply = TestHttpsServer::Reply;

namespace {

// The PDF's text as poppler reads it, with all white space removed so line breaks do not matter.
QString pdfText(const QString& path, bool keepSpaces = false) {
    // With "-" as its output file the tool writes to standard output, so no text file is left
    // behind.
    QProcess tool;
    tool.start(QStringLiteral(TOLVA_PDFTOTEXT),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // Also true when the tool could not be started. The message is returned as the text, so the
    // caller's comparison fails and shows the reason.
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>")
            .arg(QString::fromLocal8Bit(tool.readAllStandardError()));
    // Compatibility forms undo the ligatures ("fi", "fl") the PDF's fonts draw.
    QString text = QString::fromUtf8(tool.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // The page numbers under each page.
    text.remove(QRegularExpression(QStringLiteral("^\\d+\\s*$"), QRegularExpression::MultilineOption));
    // The spaces go last, because the page number pattern needs the line breaks to find lines made
    // of digits alone. Without keepSpaces "Bridge Server 7.6.5" becomes "BridgeServer7.6.5", and
    // callers must write their expected text that way.
    if (!keepSpaces)
        text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// A tool that fails gives no matching lines, so the callers' checks for "Pages" and "Page size"
// fail by themselves.
QString pdfInfo(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral(TOLVA_PDFINFO), {path});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Gives a copy of the error that outlives the catch, or nothing when the body finished. Any other
// exception passes through, so an error of the wrong type is not mistaken for the expected one.
template<typename Body> std::optional<ManagerError> managerErrorOf(Body body) {
    try {
        body();
    } catch (const ManagerError& error) {
        return error;
    }
    return std::nullopt;
}

// The counterpart for errors of the system. Keeping the two apart lets a test such as
// unreadableCertificates() prove which of the types was thrown.
template<typename Body> std::optional<PlatformError> platformErrorOf(Body body) {
    try {
        body();
    } catch (const PlatformError& error) {
        return error;
    }
    return std::nullopt;
}

void writeExecutable(const QString& path, const QByteArray& script) {
    writeFile(path, script);
    // The file has to exist before its mode can be set. The result is 0700: read, write and
    // execute for the owner.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

int modeOf(const QString& path) {
    struct stat info {};
    // A path that cannot be read gives -1, which equals no mode, so a comparison with 0700 fails.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask removes the file type and keeps the permission bits: a folder's 040700 becomes
    // 0700.
    return int(info.st_mode & 07777);
}

// Hidden entries are included, so a forgotten dot file shows up when a test counts or compares a
// folder's content.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A minimal application bundle whose program records its process id and arguments, then waits.
QString makeSetupBundle(const QString& folder, const QString& record) {
    // The spaces in the name are part of the test: each command line built from this path has to
    // quote it correctly.
    const QString bundle = QDir(folder).filePath(QStringLiteral("Tolva Audio Lumaro Bridge Setup.app"));
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
              QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>audio.tolva.lumaro-bridge.setup.test</string>
<key>CFBundleExecutable</key><string>setup</string>
</dict></plist>
)"));
    // Each start appends one line, the process id and then the arguments. exec keeps that id for
    // the sleep, so the recorded number is the process cleanupTestCase() has to end. The record
    // path stands in single quotes and must not contain one itself.
    writeExecutable(
        bundle + QStringLiteral("/Contents/MacOS/setup"),
        QStringLiteral("#!/bin/sh\necho \"$$ $*\" >> '%1'\nexec sleep 30\n").arg(record).toUtf8());
    return bundle;
}

// A file manager on the bus, served from a thread of its own so that a blocking call from the main
// thread is answered.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Written in the service thread; the test reads it through a blocking call into that thread,
    // so the two never touch it at once.
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }
};

} // namespace

class TestOperations : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    // TMPDIR for the whole run. Tests compare its entries before and after an operation to find
    // folders left behind.
    QString temporaryRoot;
    QByteArray previousTemporary;
    // Certificate and key of the authority that issued the server's certificate; also the valid
    // sample that the certificate tests cut, extend or convert.
    CertForge::Issued ca;
    QString caPath;
    std::unique_ptr<TestHttpsServer> server;
    // Ids of processes started detached. They do not end with the test, so cleanupTestCase() kills
    // them.
    QList<qint64> launched;

    // A folder that exists already is returned as it is, with its content. Tests that need an
    // empty one must choose a name of their own, often with the data tag in it.
    QString newScratchFolder(const QString& name) {
        const QString path = scratch.filePath(name);
        QDir().mkpath(path);
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        // Every temporary folder the operations make lands here, so the test can count them.
        temporaryRoot = newScratchFolder(QStringLiteral("tmp"));
        previousTemporary = qgetenv("TMPDIR");
        // Set before any operation runs. QDir::tempPath() reads the variable, and the comparison
        // below proves that it took effect.
        qputenv("TMPDIR", QFile::encodeName(temporaryRoot));
        QCOMPARE(QDir::tempPath(), temporaryRoot);

        ca = CertForge::makeCertificateAuthority(QStringLiteral("Tolva Test Bridge CA"));
        caPath = scratch.filePath(QStringLiteral("bridge-ca.cer"));
        // In DER, the form readCertificate() accepts; the PEM form is one of the refused samples.
        writeFile(caPath, ca.certificateDer);

        CertForge::CertificateRequest request;
        request.commonName = QStringLiteral("Bridge Server");
        request.ipAddresses = {QStringLiteral("127.0.0.1")};
        const CertForge::Issued leaf = CertForge::issue(ca, request);
        server = std::make_unique<TestHttpsServer>(QSslCertificate(leaf.certificateDer, QSsl::Der),
                                                   QSslKey(leaf.privateKeyPem, QSsl::Ec, QSsl::Pem));
        QVERIFY(server->listen());
    }

    void cleanupTestCase() {
        // The recorded processes would otherwise sleep on for up to 30 seconds after the test.
        for (const qint64 pid : launched)
            ::kill(pid_t(pid), SIGKILL);
        qputenv("TMPDIR", previousTemporary);
    }

    // Documents

    void serverDocumentIsWrittenAsUtf8IntoItsOwnFolder_data() {
        // The document kind travels as an int and is cast back in the test, so the enum needs no
        // registration as a meta type.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("raw data") << int(BridgeAPI::Document::rawData) << "/api/admin/raw-data"
                                  << "Bridge-Rohdaten.txt";
        QTest::newRow("diagnostic log") << int(BridgeAPI::Document::diagnosticLog) << "/api/diagnostic-log"
                                        << "Bridge-Transaktions-Log.txt";
        QTest::newRow("ranking log") << int(BridgeAPI::Document::rankingLog) << "/api/ranking/log"
                                     << "Bridge-Ranking-Engine-Log.txt";
        // The file name speaks of the player in general, unlike the server path, so the name
        // cannot be derived from the path.
        QTest::newRow("player log") << int(BridgeAPI::Document::roonLog) << "/api/roon/log"
                                    << "Bridge-Player-Log.txt";
    }
    void serverDocumentIsWrittenAsUtf8IntoItsOwnFolder() {
        QFETCH(int, which);
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        // Umlauts, an arrow, a check mark, Japanese characters and a line break: text written in
        // any narrower encoding or with changed line ends would differ from the bytes compared
        // below.
        const QString text = QStringLiteral("Größe · Zürich → Köln ✓ 音楽\nzweite Zeile");
        server->setReply(path.toUtf8(),
                         Reply{200,
                               QJsonDocument(QJsonObject{{"text", text}}).toJson(QJsonDocument::Compact),
                               {},
                               0,
                               false});
        QList<QUrl> opened;
        // Returning true reports the file as opened; refusedOpenNamesTheFileAndKeepsIt() covers
        // the other answer.
        const Opener recorder = [&opened](const QUrl& url) {
            opened << url;
            return true;
        };
        const BridgeAPI api(caPath, server->baseUrl());
        // Opened twice on purpose. The second file has the same name, so it must get a folder of
        // its own and not replace one that may still be open in an editor.
        TestSupport::awaitTask(openDocument(api, BridgeAPI::Document(which), recorder));
        TestSupport::awaitTask(openDocument(api, BridgeAPI::Document(which), recorder));

        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[0] != opened[1]);
        for (const QUrl& url : opened) {
            const QFileInfo file(url.toLocalFile());
            QCOMPARE(file.fileName(), fileName);
            const QString folder = file.absolutePath();
            // The new folder lies directly in the temporary folder, not deeper.
            QCOMPARE(QFileInfo(folder).absolutePath(), temporaryRoot);
            // The prefix is followed by a UUID in capitals, with groups of 8, 4, 4, 4 and 12
            // digits. Lower-case digits or braces would fail.
            QVERIFY2(
                QRegularExpression(QStringLiteral("^TolvaAudioBridge-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                  "[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QFileInfo(folder).fileName())
                    .hasMatch(),
                qPrintable(folder));
            // Logs and raw data are for the user alone, so nobody else may enter the folder.
            QCOMPARE(modeOf(folder), 0700);
            // Just the document itself: no partial or helper file stays next to it.
            QCOMPARE(entriesOf(folder), QStringList{fileName});
            QCOMPARE(fileContent(file.filePath()), text.toUtf8());
        }
    }

    void refusedOpenNamesTheFileAndKeepsIt() {
        server->setReply("/api/roon/log", Reply{200, R"({"text":"log"})", {}, 0, false});
        QString refused;
        // Keeps the path before refusing, so that it can be compared with the one the error names.
        const Opener refuse = [&refused](const QUrl& url) {
            refused = url.toLocalFile();
            return false;
        };
        const auto error = managerErrorOf([&] {
            TestSupport::awaitTask(
                openDocument(BridgeAPI(caPath, server->baseUrl()), BridgeAPI::Document::roonLog, refuse));
        });
        QVERIFY(error);
        QCOMPARE(error->which(), ManagerError::Case::openFailed);
        // The payload is the full path. Since the file is kept, the user can still open it by
        // hand.
        QCOMPARE(error->payload(), refused);
        QCOMPARE(fileContent(refused), QByteArray("log"));
    }

    void failedFetchWritesNothing() {
        server->setReply("/api/ranking/log", Reply{500, R"({"error":"ranking engine down"})", {}, 0, false});
        // Taken before the call, so folders left by earlier tests do not matter.
        const QStringList before = entriesOf(temporaryRoot);
        bool opened = false;
        const auto error = managerErrorOf([&] {
            TestSupport::awaitTask(openDocument(BridgeAPI(caPath, server->baseUrl()),
                                                BridgeAPI::Document::rankingLog,
                                                [&opened](const QUrl&) { return opened = true; }));
        });
        QVERIFY(error);
        // The text joins the status and the server's own "error" field: 500 and "ranking engine
        // down" give "HTTP 500 · ranking engine down".
        QCOMPARE(error->description(), QStringLiteral("HTTP 500 · ranking engine down"));
        QVERIFY(!opened);
        // The fetch comes before the folder is made, so a failed one leaves not even an empty
        // folder.
        QCOMPARE(entriesOf(temporaryRoot), before);
    }

    void temporaryFolderCreatesNoParents() {
        const QString missing = scratch.filePath(QStringLiteral("no-such-parent/tmp"));
        // Neither "no-such-parent" nor its "tmp" exists. Making the folder must fail here and not
        // create the whole path.
        const auto error = platformErrorOf([&] { temporaryFolder(missing); });
        QVERIFY(error);
        QCOMPARE(error->domain(), PlatformError::Domain::fileSystem);
        // The description is the path, a colon and the system's message. The folder name is
        // random, so just its start and the end of the text are compared.
        QVERIFY2(error->description().startsWith(missing + QStringLiteral("/TolvaAudioBridge-")),
                 qPrintable(error->description()));
        QVERIFY2(error->description().endsWith(QStringLiteral(": No such file or directory")),
                 qPrintable(error->description()));
        QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("no-such-parent"))));
    }

    void bundledPdfs_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("eula");
        QTest::addColumn<QString>("notices");
        QTest::newRow("German") << "de"
                                << "EULA-DE"
                                << "THIRD-PARTY-NOTICES-DE";
        QTest::newRow("English") << "en"
                                 << "EULA-EN"
                                 << "THIRD-PARTY-NOTICES-EN";
    }
    void bundledPdfs() {
        QFETCH(QString, language);
        QFETCH(QString, eula);
        QFETCH(QString, notices);
        QCOMPARE(eulaResource(language), eula);
        QCOMPARE(noticesResource(language), notices);
        const QString resources = QStringLiteral(TOLVA_DOCUMENTS_DIR);
        // Checks that the files are really in the build's document folder; bundledPdf() throws
        // when one is not.
        for (const QString& name : {eula, notices, versionResource})
            QCOMPARE(bundledPdf(resources, name), QDir(resources).filePath(name + QStringLiteral(".pdf")));

        const QString empty = newScratchFolder(QStringLiteral("no-documents"));
        // An empty folder makes the lookup fail. The payload is the file name with its ending, not
        // the resource name that was passed in.
        const auto error = managerErrorOf([&] { bundledPdf(empty, eula); });
        QVERIFY(error);
        QCOMPARE(error->which(), ManagerError::Case::missingFile);
        QCOMPARE(error->payload(), eula + QStringLiteral(".pdf"));
    }

    void generatedPdfsCarryTheirTexts_data() {
        QTest::addColumn<QString>("name");
        // One row per document and language, so a failure names the PDF concerned.
        for (const char* name : {"EULA-DE", "EULA-EN", "THIRD-PARTY-NOTICES-DE", "THIRD-PARTY-NOTICES-EN"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void generatedPdfsCarryTheirTexts() {
        QFETCH(QString, name);
        QString source = QString::fromUtf8(fileContent(QStringLiteral(TOLVA_LEGAL_DIR "/") + name + ".txt"));
        // The same normalization and removal of white space that pdfText() applies. Both sides
        // need it, or ligatures and line breaks would count as differences.
        source = source.normalized(QString::NormalizationForm_KC)
                     .remove(QRegularExpression(QStringLiteral("\\s")));
        // Guards the comparison below, which would also hold for two empty texts.
        QVERIFY(!source.isEmpty());
        QString pdf = pdfText(QStringLiteral(TOLVA_DOCUMENTS_DIR "/") + name + ".pdf");
        // Every word of the text, in order: nothing lost, nothing added between the lines. Hyphens go on
        // both sides because the reader joins a compound broken at a line end without its hyphen.
        QCOMPARE(pdf.remove(u'-'), source.remove(u'-'));
    }

    void versionPdfNamesProductAndVersion() {
        // The spaces are kept here because the product name and the version line are searched for
        // as written.
        const QString text =
            pdfText(QStringLiteral(TOLVA_DOCUMENTS_DIR "/TolvaAudio-Lumaro-Bridge-Version.pdf"), true);
        QVERIFY2(text.contains(QStringLiteral("Tolva Audio Lumaro Bridge " TOLVA_PROJECT_VERSION)),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Version: " TOLVA_PROJECT_VERSION)));
    }

    // Bridge CA

    void fingerprintAndChecksumFile() {
        const QByteArray der = readCertificate(caPath);
        QCOMPARE(der, ca.certificateDer);
        // Computed directly with Qt's hash, so the expected value does not depend on the functions
        // under test.
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex()).toUpper();
        const QString colons = fingerprint(der);
        // SHA-256 has 32 bytes: 64 digits and 31 colons make 95 characters.
        QCOMPARE(colons.size(), 95);
        QVERIFY(
            QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$")).match(colons).hasMatch());
        QCOMPARE(QString(colons).remove(u':'), expected);
        const QByteArray checksum = checksumFileContent(der);
        // The 64 digits without colons and one line feed make 65 bytes. The file has no file name
        // column, so its content is the bare digest.
        QCOMPARE(checksum.size(), 65);
        QCOMPARE(checksum, expected.toLatin1() + '\n');
        QCOMPARE(certificateName(der), QStringLiteral("Tolva Test Bridge CA"));
    }

    void certificateNames_data() {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<QString>("name");
        QTest::newRow("common name")
            << CertForge::makeCertificateAuthority(QStringLiteral("Lumaro CA")).certificateDer << "Lumaro CA";
        // White space around the common name, tabs included, is cut off before the name is shown.
        QTest::newRow("spaces around it")
            << CertForge::makeCertificateAuthority(QStringLiteral("  Lumaro CA \t")).certificateDer
            << "Lumaro CA";
        QTest::newRow("beyond ASCII")
            << CertForge::makeCertificateAuthority(QStringLiteral("Brücke – Zertifizierungsstelle"))
                   .certificateDer
            << "Brücke – Zertifizierungsstelle";
        // A name is wanted for display, so unreadable data gives the general "Bridge CA" and not
        // an error.
        QTest::newRow("not a certificate") << QByteArray("hello, bridge") << "Bridge CA";
        // A good certificate followed by one more byte is treated like no certificate at all. The
        // row can use ca because initTestCase() runs before the data functions.
        QTest::newRow("DER with trailing bytes") << ca.certificateDer + "x"
                                                 << "Bridge CA";
    }
    void certificateNames() {
        QFETCH(QByteArray, der);
        QFETCH(QString, name);
        QCOMPARE(certificateName(der), name);
    }

    void unreadableCertificates_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("badCertificate");
        // A file that is not there is an error of the file system; each of the other rows has a
        // file whose content is refused.
        QTest::newRow("missing file") << QByteArray() << false << false;
        QTest::newRow("empty file") << QByteArray() << true << true;
        QTest::newRow("not a certificate") << QByteArray("hello, bridge") << true << true;
        QTest::newRow("PEM instead of DER") << ca.certificatePem << true << true;
        QTest::newRow("DER with trailing bytes") << ca.certificateDer + "x" << true << true;
        // Ten bytes short, the outer length in the DER no longer fits the data, although the start
        // looks right.
        QTest::newRow("cut-off DER") << ca.certificateDer.left(ca.certificateDer.size() - 10) << true << true;
    }
    void unreadableCertificates() {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QFETCH(bool, badCertificate);
        // The tag in the name gives each row its own file. The row without a file could otherwise
        // find the one an earlier row wrote.
        const QString path =
            scratch.filePath(QStringLiteral("candidate-%1.cer").arg(QTest::currentDataTag()));
        if (present)
            writeFile(path, content);
        // The two branches expect different exception types. The helper for the wrong type would
        // let the exception through and end the test.
        if (badCertificate) {
            const auto error = managerErrorOf([&] { readCertificate(path); });
            QVERIFY(error);
            QCOMPARE(error->which(), ManagerError::Case::badCertificate);
        } else {
            const auto error = platformErrorOf([&] { readCertificate(path); });
            QVERIFY(error);
            QCOMPARE(error->domain(), PlatformError::Domain::fileSystem);
            // The message starts with the path, so the user learns which file could not be read.
            QVERIFY2(error->description().startsWith(path), qPrintable(error->description()));
        }
    }

    void exportReplaceDetection_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("empty folder") << QStringList{} << false;
        // One of the two export files is enough to ask before replacing, even when the certificate
        // itself is absent.
        QTest::newRow("only an old checksum")
            << QStringList{"TolvaAudio-Lumaro-Bridge-CA-SHA256.txt"} << true;
        QTest::newRow("only an old certificate") << QStringList{"TolvaAudio-Lumaro-Bridge-CA.cer"} << true;
        // The names have to match exactly; another certificate in the folder is not touched by an
        // export and needs no question.
        QTest::newRow("other files") << QStringList{"bridge-ca.cer", "notes.txt"} << false;
    }
    void exportReplaceDetection() {
        QFETCH(QStringList, existing);
        QFETCH(bool, replaces);
        const QString folder = newScratchFolder(QStringLiteral("export-") + QTest::currentDataTag());
        for (const QString& name : existing)
            writeFile(QDir(folder).filePath(name), "old");
        QCOMPARE(exportWouldReplace(folder), replaces);
    }

    void exportWritesCertificateAndChecksum() {
        const QString folder = newScratchFolder(QStringLiteral("export-target"));
        // Old content under the checksum's name shows that the export replaces a file and does not
        // stop at it or append to it.
        writeFile(QDir(folder).filePath(QStringLiteral("TolvaAudio-Lumaro-Bridge-CA-SHA256.txt")), "stale");
        const QByteArray der = readCertificate(caPath);
        const QStringList written = exportCA(folder, der);
        // The order is fixed, certificate first and checksum second; the checks below index the
        // list by it.
        QCOMPARE(
            written,
            (QStringList{QDir(folder).filePath(QStringLiteral("TolvaAudio-Lumaro-Bridge-CA.cer")),
                         QDir(folder).filePath(QStringLiteral("TolvaAudio-Lumaro-Bridge-CA-SHA256.txt"))}));
        QCOMPARE(fileContent(written[0]), der);
        QCOMPARE(fileContent(written[1]), checksumFileContent(der));
        // The old checksum was replaced in place and nothing else was written, so exactly two
        // files remain.
        QCOMPARE(entriesOf(folder).size(), 2);

        // The target folder is not created when it is missing; the export fails with a file system
        // error.
        const auto error = platformErrorOf([&] { exportCA(scratch.filePath(QStringLiteral("gone")), der); });
        QVERIFY(error);
        QCOMPARE(error->domain(), PlatformError::Domain::fileSystem);
    }

    void informationVersionPrefersTheServer() {
        // Without a snapshot the second argument, the fallback version, is used.
        QCOMPARE(informationVersion(std::nullopt, QStringLiteral("1.4.2")), QStringLiteral("1.4.2"));
        // A snapshot that has no manager part gives the fallback too, so a server that answers
        // without a version does not blank the line.
        InspectorSnapshot snapshot{};
        QCOMPARE(informationVersion(snapshot, QStringLiteral("1.4.2")), QStringLiteral("1.4.2"));
        snapshot.manager = RuntimeManager{};
        // Once the server reports a version it wins, even where the fallback differs: 3.0.1 and
        // not 1.4.2.
        snapshot.manager->version = QStringLiteral("3.0.1");
        QCOMPARE(informationVersion(snapshot, QStringLiteral("1.4.2")), QStringLiteral("3.0.1"));
    }

    void informationPdf() {
        const QByteArray der = readCertificate(caPath);
        const QString colons = fingerprint(der);
        const QString endpoint = QStringLiteral("Bridge-Endpunkt: https://lumaro-bridge.local:43822");
        const QString body =
            informationBody(certificateName(der), colons,
                            informationVersion(std::nullopt, QStringLiteral("7.6.5")), endpoint);
        // The body is plain text in paragraphs: name, labelled fingerprint, then version and
        // endpoint on neighbouring lines. The version is the fallback, since no snapshot was
        // given.
        QCOMPARE(body, QStringLiteral("Tolva Test Bridge CA\n\nSHA-256\n") + colons +
                           QStringLiteral("\n\nBridge Server 7.6.5\n") + endpoint);

        const QStringList before = entriesOf(temporaryRoot);
        // The leading "::" is needed: inside this class the bare name means the test method
        // itself, which hides the function.
        const QString path = writeInformationPdf(::informationPdf(body));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("TolvaAudio-Lumaro-Bridge-CA-Information.pdf"));
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700);
        // One new folder for the one file. It is compared as a difference because other tests have
        // left folders of their own.
        QCOMPARE(entriesOf(temporaryRoot).size(), before.size() + 1);

        const QString text = pdfText(path);
        // The heading is not part of the body passed in, so it shows that informationPdf() adds
        // it. Expected texts carry no spaces because pdfText() removed them.
        QVERIFY2(text.contains(QStringLiteral("TolvaAudioLumaroBridge—CA")), qPrintable(text));
        QVERIFY2(text.contains(colons), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("BridgeServer7.6.5")));
        QVERIFY(text.contains(QString(endpoint).remove(u' ')));
        const QString info = pdfInfo(path);
        // The line break after the 1 keeps a count such as 10 or 12 from matching.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        // A4 in points is about 595 by 842; the optional decimals allow for the tool's rounding.
        QVERIFY2(info.contains(
                     QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 842(\\.\\d+)? pts"))),
                 qPrintable(info));
    }

    void trustRunsSecurityWithExactArguments() {
        const QString home = newScratchFolder(QStringLiteral("trust-home"));
        const QString keychain = home + QStringLiteral("/Library/Keychains/login.keychain-db");
        QDir().mkpath(QFileInfo(keychain).absolutePath());
        const QString recorded = home + QStringLiteral("/arguments");
        const QString security = home + QStringLiteral("/security");
        // The wrapper notes each argument on a line of its own and then becomes the test's
        // security tool, which gets the same arguments. Its exit status and output therefore reach
        // trustCA() unchanged.
        writeExecutable(security,
                        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexec '%2' \"$@\"\n")
                            .arg(recorded, QStringLiteral(TOLVA_SECURITY_STANDIN))
                            .toUtf8());

        // The path of the tool is a parameter, so neither the system's tool nor the user's real
        // keychain is touched.
        TestSupport::awaitTask(trustCA(keychain, caPath, security));
        // Compared as a full list: order, options and the two paths all count, and a path split at
        // a space would appear as two entries.
        QCOMPARE(QString::fromUtf8(fileContent(recorded)).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k", keychain, caPath}));
        QCOMPARE(trustArguments(keychain, caPath),
                 (QStringList{"add-trusted-cert", "-r", "trustRoot", "-p", "ssl", "-k", keychain, caPath}));
        // The test's tool writes what it trusts to a ".trust" file beside the keychain, one
        // lower-case digest per line. Finding the digest there proves that the right certificate
        // arrived, not just the right path.
        const QByteArray digest =
            QCryptographicHash::hash(ca.certificateDer, QCryptographicHash::Sha256).toHex();
        QVERIFY(fileContent(keychain + QStringLiteral(".trust")).split('\n').contains(digest));
    }

    void trustFailures() {
        const QString home = newScratchFolder(QStringLiteral("trust-failures"));
        const QString recorded = home + QStringLiteral("/arguments");
        const QString security = home + QStringLiteral("/security");
        writeExecutable(security,
                        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexec '%2' \"$@\"\n")
                            .arg(recorded, QStringLiteral(TOLVA_SECURITY_STANDIN))
                            .toUtf8());

        const QString bad = home + QStringLiteral("/bad.cer");
        writeFile(bad, "not a certificate");
        // The certificate is checked before the tool is started. The record file must therefore
        // not exist yet, and this part has to come before the second one, whose run creates it.
        const auto badError = managerErrorOf([&] {
            TestSupport::awaitTask(trustCA(home + QStringLiteral("/login.keychain-db"), bad, security));
        });
        QVERIFY(badError);
        QCOMPARE(badError->which(), ManagerError::Case::badCertificate);
        QVERIFY(!QFileInfo::exists(recorded));

        // The certificate is good this time, but the keychain's folder does not exist, so the
        // failure comes from the tool itself.
        const QString noKeychainFolder = home + QStringLiteral("/missing/login.keychain-db");
        const auto toolError =
            managerErrorOf([&] { TestSupport::awaitTask(trustCA(noKeychainFolder, caPath, security)); });
        QVERIFY(toolError);
        QCOMPARE(toolError->which(), ManagerError::Case::commandFailed);
        // What the tool printed ends up in the payload, so the user sees its reason and not just
        // that a command failed.
        QVERIFY2(toolError->payload().contains(QStringLiteral("keychain could not be found")),
                 qPrintable(toolError->payload()));
    }

    void revealUsesTheFileManagerOrOpensTheFolder() {
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        QVERIFY(daemon.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 20000);
        // The bus is private to this test, so a file manager running on the desktop cannot answer
        // in place of the fake one.
        const QByteArray address = daemon.readLine().trimmed();
        const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Has to come before sessionBus() opens its connection, because Qt reads the address then
        // and keeps that connection for the process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        const QString folder = newScratchFolder(QStringLiteral("reveal"));
        const QStringList files{folder + QStringLiteral("/TolvaAudio-Lumaro-Bridge-CA.cer"),
                                folder + QStringLiteral("/TolvaAudio-Lumaro-Bridge-CA-SHA256.txt")};
        QList<QUrl> opened;
        const auto recordFolder = [&opened](const QUrl& url) {
            opened << url;
            return true;
        };
        // Nobody on the bus offers the file manager's name yet, so the folder is opened through
        // the passed function.
        QVERIFY(revealFiles(files, recordFolder));
        // Both files lie in one folder, which is opened once and not once per file.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

        QThread service;
        FakeFileManager fileManager;
        // From here on calls from the bus run in the service thread's event loop. In the main
        // thread they could not be answered while revealFiles() blocks it.
        fileManager.moveToThread(&service);
        service.start();
        bool registered = false;
        // The bus connection is opened inside the service thread. The blocking call returns after
        // the function has run, so it may use local variables and "registered" can be read right
        // away.
        QMetaObject::invokeMethod(
            &fileManager,
            [&] {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake"));
                registered = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                                QDBusConnection::ExportAllSlots) &&
                             bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(registered);
        // Forgets the folder recorded above, so the list shows whether the second call falls back
        // as well.
        opened.clear();
        QVERIFY(revealFiles(files, recordFolder));
        QVERIFY(opened.isEmpty());
        QStringList shown;
        // Reads the list in the thread that writes it, which spares a lock.
        QMetaObject::invokeMethod(
            &fileManager, [&] { shown = fileManager.shown; }, Qt::BlockingQueuedConnection);
        QCOMPARE(shown, (QStringList{QUrl::fromLocalFile(files[0]).toString(),
                                     QUrl::fromLocalFile(files[1]).toString()}));

        // Closed while the service thread's event loop still runs, before quit() ends it.
        QMetaObject::invokeMethod(
            &fileManager, [] { QDBusConnection::disconnectFromBus(QStringLiteral("fake")); },
            Qt::BlockingQueuedConnection);
        service.quit();
        // The thread has to be finished before the local QThread is destroyed, because destroying
        // a running one aborts the program.
        service.wait();
        // Put back so that later tests and their child processes do not get the address of a bus
        // that is about to end.
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
        daemon.kill();
        daemon.waitForFinished();
    }

    // Repair and uninstall

    void repairStartsAnotherSetupInstance() {
        const QString folder = newScratchFolder(QStringLiteral("repair"));
        const QString record = folder + QStringLiteral("/launches");
        const QString bundle = makeSetupBundle(folder, record);
        // Reads the record anew at each call, since other processes append to it while the test
        // waits.
        auto lines = [&] { return QString::fromUtf8(fileContent(record)).split(u'\n', Qt::SkipEmptyParts); };

        // The setup is open already; the repair must not just bring that one to the front.
        QVERIFY(QProcess::startDetached(bundle + QStringLiteral("/Contents/MacOS/setup"), {}));
        // Waiting for the first line fixes the order: index 0 is the setup that was open already,
        // index 1 the repair.
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, 20000);
        TestSupport::awaitTask(launchRepair(bundle, QStringLiteral("en")));
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, 20000);
        // The id is the part before the first space. It is noted before the remaining checks, so
        // the processes are killed even if one of those fails.
        for (const QString& line : lines())
            launched << line.section(u' ', 0, 0).toLongLong();
        // What follows the id are the arguments: "4711 --repair --language en" gives "--repair
        // --language en".
        QCOMPARE(lines()[1].section(u' ', 1), QStringLiteral("--repair --language en"));
        QVERIFY(launched[0] != launched[1]);
    }

    void repairWithoutSetupReportsTheLauncher() {
        const QString missing =
            scratch.filePath(QStringLiteral("nowhere/Tolva Audio Lumaro Bridge Setup.app"));
        // A launcher that finds no bundle gives an error of the launch domain, not of the file
        // system, with the bundle's path first.
        const auto error =
            platformErrorOf([&] { TestSupport::awaitTask(launchRepair(missing, QStringLiteral("de"))); });
        QVERIFY(error);
        QCOMPARE(error->domain(), PlatformError::Domain::launch);
        QVERIFY2(error->description().startsWith(missing), qPrintable(error->description()));
    }

    void uninstallPassesLanguageAndChoice_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("flag");
        QTest::newRow("keep, English over German environment") << true << "en"
                                                               << "--keep-data";
        QTest::newRow("remove, German") << false << "de"
                                        << "--remove-data";
    }
    void uninstallPassesLanguageAndChoice() {
        QFETCH(bool, keep);
        QFETCH(QString, language);
        QFETCH(QString, flag);
        const QString folder = newScratchFolder(QStringLiteral("uninstall-") + QTest::currentDataTag());
        const QString record = folder + QStringLiteral("/seen");
        const QString script = folder + QStringLiteral("/uninstall.sh");
        // Notes language, home, script path and arguments, one per line. The path goes through
        // "$0", so a wrongly split one would show as extra lines.
        writeFile(script,
                  QStringLiteral(
                      "printf '%s\\n'  \"$TOLVA_BRIDGE_SETUP_LANGUAGE\" \"$HOME\" \"$0\" \"$@\" > '%1'\n")
                      .arg(record)
                      .toUtf8());
        const QByteArray previous = qgetenv("TOLVA_BRIDGE_SETUP_LANGUAGE");
        // The environment gets the opposite language, "de" when "en" is asked for. The test would
        // fail if uninstall() just passed on what it inherited.
        qputenv("TOLVA_BRIDGE_SETUP_LANGUAGE", language == QLatin1String("en") ? "de" : "en");
        // The script works on the manager's installation, wherever this process's own home is.
        TestSupport::awaitTask(uninstall(script, keep, language, folder));
        qputenv("TOLVA_BRIDGE_SETUP_LANGUAGE", previous);
        // Exactly four lines: the last one is the choice as the script's single argument. The
        // empty part after the final line break is skipped.
        QCOMPARE(QString::fromUtf8(fileContent(record)).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{language, folder, script, flag}));
    }

    void failingScriptIsReported() {
        const QString script =
            newScratchFolder(QStringLiteral("uninstall-fails")) + QStringLiteral("/uninstall.sh");
        // The message goes to standard error and comes back as the payload without its line break;
        // any status other than 0 would do.
        writeFile(script, "echo 'could not remove the manager' >&2\nexit 3\n");
        const auto error = managerErrorOf(
            [&] { TestSupport::awaitTask(uninstall(script, true, QStringLiteral("en"), QDir::homePath())); });
        QVERIFY(error);
        QCOMPARE(error->which(), ManagerError::Case::commandFailed);
        QCOMPARE(error->payload(), QStringLiteral("could not remove the manager"));
    }

    void uninstallScriptLookup() {
        const QString resources = newScratchFolder(QStringLiteral("manager-resources"));
        // Asked first while the folder is empty. The payload names the file alone, without the
        // folder that was searched.
        const auto error = managerErrorOf([&] { uninstallScript(resources); });
        QVERIFY(error);
        QCOMPARE(error->which(), ManagerError::Case::missingFile);
        QCOMPARE(error->payload(), QStringLiteral("uninstall.sh"));
        writeFile(resources + QStringLiteral("/uninstall.sh"), "exit 0\n");
        QCOMPARE(uninstallScript(resources), resources + QStringLiteral("/uninstall.sh"));
    }

    void uninstalledMessageMentionsRetentionOnlyWhenKept() {
        const UninstalledMessage kept = uninstalledMessage(true);
        QCOMPARE(kept.message, (TextPair{"Bridge wurde deinstalliert.", "Bridge was uninstalled."}));
        QCOMPARE(kept.informative, (TextPair{"Konfiguration, Favoriten und die Bridge-CA wurden beibehalten.",
                                             "Configuration, favorites and the Bridge CA were retained."}));
        // The main sentence is the same either way. After deleting the data there is nothing to
        // add, so the second text is empty in both languages.
        const UninstalledMessage removed = uninstalledMessage(false);
        QCOMPARE(removed.message, kept.message);
        QCOMPARE(removed.informative, (TextPair{}));
    }

    // The real script against the launchctl stand-in in a home of its own.
    void uninstallScriptRemovesTheInstallation_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("keep data, German")
            << true << "de"
            << "Deinstallation abgeschlossen; die Bridge-Daten wurden beibehalten.";
        QTest::newRow("remove data, English") << false << "en"
                                              << "Uninstall complete; the Bridge data was deleted.";
    }
    void uninstallScriptRemovesTheInstallation() {
        QFETCH(bool, keep);
        QFETCH(QString, language);
        QFETCH(QString, lastLine);
        TemporaryHome home;
        QVERIFY(home.isValid());
        // The script lies inside the manager's own bundle in the temporary home, as when
        // installed. It therefore has to delete the folder it is running from.
        const QString resources =
            home.path() +
            QStringLiteral("/Applications/Tolva Audio Lumaro Bridge Manager.app/Contents/Resources");
        QDir().mkpath(resources);
        QVERIFY(
            QFile::copy(QStringLiteral(TOLVA_UNINSTALL_SCRIPT), resources + QStringLiteral("/uninstall.sh")));
        // The script reads its settings from the file beside it and stops without it, as the next
        // test shows.
        QVERIFY(QFile::copy(QStringLiteral(TOLVA_UNINSTALL_SETTINGS),
                            resources + QStringLiteral("/uninstall.conf")));
        // Something of each kind the script decides about: data that may be kept, and the setup
        // and autostart files that go in both cases.
        writeFile(home.layout().caCertificate(), ca.certificateDer);
        writeFile(home.layout().configurationFile(), "{}");
        writeFile(home.layout().setupBundle() + QStringLiteral("/Contents/Info.plist"), "<plist/>");
        writeFile(home.layout().autostartPropertyList(), "<plist/>");
        // The agent runs a real sleep of 60 seconds, so there is a process whose end can be
        // observed.
        writeAgentTemplate(home.layout(), QStringLiteral("/bin/sleep"), {QStringLiteral("60")});

        const QString launchctl = QStringLiteral(TOLVA_LAUNCHCTL_STANDIN);
        // Loads the agent first, with the home's environment, so that the script finds a running
        // service to stop.
        const CommandResult loaded = TestSupport::awaitTask(runCommand(
            launchctl, {QStringLiteral("bootstrap"), BridgeService::domain(), home.layout().agentTemplate()},
            home.environment()));
        QCOMPARE(loaded.status, 0);
        const CommandResult running = TestSupport::awaitTask(
            runCommand(launchctl, {QStringLiteral("print"), BridgeService::target()}, home.environment()));
        QVERIFY2(running.output.contains(QStringLiteral("state = running")), qPrintable(running.output));
        // Without a match the captured text is empty and the number 0, which the check below
        // refuses. That matters because kill() takes 0 as the caller's own process group.
        const qint64 pid =
            QRegularExpression(QStringLiteral("pid = (\\d+)")).match(running.output).captured(1).toLongLong();
        QVERIFY(pid > 0);

        const QString script = uninstallScript(resources);
        TestSupport::awaitTask(uninstall(script, keep, language, home.path()));

        const CommandResult after = TestSupport::awaitTask(
            runCommand(launchctl, {QStringLiteral("print"), BridgeService::target()}, home.environment()));
        // With this launchctl, 113 is the answer for a service that is no longer loaded; the print
        // before the uninstall found it running.
        QCOMPARE(after.status, 113);
        // Signal 0 sends nothing and only tests whether the process exists. It may need a moment
        // to end after the agent was unloaded, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, 20000);
        QVERIFY(!QFileInfo::exists(home.layout().autostartPropertyList()));
        QVERIFY(!QFileInfo::exists(home.path() +
                                   QStringLiteral("/Applications/Tolva Audio Lumaro Bridge Manager.app")));
        QVERIFY(!QFileInfo::exists(home.layout().setupDirectory()));
        // The choice governs just the data: with "keep" the certificate and its folder stay,
        // otherwise both are gone, while the checks above hold for both rows.
        QCOMPARE(QFileInfo::exists(home.layout().caCertificate()), keep);
        QCOMPARE(QFileInfo::exists(home.layout().dataDirectory()), keep);

        // Run again from a copy: nothing left to remove is still a success, and it speaks the language.
        const QString again = home.path() + QStringLiteral("/again");
        // The installed script went with its bundle, so the second run takes a new copy of script
        // and settings from outside the applications folder.
        QDir().mkpath(again);
        QFile::copy(QStringLiteral(TOLVA_UNINSTALL_SCRIPT), again + QStringLiteral("/uninstall.sh"));
        QFile::copy(QStringLiteral(TOLVA_UNINSTALL_SETTINGS), again + QStringLiteral("/uninstall.conf"));
        // Built from nothing: the temporary home keeps the script away from the real one, and no
        // other language setting leaks in.
        QMap<QString, QString> environment{{QStringLiteral("HOME"), home.path()},
                                           {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                           {QStringLiteral("TOLVA_BRIDGE_SETUP_LANGUAGE"), language}};
        const CommandResult second = TestSupport::awaitTask(
            runCommand(BuildSettings::BashPath,
                       uninstallArguments(again + QStringLiteral("/uninstall.sh"), keep), environment));
        QCOMPARE(second.status, 0);
        // The closing sentence depends on language and choice. last() finds it because the output
        // carries no line break at its end.
        QCOMPARE(second.output.split(u'\n').last(), lastLine);
    }

    void uninstallScriptFailsInTheChosenLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("expected");
        // Even the message about the missing settings is translated, so the script has to know the
        // language before it reads them.
        QTest::newRow("no settings, German")
            << "de" << QStringList{"--keep-data"} << false << "Fehler: Die Einstellungsdatei fehlt";
        QTest::newRow("no settings, English")
            << "en" << QStringList{"--remove-data"} << false << "Error: The settings file is missing";
        // "--keep" is not accepted as a short form of "--keep-data"; where data can be deleted, an
        // unclear choice stops the script.
        QTest::newRow("unknown choice") << "en" << QStringList{"--keep"} << true
                                        << "Error: usage: uninstall.sh --keep-data|--remove-data";
        // Two valid choices contradict each other, so they are refused and neither of them wins.
        QTest::newRow("two choices") << "de" << QStringList{"--keep-data", "--remove-data"} << true
                                     << "Fehler: Aufruf: uninstall.sh";
    }
    void uninstallScriptFailsInTheChosenLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, arguments);
        QFETCH(bool, settings);
        QFETCH(QString, expected);
        TemporaryHome home;
        // The data a wrong call could destroy; the last check looks for it again.
        writeFile(home.layout().caCertificate(), ca.certificateDer);
        const QString folder = home.path() + QStringLiteral("/resources");
        QDir().mkpath(folder);
        QFile::copy(QStringLiteral(TOLVA_UNINSTALL_SCRIPT), folder + QStringLiteral("/uninstall.sh"));
        // Left out on purpose in the rows without settings, so that the script meets the missing
        // file.
        if (settings)
            QFile::copy(QStringLiteral(TOLVA_UNINSTALL_SETTINGS), folder + QStringLiteral("/uninstall.conf"));
        QMap<QString, QString> environment{{QStringLiteral("HOME"), home.path()},
                                           {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                           {QStringLiteral("TOLVA_BRIDGE_SETUP_LANGUAGE"), language}};
        const CommandResult result = TestSupport::awaitTask(
            runCommand(BuildSettings::BashPath,
                       QStringList{folder + QStringLiteral("/uninstall.sh")} + arguments, environment));
        QVERIFY(result.status != 0);
        // Compared by its start, since a path or the rest of the usage text may follow.
        QVERIFY2(result.output.startsWith(expected), qPrintable(result.output));
        // The refusal has to come before anything is deleted, even in the row that asks for
        // "--remove-data".
        QVERIFY(QFileInfo::exists(home.layout().caCertificate()));
    }
};

QTEST_MAIN(TestOperations)
#include "test_operations.moc"
