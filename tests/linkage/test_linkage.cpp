// kelvanectl runs over SSH and from scripts, where there is no display: it must load no library of a
// graphical session. The manager loads what a support report or a TLS connection needs only when one is
// made, not at its start.

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The shared libraries the dynamic loader maps for `program`, by file name, as ldd lists them.
QStringList loadedLibraries(const QString& program) {
    QProcess ldd;
    ldd.start(QStringLiteral(TOLVA_LDD), {program});
    if (!ldd.waitForFinished(60000) || ldd.exitStatus() != QProcess::NormalExit || ldd.exitCode() != 0) {
        qWarning().noquote() << "ldd" << program << "failed:" << ldd.readAllStandardError();
        return {};
    }
    QStringList names;
    for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(u'\n')) {
        const QString name = line.trimmed().section(u' ', 0, 0);
        if (!name.isEmpty())
            names << name.section(u'/', -1);
    }
    return names;
}

QStringList matching(const QStringList& libraries, const QString& pattern) {
    return libraries.filter(QRegularExpression(pattern));
}

} // namespace

class LinkageTest : public QObject {
    Q_OBJECT

    QStringList commandLine;
    QStringList manager;

private slots:
    void initTestCase() {
        commandLine = loadedLibraries(QStringLiteral(TOLVA_KELVANECTL));
        manager = loadedLibraries(QStringLiteral(TOLVA_KELVANE));
        // A listing to check at all: both programs load Qt Core and Network.
        for (const QStringList* libraries : {&commandLine, &manager}) {
            QVERIFY2(!matching(*libraries, QStringLiteral("^libQt6Core\\.so")).isEmpty(),
                     qPrintable(libraries->join(u' ')));
            QVERIFY2(!matching(*libraries, QStringLiteral("^libQt6Network\\.so")).isEmpty(),
                     qPrintable(libraries->join(u' ')));
        }
    }

    void commandLineLoadsNoGraphicalSession_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("Qt Gui") << "^libQt6Gui\\.so";
        QTest::newRow("Qt Widgets") << "^libQt6Widgets\\.so";
        QTest::newRow("Qt DBus") << "^libQt6DBus\\.so";
        QTest::newRow("X11") << "^lib(X11|xcb|X11-xcb)\\.so";
        QTest::newRow("OpenGL") << "^lib(GL|GLX|EGL|OpenGL|GLdispatch)\\.so";
    }
    void commandLineLoadsNoGraphicalSession() {
        QFETCH(QString, pattern);
        // The window does load it, so the pattern finds what it is meant to find.
        QVERIFY2(!matching(manager, pattern).isEmpty(), qPrintable(manager.join(u' ')));
        const QStringList found = matching(commandLine, pattern);
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("kelvanectl loads ") + found.join(u' ')));
    }

    void managerLoadsLaterWhatItsStartDoesNotNeed_data() {
        QTest::addColumn<QString>("pattern");
        // The support report's zip, loaded when the first report is written.
        QTest::newRow("libarchive") << "^libarchive\\.so";
        // OpenSSL, which Qt's TLS back-end loads with the first certificate or connection.
        QTest::newRow("libcrypto") << "^libcrypto\\.so";
        QTest::newRow("libssl") << "^libssl\\.so";
    }
    void managerLoadsLaterWhatItsStartDoesNotNeed() {
        QFETCH(QString, pattern);
        const QStringList found = matching(manager, pattern);
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("Kelvane loads at start ") + found.join(u' ')));
    }
};

QTEST_GUILESS_MAIN(LinkageTest)
#include "test_linkage.moc"
