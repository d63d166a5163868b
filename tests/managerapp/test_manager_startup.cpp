/*
 * Checks three decisions of the manager that need neither a window nor a server: which language to
 * start in, which version text to show and which controls are enabled. Each is a function called
 * with plain values, so the cases are tables of input and expected result. The bundle version
 * alone touches the disk, by way of a temporary property list.
 */
#include "ControlStates.h"
#include "StartupSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestManagerStartup : public QObject {
    Q_OBJECT

private slots:
    // The order is a valid command line value, then a valid stored value, then German. Just the
    // exact lower-case codes count, and an unusable value is passed over instead of being
    // reported.
    void language_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("command line wins over stored") << QStringList{"Kelvane", "--language", "en"} << "de"
                                                       << "en";
        QTest::newRow("stored without option") << QStringList{"Kelvane"} << "en"
                                               << "en";
        QTest::newRow("nothing: German") << QStringList{"Kelvane"} << ""
                                         << "de";
        QTest::newRow("invalid value falls back to stored")
            << QStringList{"Kelvane", "--language", "fr"} << "en"
            << "en";
        // Nothing follows the option, so there is no value to read and the stored language
        // decides.
        QTest::newRow("option last is ignored") << QStringList{"Kelvane", "--language"} << "en"
                                                << "en";
        QTest::newRow("joined form is not recognised") << QStringList{"Kelvane", "--language=en"} << ""
                                                       << "de";
        QTest::newRow("stored in capitals is ignored") << QStringList{"Kelvane"} << "EN"
                                                       << "de";
        QTest::newRow("value in capitals is ignored") << QStringList{"Kelvane", "--language", "EN"} << ""
                                                      << "de";
        // The first --language settles the matter: its xx is invalid, and the valid en after the
        // second one is not looked at. With nothing stored, the result is German.
        QTest::newRow("first option counts")
            << QStringList{"Kelvane", "--language", "xx", "--language", "en"} << ""
            << "de";
    }
    void language() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // An empty stored column stands for a setting that does not exist, so it is passed as
        // nullopt and not as an empty string.
        QCOMPARE(resolveLanguage(arguments, stored.isEmpty() ? std::nullopt : std::optional<QString>(stored)),
                 expected);
    }

    // The product version wins over the short version wherever it stands in the list, and a dash
    // is shown when neither can be read.
    void version_data() {
        QTest::addColumn<QByteArray>("plist");
        QTest::addColumn<QString>("expected");
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>";
        const QByteArray tail = "</dict></plist>";
        QTest::newRow("product version first")
            << head +
                   "<key>CFBundleShortVersionString</key><string>1.0</string>"
                   "<key>TolvaBridgeProductVersion</key><string>1.0.3 (204)</string>" +
                   tail
            << "1.0.3 (204)";
        QTest::newRow("short version alone")
            << head + "<key>CFBundleShortVersionString</key><string>1.0</string>" + tail << "1.0";
        // The key is there, but its value is an integer instead of a string. It counts as absent,
        // so the result is 1.0 and not 7.
        QTest::newRow("numeric product version counts as missing")
            << head +
                   "<key>TolvaBridgeProductVersion</key><integer>7</integer>"
                   "<key>CFBundleShortVersionString</key><string>1.0</string>" +
                   tail
            << "1.0";
        QTest::newRow("neither") << head + tail << "–";
        QTest::newRow("not a property list") << QByteArray("garbage") << "–";
    }
    void version() {
        QFETCH(QByteArray, plist);
        QFETCH(QString, expected);
        QTemporaryDir bundle;
        // The temporary directory starts empty, and a file cannot be created in a folder that does
        // not exist.
        QVERIFY(QDir(bundle.path()).mkpath("Contents"));
        QFile file(bundle.filePath("Contents/Info.plist"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(plist);
        // Closing writes out the buffered text before bundleVersion opens the same file by its
        // path.
        file.close();
        QCOMPARE(bundleVersion(bundle.path()), expected);
    }

    void versionOfMissingBundleIsDash() { QCOMPARE(bundleVersion("/nonexistent/Kelvane.app"), QString("–")); }

    // The last column lists the enabled controls by name, separated by blanks. Whatever it leaves
    // out must be disabled, so a row checks both directions.
    void controlStates_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("withSnapshot");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("enabled");
        const int running = int(ServiceState::running);
        const int stopped = int(ServiceState::stopped);
        QTest::newRow("idle, installed, stopped")
            << false << false << false << stopped << true
            << "start repair uninstall address autostart close eula notices version showManager";
        QTest::newRow("reachable with a document")
            << false << true << true << running << true
            << "stop repair uninstall address autostart close eula notices version showManager raw "
               "diagnosticLog "
               "rankingLog roonLog monitor player localPlayer diagnostic ranking roon roonLogging inspector "
               "inspectorLogging manual discover";
        // Compared with the row before, the eight controls that work on the document's values are
        // missing, while the logs, raw data, monitor and player links need just a reachable
        // server.
        QTest::newRow("reachable without a document") << false << true << false << running << true
                                                      << "stop repair uninstall address autostart close eula "
                                                         "notices version showManager raw diagnosticLog "
                                                         "rankingLog roonLog monitor player localPlayer";
        QTest::newRow("busy: only the four that are never disabled")
            << true << true << true << running << true << "eula notices version showManager";
        // Without an installation there is nothing to start, repair, uninstall or configure.
        QTest::newRow("not installed")
            << false << false << false << stopped << false << "close eula notices version showManager";
    }
    void controlStates() {
        QFETCH(bool, busy);
        QFETCH(bool, reachable);
        QFETCH(bool, withSnapshot);
        QFETCH(int, state);
        QFETCH(bool, installed);
        QFETCH(QString, enabled);
        // Without a document the optional stays empty, yet its address is passed either way. With
        // one, power is on and no search runs, so neither of them holds a control back.
        std::optional<InspectorSnapshot> snapshot;
        if (withSnapshot) {
            snapshot.emplace();
            snapshot->manager.emplace();
            snapshot->manager->power.enabled = true;
            snapshot->manager->runtime.searchActive = false;
        }
        // The leading :: is required: inside the class the plain name finds the test slot, which
        // hides the function under test.
        const ControlStates states = ::controlStates(
            ControlInput{busy, false, reachable, ServiceState(state), &snapshot, false, installed, false});
        // The position of a name is the numeric value of its Action, from start at 0 to
        // localPlayer at 28. The order has to match the enumeration, or the loop compares the
        // wrong controls.
        const QStringList names{"start",   "stop",        "repair",      "uninstall",        "close",
                                "player",  "monitor",     "raw",         "diagnosticLog",    "rankingLog",
                                "roonLog", "provideCA",   "showCA",      "trustCA",          "eula",
                                "notices", "version",     "autostart",   "diagnostic",       "ranking",
                                "roon",    "roonLogging", "inspector",   "inspectorLogging", "discover",
                                "manual",  "address",     "showManager", "localPlayer"};
        const QStringList expected = enabled.split(' ');
        // An action absent from the result reads as false here, so it passes as disabled.
        for (int tag = 0; tag < names.size(); ++tag)
            QVERIFY2(states.enabled.value(Action(tag)) == expected.contains(names[tag]),
                     qPrintable(names[tag]));
        QCOMPARE(states.languageButtons, !busy);
    }

    // While the server is already searching, another search cannot be started, but adding a player
    // by hand remains possible.
    void discoverWaitsForARunningSearch() {
        std::optional<InspectorSnapshot> snapshot;
        snapshot.emplace();
        snapshot->manager.emplace();
        snapshot->manager->power.enabled = true;
        snapshot->manager->runtime.searchActive = true;
        const ControlStates states = ::controlStates(
            ControlInput{false, false, true, ServiceState::running, &snapshot, true, true, true});
        QVERIFY(!states.enabled.value(Action::discover));
        QVERIFY(states.enabled.value(Action::manual));
        QVERIFY(!states.hqpList);
    }
};

// Nothing here needs a widget, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestManagerStartup)
#include "test_manager_startup.moc"
