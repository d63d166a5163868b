/*
 * Builds what the setup tests work on: property lists, manager bundles on disk and a running fake
 * manager process. The property list text is put together from ready-made XML values and wrapped
 * into a bundle, whose program is a copy of an executable given by the caller. The process class
 * starts such a program with its own HOME, waits for the record file that shows it is ready, and
 * kills it at the end.
 */
#include "Fixtures.h"

#include "BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// Escapes the markup characters, so "A & B" becomes <string>A &amp; B</string> and the list stays
// well-formed.
QString stringValue(const QString& text) {
    return QStringLiteral("<string>") + text.toHtmlEscaped() + QStringLiteral("</string>");
}

// Keys and values are inserted as they stand, so a text value has to come through stringValue
// first. The entries keep their order, and an empty list gives an empty dictionary.
QByteArray plistXml(const QList<QPair<QString, QString>>& entries) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\">\n<dict>\n");
    for (const auto& [key, value] : entries)
        xml += QStringLiteral("\t<key>") + key + QStringLiteral("</key>\n\t") + value + u'\n';
    xml += QStringLiteral("</dict>\n</plist>\n");
    return xml.toUtf8();
}

// Creates missing parent folders and replaces earlier content. By default a failed QVERIFY2
// records the failure and returns from this helper only, so the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// An empty identifier stands for the product's own; another one makes a bundle that belongs to
// something else. The version goes into both version keys, so they always agree here.
QByteArray managerInfo(const QString& version, const QString& identifier) {
    return plistXml(
        {{QStringLiteral("CFBundleIdentifier"),
          stringValue(identifier.isEmpty() ? BuildSettings::ManagerBundleIdentifier : identifier)},
         {QStringLiteral("CFBundleExecutable"), stringValue(QStringLiteral("Kelvane"))},
         {QStringLiteral("CFBundleShortVersionString"), stringValue(version)},
         {QStringLiteral("TolvaBridgeProductVersion"), stringValue(version)}});
}

// Without an executable the bundle consists of its Info.plist alone.
void makeManagerBundle(const QString& bundle, const QByteArray& infoPlist, const QString& executable) {
    writeFile(QDir(bundle).filePath(QStringLiteral("Contents/Info.plist")), infoPlist);
    if (executable.isEmpty())
        return;
    const QString target = QDir(bundle).filePath(QStringLiteral("Contents/MacOS/Kelvane"));
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so a program left from an earlier call has to go first.
    QFile::remove(target);
    // A copy, not a link: the process list shows where the running program file really lies.
    QVERIFY(QFile::copy(executable, target));
    QVERIFY(QFile::setPermissions(target,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

FakeManagerProcess::FakeManagerProcess(const QString& executable, const QString& home, bool refuse,
                                       const QString& record,
                                       const std::function<void(QProcessEnvironment&)>& adjust) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    if (refuse)
        environment.insert(QStringLiteral("FAKE_MANAGER_ON_TERM"), QStringLiteral("refuse"));
    if (!record.isEmpty())
        environment.insert(QStringLiteral("FAKE_MANAGER_RECORD"), record);
    // Runs after the fixture's own entries, so the caller can override each of them, HOME
    // included.
    if (adjust)
        adjust(environment);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // With no arguments the recorded line is empty, but its newline makes the file 1 byte long,
    // which is enough for the size check below. The record must be absent or empty beforehand, or
    // that wait ends at once.
    process.start(executable, {});
    process.waitForStarted(20000);
    // Only once the record is written has the signal disposition been set.
    if (!record.isEmpty() && !QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, 20000))
        qWarning("the fake manager did not start");
}

FakeManagerProcess::~FakeManagerProcess() {
    if (process.state() != QProcess::NotRunning) {
        // This is SIGKILL, which also ends a fake manager that was told to ignore the polite
        // request.
        process.kill();
        process.waitForFinished(10000);
    }
}

// Meant to be passed as the adjust argument. The fake manager compares the value with exactly
// "no".
void besideOthers(QProcessEnvironment& environment) {
    environment.insert(QStringLiteral("FAKE_MANAGER_SINGLE_INSTANCE"), QStringLiteral("no"));
}
