#pragma once

#include "BridgeService.h"
#include "BuildSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <cstdlib>
#include <optional>

// A fresh home folder for one test, handed to the code under test as its installation's layout; this
// process's own HOME stays as it is.
class TemporaryHome {
public:
    TemporaryHome() = default;
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return folder.path(); }
    bool isValid() const { return folder.isValid(); }
    InstallationLayout layout() const { return InstallationLayout(folder.path()); }
    // The whole environment of a tool or program run for this home: ours, with HOME here.
    QMap<QString, QString> environment() const {
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        QMap<QString, QString> environment;
        for (const QString& key : own.keys())
            environment.insert(key, own.value(key));
        environment.insert(QStringLiteral("HOME"), folder.path());
        return environment;
    }

private:
    QTemporaryDir folder;
};

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

inline QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The agent template the installation would place in the layout's setup folder, with extra server arguments.
inline void writeAgentTemplate(const InstallationLayout& layout, const QString& program,
                               const QStringList& extraArguments, bool runAtLoad = true) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "Label", plist_new_string(BuildSettings::AgentLabel.toUtf8().constData()));
    plist_t arguments = plist_new_array();
    plist_array_append_item(arguments, plist_new_string(program.toUtf8().constData()));
    for (const QString& argument : extraArguments)
        plist_array_append_item(arguments, plist_new_string(argument.toUtf8().constData()));
    plist_dict_set_item(root, "ProgramArguments", arguments);
    plist_dict_set_item(root, "RunAtLoad", plist_new_bool(runAtLoad));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    writeFile(layout.agentTemplate(), QByteArray(xml, int(length)));
    plist_to_xml_free(xml);
    plist_free(root);
}

// A launchctl that records its calls and plays a small state machine kept in files: print answers
// from "state", and a successful bootstrap, kickstart or bootout moves "state" to its ".next" file.
// "<subcommand>.status" and "<subcommand>.output" make that subcommand fail.
class FakeLaunchctl {
public:
    FakeLaunchctl() {
        const QString script = QStringLiteral(R"SH(#!/bin/sh
D='%1'
echo "$*" >> "$D/calls"
case "$1" in
print)
  case "$(cat "$D/state" 2>/dev/null)" in
    running) printf 'x = {\n\tstate = running\n\tpid = 4242\n}\n'; exit 0;;
    stopped) printf 'x = {\n\tstate = not running\n}\n'; exit 0;;
    unknown) echo 'launchd is confused'; exit 5;;
    *) echo 'Could not find service "x" in domain for user gui: 1'; exit 113;;
  esac;;
*)
  [ -f "$D/$1.output" ] && cat "$D/$1.output"
  if [ -f "$D/$1.status" ]; then exit "$(cat "$D/$1.status")"; fi
  [ -f "$D/$1.next" ] && cp "$D/$1.next" "$D/state"
  exit 0;;
esac
)SH")
                                   .arg(folder.path());
        writeFile(path(), script.toUtf8());
        QFile::setPermissions(path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        set(QStringLiteral("bootstrap.next"), QStringLiteral("running"));
        set(QStringLiteral("kickstart.next"), QStringLiteral("running"));
        set(QStringLiteral("bootout.next"), QStringLiteral("unloaded"));
    }

    QString path() const { return folder.filePath(QStringLiteral("launchctl")); }
    void setState(const QString& state) { set(QStringLiteral("state"), state); }
    void set(const QString& name, const QString& value) {
        writeFile(folder.filePath(name), value.toUtf8() + '\n');
    }
    void remove(const QString& name) { QFile::remove(folder.filePath(name)); }
    QStringList calls() const {
        return QString::fromUtf8(fileContent(folder.filePath(QStringLiteral("calls"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    void clearCalls() { QFile::remove(folder.filePath(QStringLiteral("calls"))); }

private:
    QTemporaryDir folder;
};

// A base URL where nothing listens, so a request fails at once.
inline QString unreachableBaseUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}
