/*
 * Collects diagnostic texts and packs them into one zip file with an index. saveSupportReport
 * gathers the parts one after another in a Collected, where a source that fails leaves a line with
 * the reason instead of stopping the report. writeReport then puts the index in front, has
 * zipArchive build the archive in memory and writes it to disk; a failure there is returned in the
 * outcome. libarchive is called through function pointers that zipLibrary loads on first use.
 */
#include "SupportReport.h"

#include "AtomicFile.h"
#include "Failure.h"
#include "ReportFormatting.h"
#include "StatusDocument.h"
#include "TextPair.h"

#include <QFile>
#include <QLibrary>
#include <QLibraryInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTimeZone>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

// libarchive and the compression libraries it brings are loaded when the first report is zipped, not at
// the manager's start: most runs never write one.
struct Zip {
    // decltype takes each pointer's type from the declaration in archive.h, so the two agree
    // without linking to the function.
    decltype(&archive_write_new) writeNew = nullptr;
    decltype(&archive_write_set_format_zip) setFormatZip = nullptr;
    decltype(&archive_write_open) open = nullptr;
    decltype(&archive_write_header) writeHeader = nullptr;
    decltype(&archive_write_data) writeData = nullptr;
    decltype(&archive_write_close) close = nullptr;
    decltype(&archive_write_free) free = nullptr;
    decltype(&archive_error_string) errorString = nullptr;
    decltype(&archive_errno) errorNumber = nullptr;
    decltype(&archive_entry_new) entryNew = nullptr;
    decltype(&archive_entry_free) entryFree = nullptr;
    decltype(&archive_entry_set_pathname_utf8) setPathname = nullptr;
    decltype(&archive_entry_set_filetype) setFiletype = nullptr;
    decltype(&archive_entry_set_perm) setPerm = nullptr;
    decltype(&archive_entry_set_size) setSize = nullptr;
    decltype(&archive_entry_set_mtime) setMtime = nullptr;
    // Qt's text of why the library or one of its functions could not be loaded; empty once loaded.
    QString missing;
};

// The pointer type is deduced from the member passed in, so the cast matches its declaration.
// missing keeps the first error and is not overwritten by later ones. The name is plain text that
// the compiler cannot check against the member, so both have to be changed together.
template<typename Function>
void resolve(QLibrary& library, const char* name, Function& function, QString& missing) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function && missing.isEmpty())
        missing = library.errorString();
}

Zip loadZip() {
    // By the name the library's runtime package provides (TOLVA_LIBARCHIVE, found at configure time).
    QLibrary library(QStringLiteral(TOLVA_LIBARCHIVE));
    Zip zip;
    // When the library itself cannot be loaded, the pointers stay null and only missing is set.
    if (!library.load()) {
        zip.missing = library.errorString();
        return zip;
    }
    resolve(library, "archive_write_new", zip.writeNew, zip.missing);
    resolve(library, "archive_write_set_format_zip", zip.setFormatZip, zip.missing);
    resolve(library, "archive_write_open", zip.open, zip.missing);
    resolve(library, "archive_write_header", zip.writeHeader, zip.missing);
    resolve(library, "archive_write_data", zip.writeData, zip.missing);
    resolve(library, "archive_write_close", zip.close, zip.missing);
    resolve(library, "archive_write_free", zip.free, zip.missing);
    resolve(library, "archive_error_string", zip.errorString, zip.missing);
    resolve(library, "archive_errno", zip.errorNumber, zip.missing);
    resolve(library, "archive_entry_new", zip.entryNew, zip.missing);
    resolve(library, "archive_entry_free", zip.entryFree, zip.missing);
    resolve(library, "archive_entry_set_pathname_utf8", zip.setPathname, zip.missing);
    resolve(library, "archive_entry_set_filetype", zip.setFiletype, zip.missing);
    resolve(library, "archive_entry_set_perm", zip.setPerm, zip.missing);
    resolve(library, "archive_entry_set_size", zip.setSize, zip.missing);
    resolve(library, "archive_entry_set_mtime", zip.setMtime, zip.missing);
    // Destroying the QLibrary object does not unload the library, so the pointers remain valid
    // after this return.
    return zip;
}

