/*
 * Runs Qt Test checks on text decoding and trimming, atomic file writing, installation paths, and
 * the coroutine helpers for scopes, pauses and busy flags. Table-driven tests come in pairs: a
 * slot ending in `_data` fills the rows, and the slot of the same name without the ending runs
 * once per row. The small coroutines at the top report through pointers to the test's local
 * variables, so those variables must outlive the tasks. A QCoro task runs on its own up to its
 * first suspension, which is why several checks follow a launch directly, without an event loop.
 * Escaped exceptions are gathered in one static list that lives as long as the process.
 */
#include "AtomicFile.h"
#include "AwaitTask.h"
#include "BuildSettings.h"
#include "Failure.h"
#include "InstallationLayout.h"
#include "TaskScope.h"
#include "Text.h"
#include "TextPair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
// Test columns and QFETCH pass their values through Qt's meta-type system, which needs this
// declaration before an exception_ptr can be a column.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// A long pause, then a mark; `token` tells whether it ended by cancellation.
QCoro::Task<void> pauseThenMark(const TaskScope* scope, std::stop_token token, int* marks, bool* cancelled) {
    // Ten minutes is far longer than a test may take, so reaching the next line shows that the
    // pause was cut short. A cancelled sleep of the scope returns normally instead of throwing.
    // The scope may be in its destructor by then, so the code below uses only the token, which is
    // held by value.
    co_await scope->sleep(10min);
    *cancelled = token.stop_requested();
    ++*marks;
}

// Static because recordEscape() gets nothing but the description and has to find the list by
// itself. The content survives from one data row to the next, so a test clears it first.
QStringList& escapes() {
    static QStringList reported;
    return reported;
}

void recordEscape(const QString& description) {
    escapes().append(description);
}

// Ends with `failure` at once, or after a pause of the scope's.
QCoro::Task<void> failWith(const TaskScope* scope, std::exception_ptr failure, bool pauseFirst) {
    // Without the pause the task has already failed when launch() receives it; with the pause it
    // fails later, from the event loop. The two ways exercise different moments of reporting.
    if (pauseFirst)
        co_await scope->sleep(1ms);
    // The pointer is a by-value parameter, so the coroutine keeps the exception alive across the
    // pause. Rethrowing also works for types not derived from std::exception, such as the int 42
    // used below.
    std::rethrow_exception(failure);
}

// A pause that a stop ends with cancelledError(); `after` marks code after it that must never run.
QCoro::Task<void> pauseThenRun(std::stop_token token, bool* after) {
    // Unlike the scope's sleep(), which returns when cancelled, this pause throws, and the
    // assignment below is skipped.
    co_await pauseFor(10min, std::move(token));
    *after = true;
}

// Holds the flag for a moment; `flag` is read only before the first suspension.
QCoro::Task<void> holdBriefly(BusyFlag* flag) {
    // The hold is a local of the coroutine, so it lives across the suspension and is let go when
    // the task finishes, by which time `flag` may point to a destroyed object.
    BusyFlag::Hold hold = flag->hold();
    co_await sleepFor(1ms, {});
}

} // namespace

