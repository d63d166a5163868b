#pragma once

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A property list dictionary from (key, XML value) pairs, e.g. {"CFBundleIdentifier", "<string>x</string>"}.
QByteArray plistXml(const QList<QPair<QString, QString>>& entries);
QString stringValue(const QString& text);

void writeFile(const QString& path, const QByteArray& bytes);

// A manager bundle at `bundle` with that Info.plist and, when given, a copy of `executable` as its Kelvane.
void makeManagerBundle(const QString& bundle, const QByteArray& infoPlist,
                       const QString& executable = QString());
QByteArray managerInfo(const QString& version, const QString& identifier = QString());

// Runs the fake manager from `executable` in the session of `home` (its HOME) until the fixture ends, with
// this process's environment changed by `adjust` when given.
class FakeManagerProcess {
public:
    FakeManagerProcess(const QString& executable, const QString& home, bool refuse,
                       const QString& record = QString(),
                       const std::function<void(QProcessEnvironment&)>& adjust = {});
    ~FakeManagerProcess();
    qint64 pid() const { return process.processId(); }
    bool running() { return process.state() == QProcess::Running; }
    bool waitForEnd(int ms) { return process.state() == QProcess::NotRunning || process.waitForFinished(ms); }

private:
    QProcess process;
};

// For FakeManagerProcess: this fake manager waits beside any other of its home instead of handing over.
void besideOthers(QProcessEnvironment& environment);