// Loaded once; the library stays for the rest of the run, as a linked one would.
const Zip& zipLibrary() {
    // loadZip reports failure in missing and not by an exception, so a failed load is kept too:
    // later reports throw the same text and do not try again.
    static const Zip zip = loadZip();
    if (!zip.missing.isEmpty())
        throw PlatformError(PlatformError::Domain::fileSystem, 0, zip.missing);
    return zip;
}

// Must be called while the handle is alive, as text and number are both read from it. libarchive
// may have no text for an error; its name is used then.
PlatformError archiveError(const Zip& library, archive* handle) {
    const char* text = library.errorString(handle);
    return PlatformError(PlatformError::Domain::fileSystem, library.errorNumber(handle),
                         text ? QString::fromLocal8Bit(text) : QStringLiteral("libarchive"));
}

// The write callback for archive_write_open. buffer is the QByteArray that zipArchive passes as
// client data, and returning the full length tells libarchive that all bytes were taken.
la_ssize_t appendToBuffer(archive*, void* buffer, const void* bytes, size_t length) {
    static_cast<QByteArray*>(buffer)->append(static_cast<const char*>(bytes), qsizetype(length));
    return la_ssize_t(length);
}

// A part of the report with the line the index gives it.
struct Described {
    ReportPart part;
    TextPair what;
};

// The parts read so far and what could not be read.
struct Collected {
    QList<Described> parts;
    // Finished lines in the report's language, used in the index and again in the outcome.
    QStringList missing;
};

void noteMissing(Collected& collected, const TextPair& what, const QString& reason, const QString& language) {
    collected.missing.append(what.in(language) + QStringLiteral(": ") + reason);
}

QString cutNote(qsizetype left, const QString& language) {
    return TextPair{"[Gekürzt: Die ersten %1 Bytes fehlen, es folgen die letzten 2 MiB.]",
                    "[Cut: the first %1 bytes are left out; the last 2 MiB follow.]"}
        .in(language)
        .arg(left);
}

// Lists just what is in collected, so the index does not name itself under its contents. It has to
// be called after the last part or gap has been recorded.
QString indexText(const SupportReportSources& sources, const std::optional<QString>& serverVersion,
                  const Collected& collected) {
    const QString& language = sources.language;
    const auto tr = [&](const char* german, const char* english) {
        return TextPair{german, english}.in(language);
    };
    QString text =
        tr("Support-Bericht der Tolva Audio Lumaro Bridge", "Tolva Audio Lumaro Bridge support report") +
        u'\n' + u'\n';
    // Written in UTC, so the time does not depend on the reader's time zone; defaultReportName
    // uses local time instead.
    text += tr("Erstellt: ", "Created: ") + sources.created.toUTC().toString(Qt::ISODate) + u'\n';
    text += tr("Server Manager: ", "Server Manager: ") + sources.managerVersion + u'\n';
    // The dash stands for a manager view that was not received, could not be decoded or had no
    // manager block.
    text += QStringLiteral("Bridge Server: ") + serverVersion.value_or(QStringLiteral("–")) + u'\n';
    text += tr("Betriebssystem: ", "Operating system: ") + QSysInfo::prettyProductName() +
            QStringLiteral(" (") + QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() +
            QStringLiteral(", ") + QSysInfo::currentCpuArchitecture() + QStringLiteral(")\n");
    text += QStringLiteral("Qt: ") + QString::fromLatin1(qVersion()) + u'\n' + u'\n';
    text += tr("Inhalt:", "Contents:") + u'\n';
    for (const Described& entry : collected.parts)
        text +=
            QStringLiteral("  ") + entry.part.name + QStringLiteral(" – ") + entry.what.in(language) + u'\n';
    text += u'\n' + tr("Nicht gelesen:", "Not read:") + u'\n';
    // The dash shows that nothing was missing, where an empty section would leave that open.
    if (collected.missing.isEmpty())
        text += QStringLiteral("  –\n");
    for (const QString& line : collected.missing)
        text += QStringLiteral("  ") + line + u'\n';
    return text;
}

