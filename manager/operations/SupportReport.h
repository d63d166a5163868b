#pragma once

#include "BridgeAPI.h"
#include "BuildSettings.h"
#include "CommandRunner.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The support report: one .zip a support person can read, with what the manager and the Bridge Server know
// right now and the manager's recent past. It holds exactly the parts below and nothing else from disk.

// What the report is made from. The texts the caller has already worked out are passed as they are shown.
struct SupportReportSources {
    BridgeAPI api;
    QString launchctl = BuildSettings::LaunchctlPath;
    std::optional<QMap<QString, QString>> launchctlEnvironment; // absent: ours
    QString agentTarget;       // gui/<uid>/<label>, as `launchctl print` takes it
    QString configurationFile; // the Bridge Server's config.json
    QString managerVersion;
    QString language;    // the user's: every text of the report is in it
    QString statusLines; // the window's status lines as text
    QString history;     // the manager's recent feedback lines and refresh errors
    QDateTime created;   // when the report was asked for
    std::chrono::milliseconds commandTimeLimit = std::chrono::seconds(15);
};

// One file of the archive.
struct ReportPart {
    QString name;
    QByteArray content;
};

// What saving a report did: written (perhaps with parts missing, each named with its reason) or not
// written at all, with the reason.
struct SupportReportOutcome {
    QString path;
    QStringList missing;
    std::optional<QString> failure;

    bool written() const { return !failure; }
};

// Logs and the configuration are cut to their last this many bytes.
inline constexpr qsizetype reportTextLimit = 2 * 1024 * 1024;

// "Lumaro-Bridge-Report-2026-12-30-1530.zip", from the local time of `when`.
QString defaultReportName(const QDateTime& when);

// The last `limit` bytes of `text`, starting on a whole UTF-8 character, behind one line that says how many
// bytes were left out; `text` itself when it fits.
QByteArray lastPart(const QByteArray& text, qsizetype limit, const QString& language);

// The .zip of `parts` in their order, each dated `when`. Throws PlatformError(fileSystem) with
// libarchive's text.
QByteArray zipArchive(const QList<ReportPart>& parts, const QDateTime& when);

// Reads every part it can (a server that does not answer leaves its parts out and says so in the index)
// and writes the archive to `path` atomically: the old file or the whole new one, never half of one.
QCoro::Task<SupportReportOutcome> saveSupportReport(SupportReportSources sources, QString path);

// The outcome as the feedback line says it: written (and what was missing) or the failure.
QString outcomeText(const SupportReportOutcome& outcome, const QString& language);
