// Stand-in for macOS's launchctl: print, bootstrap, kickstart and bootout of per-user agents in the
// domain gui/<uid>, with the real tool's output forms and exit statuses.
#include "AgentDefinition.h"
#include "Agents.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace {

// The shell sees these values as exit statuses, and the helpers below return them so that a caller
// can report and leave in one statement.
constexpr int usageStatus = 64;
// The same 5 is written out in the messages of bootstrapFailed and kickstart, so text and status
// have to change together.
constexpr int inputOutputError = 5;
// bootout spells this 3 out in its message as well.
constexpr int noSuchProcess = 3;
constexpr int serviceNotFound = 113;

void say(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void complain(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

QString userId() {
    return QString::number(::getuid());
}

QString homeDirectory() {
    // An empty HOME counts as unset. The password database is asked next, and the root directory
    // is the last resort when the user has no entry there.
    if (const char* home = std::getenv("HOME"); home && *home)
        return QString::fromLocal8Bit(home);
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_dir) : QDir::rootPath();
}

// Per user and per home, so a test with its own HOME sees only its own agents.
QString stateFolder() {
    // The override is used as it stands, and an empty value falls through to the default folder.
    if (const char* override = std::getenv("LAUNCHCTL_STANDIN_STATE_DIR"); override && *override)
        return QString::fromLocal8Bit(override);
    return QDir(homeDirectory()).filePath(QStringLiteral("Library/Caches/launchctl-standin"));
}

// Complains on stderr and hands back the status, so callers write "return usage(...)". An empty or
// unlisted subcommand gets the general list.
int usage(const QString& subcommand) {
    if (subcommand == u"print")
        complain(QStringLiteral("Usage: launchctl print <domain-target> | <service-target>"));
    else if (subcommand == u"bootstrap")
        complain(
            QStringLiteral("Usage: launchctl bootstrap <domain-target> [service-path, service-path2, ...]"));
    else if (subcommand == u"kickstart")
        complain(QStringLiteral("Usage: launchctl kickstart [-k] [-p] <service-target>"));
    else if (subcommand == u"bootout")
        complain(QStringLiteral("Usage: launchctl bootout <service-target>"));
    else
        complain(QStringLiteral("Usage: launchctl <subcommand> ... | help [subcommand]\n"
                                "Subcommands:\n"
                                "\tbootstrap       Bootstraps a domain or a service into a domain.\n"
                                "\tbootout         Tears down a domain or removes a service from a domain.\n"
                                "\tkickstart       Forces an existing service to start.\n"
                                "\tprint           Prints a description of a domain or service."));
    return usageStatus;
}

// The comparison is exact: for user 501 "gui/501" matches, while "gui/501/" and "gui/0501" do not.
bool isOwnDomain(const QString& text) {
    return text == QStringLiteral("gui/") + userId();
}

// gui/<uid>/<label> for the calling user; anything else is not a target this stand-in serves.
std::optional<QString> labelOf(const QString& serviceTarget) {
    // "gui/501/com.example.agent" splits into three parts; the first two are joined again for the
    // domain check and the third is the label. A label containing a slash would give four parts
    // and be refused, which is why bootstrap does not accept one.
    const QStringList parts = serviceTarget.split(u'/');
    if (parts.size() != 3 || !isOwnDomain(parts[0] + u'/' + parts[1]) || parts[2].isEmpty())
        return std::nullopt;
    return parts[2];
}

int serviceMissing(const QString& label) {
    complain(QStringLiteral("Could not find service \"%1\" in domain for user gui: %2").arg(label, userId()));
    return serviceNotFound;
}

// Builds the whole description before writing it, so stdout gets either the complete block or, for
// an unknown label, nothing; the two error lines go to stderr.
int print(const AgentStore& store, const QString& label) {
    const auto agent = store.find(label);
    if (!agent) {
        complain(QStringLiteral("Bad request."));
        return serviceMissing(label);
    }
    // Asked once and kept, so that the active count, the state and the pid line agree even if the
    // process ends meanwhile.
    const bool running = isRunning(*agent);
    QString text = QStringLiteral("gui/%1/%2 = {\n").arg(userId(), label);
    text += QStringLiteral("\tactive count = %1\n").arg(running ? 1 : 0);
    text += QStringLiteral("\tpath = %1\n").arg(agent->plistPath);
    text += QStringLiteral("\ttype = LaunchAgent\n");
    text += QStringLiteral("\tstate = %1\n\n")
                .arg(running ? QStringLiteral("running") : QStringLiteral("not running"));
    text += QStringLiteral("\tprogram = %1\n").arg(agent->definition.program);
    text += QStringLiteral("\targuments = {\n");
    for (const QString& argument : agent->definition.arguments)
        text += QStringLiteral("\t\t%1\n").arg(argument);
    text += QStringLiteral("\t}\n\n");
    if (!agent->definition.workingDirectory.isEmpty())
        text += QStringLiteral("\tworking directory = %1\n\n").arg(agent->definition.workingDirectory);
    text += QStringLiteral("\tdomain = gui/%1\n").arg(userId());
    if (running)
        text += QStringLiteral("\tpid = %1\n").arg(agent->pid);
    // There is no newline after the closing brace because say() adds one. The value stays empty
    // for an agent that does not run at load.
    text += QStringLiteral("\tproperties = %1\n}")
                .arg(agent->definition.runAtLoad ? QStringLiteral("runatload") : QString());
    say(text);
    return 0;
}

// The detail line comes first and is left out when empty, as for a label that is already loaded.
int bootstrapFailed(const QString& detail) {
    if (!detail.isEmpty())
        complain(detail);
    complain(QStringLiteral("Bootstrap failed: 5: Input/output error\n"
                            "Try re-running the command as root for richer errors."));
    return inputOutputError;
}

// Everything that can refuse the definition is checked before a process is started, and the record
// is written last. A definition without runAtLoad is recorded without a process, and a later
// kickstart starts it.
int bootstrap(const AgentStore& store, const QString& plistPath) {
    QString problem;
    const auto definition = readAgentDefinition(plistPath, problem);
    if (!definition)
        return bootstrapFailed(problem);
    // labelOf splits targets at slashes, so an agent with such a label could be loaded but never
    // printed, started or removed.
    if (definition->label.contains(u'/'))
        return bootstrapFailed(plistPath + QStringLiteral(": invalid Label"));
    if (store.find(definition->label))
        return bootstrapFailed(QString());
    // The path is made absolute because print shows it later, from a process that may have another
    // working directory.
    LoadedAgent agent{*definition, QFileInfo(plistPath).absoluteFilePath(), 0, 0};
    if (agent.definition.runAtLoad && !launch(agent, store.logPath(agent.definition.label), problem))
        return bootstrapFailed(problem);
    // Later calls find the process only through its record. Without one it would run on with no
    // way to boot it out, so it is ended here.
    if (!store.save(agent, problem)) {
        terminate(agent);
        return bootstrapFailed(problem);
    }
    return 0;
}

int kickstart(const AgentStore& store, const QString& label, bool killFirst, bool printPid) {
    auto agent = store.find(label);
    if (!agent)
        return serviceMissing(label);
    // A running agent is left alone unless -k was given; the call still succeeds, and -p reports
    // the pid it already has.
    if (isRunning(*agent)) {
        if (!killFirst) {
            if (printPid)
                say(QStringLiteral("service spawned with pid: %1").arg(agent->pid));
            return 0;
        }
        terminate(*agent);
    }
    QString problem;
    // The order matters: saving after the launch records the new process, and a failed launch
    // skips the save, leaving the stored record as it was.
    if (!launch(*agent, store.logPath(label), problem) || !store.save(*agent, problem)) {
        complain(problem);
        complain(QStringLiteral("Could not kickstart service \"%1\": 5: Input/output error").arg(label));
        return inputOutputError;
    }
    if (printPid)
        say(QStringLiteral("service spawned with pid: %1").arg(agent->pid));
    return 0;
}

int bootout(const AgentStore& store, const QString& label) {
    const auto agent = store.find(label);
    if (!agent) {
        complain(QStringLiteral("Boot-out failed: 3: No such process"));
        return noSuchProcess;
    }
    // The process is ended while its record is still at hand; forgetting the label first would
    // lose the stored pid if this call were interrupted.
    terminate(*agent);
    store.forget(label);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.isEmpty())
        return usage(QString());
    const QString subcommand = arguments.takeFirst();
    if (subcommand != u"print" && subcommand != u"bootstrap" && subcommand != u"kickstart" &&
        subcommand != u"bootout") {
        complain(QStringLiteral("Unrecognized subcommand: %1").arg(subcommand));
        return usage(QString());
    }

    bool killFirst = false;
    bool printPid = false;
    if (subcommand == u"kickstart") {
        // Options are read only ahead of the target. Each is compared whole, so "-k -p" works but
        // "-kp" ends in the usage text; "-s" is accepted and changes nothing.
        while (!arguments.isEmpty() && arguments.first().startsWith(u'-')) {
            const QString option = arguments.takeFirst();
            if (option == u"-k")
                killFirst = true;
            else if (option == u"-p")
                printPid = true;
            else if (option != u"-s")
                return usage(subcommand);
        }
    }

    // Stays empty for bootstrap alone. The other three subcommands get past the check below only
    // with a value, which the dereferences at the end rely on.
    std::optional<QString> label;
    if (subcommand == u"bootstrap") {
        if (arguments.size() != 2 || !isOwnDomain(arguments[0]))
            return usage(subcommand);
    } else {
        // The size is tested first so that arguments[0] exists when labelOf reads it; the
        // assignment inside the condition keeps the label for later.
        if (arguments.size() != 1 || !(label = labelOf(arguments[0])))
            return usage(subcommand);
    }

    AgentStore store(stateFolder());
    QString problem;
    // Taken before any subcommand reads the store, print included. Usage errors have returned by
    // now, so they need neither the lock nor a state folder.
    if (!store.lock(problem)) {
        complain(problem);
        return inputOutputError;
    }
    if (subcommand == u"print")
        return print(store, *label);
    if (subcommand == u"bootstrap")
        return bootstrap(store, arguments[1]);
    if (subcommand == u"kickstart")
        return kickstart(store, *label, killFirst, printPid);
    return bootout(store, *label);
}