// Each of these labels serves twice: in the contents when the part was read, and in front of the
// reason when it was not.
const TextPair managerViewWhat{"Manager-Ansicht, wie vom Bridge Server empfangen (JSON)",
                               "Manager view as received from the Bridge Server (JSON)"};
const TextPair monitorViewWhat{"Monitor-Ansicht, wie vom Bridge Server empfangen (JSON)",
                               "Monitor view as received from the Bridge Server (JSON)"};
const TextPair statusWhat{"Statuszeilen, wie das Fenster sie zeigt", "Status lines as the window shows them"};
const TextPair monitorReportWhat{"Bericht des Connection Monitors", "Connection Monitor report"};
const TextPair agentWhat{"Zustand des Agenten (launchctl print)", "The agent's state (launchctl print)"};
const TextPair configWhat{"Konfiguration des Bridge Servers", "The Bridge Server's configuration"};
const TextPair historyWhat{"Letzte Meldungen und Fehler des Server Managers",
                           "The Server Manager's recent messages and errors"};

struct LogSource {
    BridgeAPI::Document document;
    QString name;
    TextPair what;
};

// saveSupportReport goes through these rows in order, so a new row is enough to have another log
// fetched, named in the zip and listed in the index.
const LogSource logSources[] = {
    {BridgeAPI::Document::diagnosticLog,
     QStringLiteral("diagnostic-log.txt"),
     {"Transaktions-Log", "Transaction log"}},
    {BridgeAPI::Document::rankingLog,
     QStringLiteral("ranking-log.txt"),
     {"Ranking-Engine-Log", "Ranking Engine log"}},
    {BridgeAPI::Document::roonLog,
     QStringLiteral("player-log.txt"),
     {"Bridge-Player-Log", "Bridge Player log"}},
};

// outcomeText spells out this file name in its own message, so a change here needs one there.
const QString indexName = QStringLiteral("index.txt");
const QString managerViewName = QStringLiteral("manager-view.json");
const QString monitorViewName = QStringLiteral("monitor-view.json");
const QString statusName = QStringLiteral("status.txt");
const QString monitorReportName = QStringLiteral("connection-monitor.txt");
const QString agentName = QStringLiteral("launchctl-print.txt");
const QString configName = QStringLiteral("config.json");
const QString historyName = QStringLiteral("manager-history.txt");

void addPart(Collected& collected, const QString& name, QByteArray content, const TextPair& what) {
    collected.parts.append(Described{ReportPart{name, std::move(content)}, what});
}

std::optional<QString> serverVersionIn(const QByteArray& managerView) {
    try {
        const InspectorSnapshot decoded = decodeInspectorSnapshot(managerView);
        // A view can decode without error and still have no manager block.
        if (decoded.manager)
            return decoded.manager->version;
    } catch (const std::exception&) {
        // The raw view is in the report all the same; the index then shows no server version.
    }
    return std::nullopt;
}

// Turns the raw monitor view into readable text. The whole text is built before addPart, so an
// error while decoding or formatting leaves a line among the missing parts and no half-finished
// one. The JSON itself has been added by the caller already and stays.
void addMonitorReport(Collected& collected, const QByteArray& monitorView, const QString& language) {
    try {
        const InspectorSnapshot snapshot = decodeInspectorSnapshot(monitorView);
        const QString report = measuredText(snapshot.capturedUtc, language) + u'\n' +
                               summaryText(snapshot, language) + QStringLiteral("\n\n") +
                               formatConnections(snapshot, language) + u'\n';
        addPart(collected, monitorReportName, report.toUtf8(), monitorReportWhat);
    } catch (const std::exception& error) {
        noteMissing(collected, monitorReportWhat, describe(error), language);
    }
}

