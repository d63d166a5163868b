#include "AwaitTask.h"
#include "BridgeService.h"
#include "CertForge.h"
#include "CommandRunner.h"
#include "ProcessReport.h"
#include "ServiceFixture.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QTest>

namespace {

const QString launchctl = QStringLiteral(TOLVA_LAUNCHCTL_STANDIN);
const QString security = QStringLiteral(TOLVA_SECURITY_STANDIN);

// Waits for the asynchronous command and hands back its result. No environment is passed here, so
// a security test ties the program to its temporary home through the paths in the arguments.
CommandResult run(const QString& program, const QStringList& arguments) {
    return TestSupport::awaitTask(runCommand(program, arguments));
}

// launchctl keeps its agents per home: each test's run in a home of its own.
CommandResult launchctlRun(const TemporaryHome& home, const QStringList& arguments) {
    return TestSupport::awaitTask(runCommand(launchctl, arguments, home.environment()));
}

// Boots the agent out when the scope ends, also when a failed QCOMPARE returns from the test
// early; otherwise a 60 second sleep could outlive its test. The result is ignored, because the
// agent may already be gone, as at the end of the lifecycle test. It holds a reference, so the
// home must outlive it.
struct UnloadAtExit {
    const TemporaryHome& home;
    ~UnloadAtExit() { launchctlRun(home, {QStringLiteral("bootout"), BridgeService::target()}); }
};

} // namespace

class StandinsTest : public QObject {
    Q_OBJECT

private slots:
    void launchctlLifecycle() {
        // Locals are destroyed in reverse order: first the failure report, then the unloading
        // guard, then the home. Declared the other way round, the bootout would run against a home
        // that no longer exists.
        TemporaryHome home;
        const UnloadAtExit unload{home};
        const ExplainOnFailure explain([&home] { return agentReport(launchctl, home.layout()); });
        const QString target = BridgeService::target();
        const QString marker = QDir(home.path()).filePath(QStringLiteral("started"));
        // Each start of the agent appends one line with its process number to the marker file, so
        // the number of lines is the number of starts. The exec turns the shell into the sleep,
        // which keeps the process number that was written.
        writeAgentTemplate(
            home.layout(), QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo $$ >> '%1'; exec sleep 60").arg(marker)});

        // Before anything is loaded, print must fail with 113 and name the label. Later tests use
        // that status as the proof that no agent is loaded.
        CommandResult result = launchctlRun(home, {QStringLiteral("print"), target});
        QCOMPARE(result.status, 113);
        QVERIFY(result.output.contains(
            QStringLiteral("Could not find service \"%1\"").arg(BuildSettings::AgentLabel)));

        result = launchctlRun(
            home, {QStringLiteral("bootstrap"), BridgeService::domain(), home.layout().agentTemplate()});
        QCOMPARE(result.status, 0);
        result = launchctlRun(home, {QStringLiteral("print"), target});
        QCOMPARE(result.status, 0);
        // The leading tab belongs to the expected format: the text has to be an indented entry of
        // its own, not the tail of a longer key.
        QVERIFY(result.output.contains(QStringLiteral("\tstate = running")));
        QVERIFY(result.output.contains(QStringLiteral("\tpid = ")));

        // Loading the same template a second time must fail with 5 and leave the first instance
        // alone, so the kickstart below still meets a running agent.
        result = launchctlRun(
            home, {QStringLiteral("bootstrap"), BridgeService::domain(), home.layout().agentTemplate()});
        QCOMPARE(result.status, 5);
        QVERIFY(result.output.contains(QStringLiteral("Bootstrap failed: 5: Input/output error")));

        // kickstart of a running agent starts nothing; -k replaces the process.
        QCOMPARE(launchctlRun(home, {QStringLiteral("kickstart"), target}).status, 0);
        // The bootstrap wrote the first line of the marker, the plain kickstart adds none, and
        // this one adds the second, hence the expected count of 2. The count is polled because the
        // new shell writes its line some time after kickstart has returned.
        QCOMPARE(launchctlRun(home, {QStringLiteral("kickstart"), QStringLiteral("-k"), target}).status, 0);
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(marker).count('\n'), 2, 30000);

        result = launchctlRun(home, {QStringLiteral("bootout"), target});
        QCOMPARE(result.status, 0);
        // After a successful bootout the agent is unknown again, not merely stopped: print goes
        // back to 113, and a second bootout gives 3 with exactly the message below.
        QCOMPARE(launchctlRun(home, {QStringLiteral("print"), target}).status, 113);
        result = launchctlRun(home, {QStringLiteral("bootout"), target});
        QCOMPARE(result.status, 3);
        QCOMPARE(result.output, QStringLiteral("Boot-out failed: 3: No such process"));
    }