class TestCommon : public QObject {
    Q_OBJECT

private slots:
    void textPairPicksEnglishOnlyForExactlyEn_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en"
                            << "Start";
        QTest::newRow("de") << "de"
                            << "Starten";
        // The comparison is exact: another case, a region suffix or an empty language gives the
        // German text.
        QTest::newRow("EN is not en") << "EN"
                                      << "Starten";
        QTest::newRow("en-GB is not en") << "en-GB"
                                         << "Starten";
        QTest::newRow("empty") << ""
                               << "Starten";
    }
    void textPairPicksEnglishOnlyForExactlyEn() {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // The German text comes first and the English one second; swapping them would still
        // compile.
        const TextPair pair{"Starten", "Start"};
        QCOMPARE(pair.in(language), expected);
    }

    void compositeTextsAreBuiltMemberByMember() {
        // Adding a pair joins German to German and English to English, while adding a plain string
        // appends it to both sides.
        const TextPair built = TextPair{"● ", "● "} + TextPair{"Läuft", "Running"} + QString(" · 1.2");
        QCOMPARE(built.german, QString("● Läuft · 1.2"));
        QCOMPARE(built.english, QString("● Running · 1.2"));
    }

    // The expected texts hold one U+FFFD per ill-formed piece, not per byte. E2 82 is the valid
    // beginning of a three-byte sequence and gives one mark. In ED A0 80 the A0 may not follow ED,
    // so each of the three bytes stands alone and gives its own mark.
    void utf8DecodingReplacesInvalidAndCutSequences_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("done") << "done";
        QTest::newRow("umlaut") << QByteArray("f\xc3\xbcr") << QString::fromUtf8("für");
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, `\xffb` would be read as a single escape and not as the byte FF and the
        // letter b.
        QTest::newRow("invalid byte") << QByteArray("a\xff"
                                                    "b")
                                      << QString("a\uFFFDb");
        QTest::newRow("cut at the end") << QByteArray("ab\xe2\x82") << QString("ab\uFFFD");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x8e\xb5") << QString::fromUtf8("\xf0\x9f\x8e\xb5");
        QTest::newRow("bad continuation ends one subpart") << QByteArray("\xe2\x82"
                                                                         "A")
                                                           << QString("\uFFFDA");
        QTest::newRow("surrogate encoding is ill-formed")
            << QByteArray("\xed\xa0\x80") << QString("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QString("\uFFFD\uFFFD");
        // U+FEFF is text wherever it stands; this decoding never sees a file's first bytes.
        QTest::newRow("U+FEFF at the start")
            << QByteArray("\xef\xbb\xbfok") << QStringView(u"\uFEFFok").toString();
        QTest::newRow("U+FEFF in the middle") << QByteArray("a\xef\xbb\xbf"
                                                            "b")
                                              << QStringView(u"a\uFEFFb").toString();
        // The expected text comes from a UTF-16 literal because QString::fromUtf8() drops a
        // leading U+FEFF, the very character this row must find.
        QTest::newRow("U+FEFF twice")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf") << QStringView(u"\uFEFF\uFEFF").toString();
        QTest::newRow("U+FEFF after an invalid byte")
            << QByteArray("\xff\xef\xbb\xbf") << QStringView(u"\uFFFD\uFEFF").toString();
        // U+1F3B5 takes four bytes in UTF-8 but two units in a QString, so U+FEFF stands at byte 4
        // and at unit 2. A decoder that mixes up these offsets fails here.
        QTest::newRow("U+FEFF after a character beyond the BMP")
            << QByteArray("\xf0\x9f\x8e\xb5\xef\xbb\xbf") << QStringView(u"\U0001F3B5\uFEFF").toString();
    }
    void utf8DecodingReplacesInvalidAndCutSequences() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(decodeUtf8Lossy(bytes), expected);
    }

    // Both decodings of valid UTF-8 keep every U+FEFF; the strict one refuses what is not UTF-8.
    void utf8TextKeepsEveryFeff_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("f\xc3\xbcr") << true << QStringView(u"f\u00fcr").toString();
        QTest::newRow("empty") << QByteArray() << true << QString();
        QTest::newRow("U+FEFF at the start")
            << QByteArray("\xef\xbb\xbfx") << true << QStringView(u"\uFEFFx").toString();
        QTest::newRow("U+FEFF twice at the start")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbfx") << true << QStringView(u"\uFEFF\uFEFFx").toString();
        QTest::newRow("U+FEFF alone")
            << QByteArray("\xef\xbb\xbf") << true << QStringView(u"\uFEFF").toString();
        QTest::newRow("U+FEFF in the middle")
            << QByteArray("x\xef\xbb\xbfy") << true << QStringView(u"x\uFEFFy").toString();
        // The expected text of an invalid row is only a filler; the test reads that column when
        // `valid` is true.
        QTest::newRow("invalid byte") << QByteArray("a\xff") << false << QString();
        QTest::newRow("U+FEFF, then an invalid byte") << QByteArray("\xef\xbb\xbf\xff") << false << QString();
        QTest::newRow("cut sequence") << QByteArray("ab\xe2\x82") << false << QString();
        QTest::newRow("surrogate encoding") << QByteArray("\xed\xa0\x80") << false << QString();
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false << QString();
    }
    void utf8TextKeepsEveryFeff() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, expected);
        const std::optional<QString> strict = strictUtf8Text(bytes);
        // This comparison leaves the function when it fails, so the optional surely holds a value
        // where it is dereferenced below.
        QCOMPARE(strict.has_value(), valid);
        if (valid) {
            QCOMPARE(*strict, expected);
            QCOMPARE(utf8Text(bytes), expected);
        }
    }

    void trimmingRemovesBlanksAndLineBreaksAtBothEnds() {
        QCOMPARE(trimmed("  done\n\n"), QString("done"));
        QCOMPARE(trimmed("\t\r\n a b \r\n"), QString("a b"));
        // A no-break space and an em space count as blanks too, not only the ASCII ones.
        QCOMPARE(trimmed(QString::fromUtf8("\u00A0x\u2003")), QString("x"));
    }

    void atomicWriteReplacesTheWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        writeFileAtomically(path, "first, longer content");
        // The second text is shorter on purpose: writing over the old bytes without cutting the
        // file would leave the tail of the first text.
        writeFileAtomically(path, "second");
        QCOMPARE(readWholeFile(path), QByteArray("second"));
        // Hidden files are listed as well, so a temporary file left behind under a dotted name
        // would fail the comparison.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.json"});
    }

    void atomicWriteIntoMissingFolderFailsWithFileSystemError() {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/config.json");
        try {
            writeFileAtomically(path, "x");
            // Reached only if the write reported nothing, since an exception jumps straight to the
            // handler.
            QFAIL("expected a file-system error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain(), PlatformError::Domain::fileSystem);
            QVERIFY(error.description().contains(path));
        }
    }

    void readingMissingFileFails() {
        QVERIFY_THROWS_EXCEPTION(PlatformError, readWholeFile("/nonexistent/tolva/file"));
    }

    // Every path below the home the layout was made for, whatever the home of the running process is.
    void layoutFollowsTheHomeItWasMadeFor_data() {
        QTest::addColumn<QString>("home");
        QTest::newRow("plain") << "/Users/anna";
        QTest::newRow("trailing slash") << "/Users/anna/";
        QTest::newRow("blanks and umlauts") << QStringLiteral("/tmp/Bj\u00f6rn K");
    }
    void layoutFollowsTheHomeItWasMadeFor() {
        QFETCH(QString, home);
        const InstallationLayout layout(home);
        const QString base = QDir::cleanPath(home);
        const QString data = base + "/Library/Application Support/Tolva Audio Lumaro Bridge";
        const QString setup = base + "/Library/Application Support/Tolva Audio Lumaro Bridge Setup";
        // home() returns the text exactly as given, with its trailing slash, while the derived
        // paths start from the cleaned form and so contain no double slash.
        QCOMPARE(layout.home(), home);
        QCOMPARE(layout.applicationsDirectory(), base + "/Applications");
        QCOMPARE(layout.managerBundle(), base + "/Applications/Tolva Audio Lumaro Bridge Manager.app");
        QCOMPARE(layout.dataDirectory(), data);
        QCOMPARE(layout.caCertificate(), data + "/bridge-ca.cer");
        QCOMPARE(layout.configurationFile(), data + "/config.json");
        QCOMPARE(layout.setupDirectory(), setup);
        QCOMPARE(layout.setupBundle(), setup + "/Tolva Audio Lumaro Bridge Setup.app");
        QCOMPARE(layout.agentTemplate(), setup + "/BridgeLaunchAgent.plist");
        QCOMPARE(layout.autostartPropertyList(),
                 base + "/Library/LaunchAgents/" + BuildSettings::AgentLabel + ".plist");
        QCOMPARE(layout.loginKeychain(), base + "/Library/Keychains/login.keychain-db");
    }

    // Cancelling the scope, or destroying it, wakes every sleeping task at once, before the call returns.
    void taskScopeCancelWakesItsTasks_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancelAll") << false;
        QTest::newRow("destroyed") << true;
    }
    void taskScopeCancelWakesItsTasks() {
        QFETCH(bool, destroy);
        // Held by pointer so that one row can destroy the scope in the middle of the test.
        auto scope = std::make_unique<TaskScope>();
        int marks = 0;
        bool cancelled = false;
        scope->launch(pauseThenMark(scope.get(), scope->token(), &marks, &cancelled));
        scope->launch(pauseThenMark(scope.get(), scope->token(), &marks, &cancelled));
        // Both tasks have run up to their sleep and are suspended there, so they count as running
        // and have left no mark.
        QCOMPARE(scope->running(), 2);
        QCOMPARE(marks, 0);
        if (destroy) {
            // After this the scope no longer exists, so this branch asks it nothing; the shared
            // checks below use only local variables.
            scope.reset();
        } else {
            scope->cancelAll();
            QVERIFY(scope->cancelled());
            QCOMPARE(scope->running(), 0);
        }
        // No event loop has run since the cancellation, so two marks prove that both tasks were
        // resumed inside the call, and each of them once.
        QCOMPARE(marks, 2);
        QVERIFY(cancelled);
    }

    void taskScopeStaysCancelled() {
        TaskScope scope;
        scope.cancelAll();
        int marks = 0;
        bool cancelled = false;
        // The scope is cancelled before the task starts, so its ten-minute sleep ends at once and
        // the task is finished when launch() returns.
        scope.launch(pauseThenMark(&scope, scope.token(), &marks, &cancelled));
        QCOMPARE(marks, 1);
        QVERIFY(cancelled);
        QCOMPARE(scope.running(), 0);
    }

    // An exception that escapes a launched task reaches the reporter with its description, whether the task
    // fails at once or after a suspension; a cancellation is how a cancelled task ends and is not reported.
    void taskScopeReportsWhatEscapesATask_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("pauseFirst");
        QTest::addColumn<QStringList>("reported");
        const auto platform = std::make_exception_ptr(
            PlatformError(PlatformError::Domain::fileSystem, 2, QStringLiteral("/x: no such file")));
        const auto standard = std::make_exception_ptr(std::runtime_error("plain"));
        QTest::newRow("failure at once") << platform << false << QStringList{"/x: no such file"};
        QTest::newRow("failure after a pause") << platform << true << QStringList{"/x: no such file"};
        QTest::newRow("standard exception") << standard << true << QStringList{"plain"};
        // An int carries no message to report, so a fixed text stands in for the description.
        QTest::newRow("unknown type")
            << std::make_exception_ptr(42) << true << QStringList{"an exception of an unknown type"};
        QTest::newRow("cancellation") << std::make_exception_ptr(cancelledError()) << true << QStringList{};
    }
    void taskScopeReportsWhatEscapesATask() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, pauseFirst);
        QFETCH(QStringList, reported);
        escapes().clear();
        // Set before the launch because a task that fails at once may be reported during that
        // call.
        const EscapeReporter previous = setEscapeReporter(recordEscape);
        {
            TaskScope scope;
            scope.launch(failWith(&scope, failure, pauseFirst));
            // Retries while running the event loop, which the one-millisecond pause needs in order
            // to end.
            QTRY_COMPARE(scope.running(), 0);
        }
        setEscapeReporter(previous);
        QCOMPARE(escapes(), reported);
    }

    // Cancelling ends a pause with the cancellation at once, so the code after it never runs.
    void pauseEndsWithTheCancellation() {
        std::stop_source source;
        bool after = false;
        QCoro::Task<void> paused = pauseThenRun(source.get_token(), &after);
        // The coroutine has already started and is waiting; otherwise the stop below would not
        // interrupt a pause.
        QVERIFY(!paused.isReady());
        // Stop callbacks run inside request_stop(), on this thread, so the task has ended when the
        // call returns.
        source.request_stop();
        QVERIFY(paused.isReady());
        try {
            // The exception is stored in the finished task and comes out only when the task is
            // awaited.
            TestSupport::awaitTask(std::move(paused));
            QFAIL("a cancelled pause returned");
        } catch (const PlatformError& error) {
            QVERIFY(isCancellation(error));
            QCOMPARE(error.description(),
                     QStringLiteral("Der Vorgang wurde abgebrochen. / The operation was cancelled."));
        }
        QVERIFY(!after);
    }

    void busyFlagIsSetWhileAHoldLives() {
        BusyFlag flag;
        QVERIFY(!flag.isSet());
        {
            BusyFlag::Hold first = flag.hold();
            BusyFlag::Hold second = flag.hold();
            QVERIFY(flag.isSet());
            first.release();
            // Releasing twice must count once. With two holds the count goes from 2 to 1 and stays
            // there, so the flag is still set until `second` ends with the block.
            first.release();
            QVERIFY(flag.isSet());
        }
        QVERIFY(!flag.isSet());
        TaskScope scope;
        {
            // The hold outlives the flag's owner; letting go afterwards touches only the shared count.
            BusyFlag gone;
            scope.launch(holdBriefly(&gone));
            QVERIFY(gone.isSet());
        }
        // The task wakes after `gone` has been destroyed and lets its hold go then.
        QTRY_COMPARE(scope.running(), 0);
    }
};

// Starts a core application without a GUI, which gives the timers an event loop and needs no
// display.
QTEST_GUILESS_MAIN(TestCommon)
#include "test_common.moc"