QStringList printArguments(const QString& target) {
    return {QStringLiteral("print"), target};
}

// The exit status is written into the text and not tested, so a result with a nonzero status still
// counts as read and its output is kept.
QByteArray agentText(const QString& target, const CommandResult& printed, const QString& language) {
    return (QStringLiteral("launchctl print ") + target + u'\n' +
            TextPair{"Exit-Status: ", "Exit status: "}.in(language) + QString::number(printed.status) +
            QStringLiteral("\n\n") + printed.output + u'\n')
        .toUtf8();
}

SupportReportOutcome writeReport(const SupportReportSources& sources,
                                 const std::optional<QString>& serverVersion, const Collected& collected,
                                 const QString& path) {
    // The index is made last, because it describes all other parts, but goes into the archive
    // first.
    QList<ReportPart> parts{ReportPart{indexName, indexText(sources, serverVersion, collected).toUtf8()}};
    for (const Described& entry : collected.parts)
        parts.append(entry.part);
    SupportReportOutcome outcome;
    outcome.path = path;
    outcome.missing = collected.missing;
    // Errors from zipping and from writing both end up in failure, so the caller gets an outcome
    // with the path and the missing lines either way.
    try {
        writeFileAtomically(path, zipArchive(parts, sources.created));
    } catch (const std::exception& error) {
        outcome.failure = describe(error);
    }
    return outcome;
}

} // namespace

QString defaultReportName(const QDateTime& when) {
    // MM is the month and mm the minute. Going from year to minute makes the names sort by time;
    // two reports within the same minute get the same suggestion.
    return QStringLiteral("Lumaro-Bridge-Report-") +
           when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmm")) + QStringLiteral(".zip");
}

QByteArray lastPart(const QByteArray& text, qsizetype limit, const QString& language) {
    if (text.size() <= limit)
        return text;
    // With a limit of 10 and 15 bytes of text, start is 5. If byte 5 continues a character and
    // byte 6 begins one, the cut moves to 6: the note reports 6 bytes left out and 9 follow. The
    // note comes on top, so the result can be longer than the limit.
    qsizetype start = text.size() - limit;
    // A UTF-8 continuation byte (10xxxxxx) is inside a character; the cut moves on to the next one.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    return cutNote(start, language).toUtf8() + '\n' + text.mid(start);
}

QByteArray zipArchive(const QList<ReportPart>& parts, const QDateTime& when) {
    const Zip& library = zipLibrary();
    // Declared before handle and so destroyed after it: freeing an archive that was not closed can
    // still call appendToBuffer with this buffer.
    QByteArray bytes;
    // The deleter frees the archive on every way out, including the throws below; archiveError has
    // copied the error text by then.
    const std::unique_ptr<archive, decltype(library.free)> handle(library.writeNew(), library.free);
    archive* zip = handle.get();
    if (library.setFormatZip(zip) != ARCHIVE_OK ||
        library.open(zip, &bytes, nullptr, appendToBuffer, nullptr) != ARCHIVE_OK)
        throw archiveError(library, zip);
    for (const ReportPart& part : parts) {
        const std::unique_ptr<archive_entry, decltype(library.entryFree)> entry(library.entryNew(),
                                                                                library.entryFree);
        library.setPathname(entry.get(), part.name.toUtf8().constData());
        library.setFiletype(entry.get(), AE_IFREG);
        library.setPerm(entry.get(), 0644);
        // The size is announced in the entry before the data, and writeData below must then take
        // exactly that many bytes.
        library.setSize(entry.get(), part.content.size());
        // All entries get the one time passed in, not the time at which each part was read.
        library.setMtime(entry.get(), when.toSecsSinceEpoch(), 0);
        if (library.writeHeader(zip, entry.get()) != ARCHIVE_OK)
            throw archiveError(library, zip);
        // writeData returns the number of bytes written or a negative error, so anything but the
        // full size is a failure. An empty part consists of its header alone.
        if (!part.content.isEmpty() && library.writeData(zip, part.content.constData(),
                                                         size_t(part.content.size())) != part.content.size())
            throw archiveError(library, zip);
    }
    // Closing writes the zip's central directory into bytes, without which the archive is
    // incomplete. It is done here and not left to the deleter, whose result nobody could check.
    if (library.close(zip) != ARCHIVE_OK)
        throw archiveError(library, zip);
    return bytes;
}