    void launchctlSeesAnExitedProcess() {
        TemporaryHome home;
        const UnloadAtExit unload{home};
        const ExplainOnFailure explain([&home] { return agentReport(launchctl, home.layout()); });
        // This program ends at once by itself, so the agent passes from running to exited without
        // any launchctl command.
        writeAgentTemplate(home.layout(), QStringLiteral("/bin/true"), {});
        QCOMPARE(launchctlRun(home, {QStringLiteral("bootstrap"), BridgeService::domain(),
                                     home.layout().agentTemplate()})
                     .status,
                 0);
        // The process may still be listed in the first answers, so print is repeated until the pid
        // entry is gone or 20 seconds are over. If time runs out, the last answer goes to the
        // checks below, which then fail with the state as it was.
        QDeadlineTimer deadline(20000);
        CommandResult result;
        do {
            result = launchctlRun(home, {QStringLiteral("print"), BridgeService::target()});
        } while (result.output.contains(QStringLiteral("pid = ")) && !deadline.hasExpired());
        // Status 0 and not 113: an agent whose process has ended stays loaded and can still be
        // printed.
        QCOMPARE(result.status, 0);
        QVERIFY(result.output.contains(QStringLiteral("\tstate = not running")));
    }

    void launchctlHonoursRunAtLoad() {
        TemporaryHome home;
        const UnloadAtExit unload{home};
        const ExplainOnFailure explain([&home] { return agentReport(launchctl, home.layout()); });
        // The last argument turns off the start at load. Bootstrap then succeeds without a
        // process, and it takes the kickstart below to create one.
        writeAgentTemplate(home.layout(), QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, false);
        QCOMPARE(launchctlRun(home, {QStringLiteral("bootstrap"), BridgeService::domain(),
                                     home.layout().agentTemplate()})
                     .status,
                 0);
        // The missing pid entry is what tells a loaded but idle agent from a started one;
        // bootstrap returned 0 in either case.
        QVERIFY(!launchctlRun(home, {QStringLiteral("print"), BridgeService::target()})
                     .output.contains(QStringLiteral("pid = ")));
        QCOMPARE(launchctlRun(home, {QStringLiteral("kickstart"), BridgeService::target()}).status, 0);
        QVERIFY(launchctlRun(home, {QStringLiteral("print"), BridgeService::target()})
                    .output.contains(QStringLiteral("pid = ")));
    }