// Both parameters are taken by value, so they live in the coroutine's frame and survive each
// co_await even if the caller's own copies are gone. The sources are read one after another, never
// at the same time, so slow ones add up.
QCoro::Task<SupportReportOutcome> saveSupportReport(SupportReportSources sources, QString path) {
    // No string literal in here: GCC 12 cannot keep one in a coroutine's frame.
    const QString language = sources.language;
    Collected collected;
    std::optional<QString> serverVersion;

    // The server's parts are each tried on their own: a log may answer where a view times out.
    std::optional<QByteArray> managerView;
    try {
        managerView = co_await sources.api.managerViewBytes();
    } catch (const std::exception& error) {
        noteMissing(collected, managerViewWhat, describe(error), language);
    }
    if (managerView) {
        // The raw bytes are added before anything is decoded, so a view that this program cannot
        // decode is in the report all the same.
        addPart(collected, managerViewName, *managerView, managerViewWhat);
        serverVersion = serverVersionIn(*managerView);
    }
    // These lines were handed in ready-made, so unlike the parts around them they need no request
    // that could fail.
    addPart(collected, statusName, sources.statusLines.toUtf8(), statusWhat);

    std::optional<QByteArray> monitorView;
    try {
        monitorView = co_await sources.api.monitorViewBytes();
    } catch (const std::exception& error) {
        noteMissing(collected, monitorViewWhat, describe(error), language);
    }
    if (monitorView) {
        addPart(collected, monitorViewName, *monitorView, monitorViewWhat);
        addMonitorReport(collected, *monitorView, language);
    }

    for (const LogSource& log : logSources) {
        try {
            const QString text = co_await sources.api.document(log.document);
            // Converted to UTF-8 first, because lastPart counts bytes, not characters.
            addPart(collected, log.name, lastPart(text.toUtf8(), reportTextLimit, language), log.what);
        } catch (const std::exception& error) {
            noteMissing(collected, log.what, describe(error), language);
        }
    }

    try {
        const CommandResult printed =
            co_await runCommand(sources.launchctl, printArguments(sources.agentTarget),
                                sources.launchctlEnvironment, sources.commandTimeLimit);
        addPart(collected, agentName, agentText(sources.agentTarget, printed, language), agentWhat);
    } catch (const std::exception& error) {
        noteMissing(collected, agentWhat, describe(error), language);
    }

    try {
        // Read straight from the disk, so the configuration is included even when the server does
        // not answer. A read error becomes a missing line like the others.
        addPart(collected, configName,
                lastPart(readWholeFile(sources.configurationFile), reportTextLimit, language), configWhat);
    } catch (const std::exception& error) {
        noteMissing(collected, configWhat, describe(error), language);
    }
    addPart(collected, historyName, sources.history.toUtf8(), historyWhat);

    co_return writeReport(sources, serverVersion, collected, path);
}

QString outcomeText(const SupportReportOutcome& outcome, const QString& language) {
    // Tested first, because missing may hold lines in this case too, yet no report was saved whose
    // index could be consulted.
    if (outcome.failure)
        return TextPair{"Support-Bericht wurde nicht gesichert: ", "Support report was not saved: "}.in(
                   language) +
               *outcome.failure;
    if (outcome.missing.isEmpty())
        return TextPair{"Support-Bericht wurde gesichert.", "Support report was saved."}.in(language);
    return TextPair{"Support-Bericht wurde gesichert; nicht alles war lesbar (siehe index.txt).",
                    "Support report was saved; not everything could be read (see index.txt)."}
        .in(language);
}