    // Each row is a complete argument list that has to be refused as wrong usage, with the same
    // status and text for all of them.
    void launchctlRejects_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("unknown subcommand") << QStringList{"list"};
        // The domain names a user number that is not expected to be the caller's, so the command
        // is refused for its domain and not for an unknown service.
        QTest::newRow("another user's domain") << QStringList{"print", "gui/999999/x.server"};
        QTest::newRow("not a service target") << QStringList{"kickstart", "gui"};
        // The caller's own user number makes the domain itself valid, which leaves the absent path
        // as the one thing wrong in this row.
        QTest::newRow("bootstrap without a path")
            << QStringList{"bootstrap", "gui/" + QString::number(::getuid())};
        QTest::newRow("unknown option") << QStringList{"kickstart", "-z", "gui/1/x"};
    }
    void launchctlRejects() {
        QFETCH(QStringList, arguments);
        TemporaryHome home;
        const CommandResult result = launchctlRun(home, arguments);
        // 64 is the conventional usage error of sysexits.h. It keeps a malformed command line
        // apart from the statuses 3, 5 and 113, which the other tests expect from well-formed
        // ones.
        QCOMPARE(result.status, 64);
        QVERIFY(result.output.contains(QStringLiteral("Usage: launchctl")));
    }

    void launchctlRejectsABadPropertyList() {
        TemporaryHome home;
        // The Label key has no value and the plist element is never closed, so the file exists and
        // can be read but does not describe an agent.
        writeFile(home.layout().agentTemplate(), QByteArrayLiteral("<plist><dict><key>Label</key></dict>"));
        const CommandResult result = launchctlRun(
            home, {QStringLiteral("bootstrap"), BridgeService::domain(), home.layout().agentTemplate()});
        // The status is the one for loading an agent twice, so it does not tell the two cases
        // apart. The 113 from print shows that nothing was left half loaded.
        QCOMPARE(result.status, 5);
        QCOMPARE(launchctlRun(home, {QStringLiteral("print"), BridgeService::target()}).status, 113);
    }

    void securityRecordsTrust() {
        TemporaryHome home;
        const CertForge::Issued authority = CertForge::makeCertificateAuthority(QStringLiteral("Test CA"));
        const QString der = QDir(home.path()).filePath(QStringLiteral("ca.cer"));
        const QString pem = QDir(home.path()).filePath(QStringLiteral("ca.pem"));
        writeFile(der, authority.certificateDer);
        writeFile(pem, authority.certificatePem);
        const QString keychain = home.layout().loginKeychain();
        // The folder of the keychain has to exist first: a missing one is an error of its own, as
        // the last row of securityRejects_data shows. The keychain file itself is not created
        // here.
        QDir().mkpath(QFileInfo(keychain).absolutePath());
        // The expected record is the SHA-256 of the DER bytes in lower-case hex, 64 characters.
        // The PEM file holds the same certificate in another encoding, so it must lead to the same
        // fingerprint.
        const QByteArray fingerprint =
            QCryptographicHash::hash(authority.certificateDer, QCryptographicHash::Sha256).toHex();
        for (const QString& file : {der, pem}) {
            const CommandResult result =
                run(security,
                    {QStringLiteral("add-trusted-cert"), QStringLiteral("-r"), QStringLiteral("trustRoot"),
                     QStringLiteral("-p"), QStringLiteral("ssl"), QStringLiteral("-k"), keychain, file});
            QCOMPARE(result.status, 0);
        }
        // Two successful calls leave a single line: the second, with the PEM form, is recognised
        // as the same certificate and is not recorded again.
        QCOMPARE(fileContent(keychain + QStringLiteral(".trust")), fingerprint + '\n');
    }

    // KEYCHAIN, MISSING and CERT in the arguments stand for paths that exist only once the test
    // has its home. The certificate column is the file's content, where empty means that no file
    // is written and VALID asks for a real certificate. Status 2 goes with wrong usage, 1 with a
    // well-formed request that fails.
    void securityRejects_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("certificate");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("no certificate argument") << QStringList{"add-trusted-cert", "-r", "trustRoot"}
                                                 << QByteArray() << 2 << "Usage: add-trusted-cert";
        // The file content is no certificate either, yet usage status 2 is expected, so the
        // arguments have to be judged before the file.
        QTest::newRow("bad result type") << QStringList{"add-trusted-cert", "-r", "trustAll", "CERT"}
                                         << QByteArray("x") << 2 << "Usage: add-trusted-cert";
        QTest::newRow("option without value") << QStringList{"add-trusted-cert", "CERT", "-k"}
                                              << QByteArray("x") << 2 << "Usage: add-trusted-cert";
        QTest::newRow("not a certificate")
            << QStringList{"add-trusted-cert", "-k", "KEYCHAIN", "CERT"} << QByteArray("hello") << 1
            << "SecCertificateCreateFromData: Unknown format in import.";
        QTest::newRow("unreadable file") << QStringList{"add-trusted-cert", "-k", "KEYCHAIN", "CERT"}
                                         << QByteArray() << 1 << "Error reading file";
        QTest::newRow("keychain folder missing")
            << QStringList{"add-trusted-cert", "-k", "MISSING", "CERT"} << QByteArray("VALID") << 1
            << "The specified keychain could not be found.";
    }
    void securityRejects() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, certificate);
        QFETCH(int, status);
        QFETCH(QString, text);
        TemporaryHome home;
        const QString file = QDir(home.path()).filePath(QStringLiteral("cert.cer"));
        if (certificate == "VALID")
            writeFile(file, CertForge::makeCertificateAuthority(QStringLiteral("Test CA")).certificateDer);
        else if (!certificate.isEmpty())
            writeFile(file, certificate);
        // This folder is made for each row, so KEYCHAIN points into an existing one. The None
        // folder behind MISSING is never created, and that is what makes its row fail.
        QDir().mkpath(QDir(home.path()).filePath(QStringLiteral("Keychains")));
        // The replacement is case-sensitive, so the lower-case add-trusted-cert and the cert.cer
        // in the inserted path are not touched by the CERT step.
        arguments.replaceInStrings(QStringLiteral("KEYCHAIN"),
                                   QDir(home.path()).filePath(QStringLiteral("Keychains/login.keychain-db")));
        arguments.replaceInStrings(QStringLiteral("MISSING"),
                                   QDir(home.path()).filePath(QStringLiteral("None/login.keychain-db")));
        arguments.replaceInStrings(QStringLiteral("CERT"), file);
        const CommandResult result = run(security, arguments);
        QCOMPARE(result.status, status);
        QVERIFY2(result.output.contains(text), qPrintable(result.output));
    }
};

// A core application is enough: these tests need an event loop for the awaited commands but no
// display.
QTEST_GUILESS_MAIN(StandinsTest)
#include "test_service_standins.moc"
