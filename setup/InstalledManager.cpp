/*
 * Finds the processes that run the installed manager, reads which version they run and ends them.
 * instances() puts the session's running applications through matches() and gives those it turns
 * down a second look by executable path. quit() and end() take that list once and work on it to
 * the end, so a manager started meanwhile is not in it. Paths are normalised before they are
 * compared, since links and relative spellings would make one place look like two. Waiting is done
 * in a coroutine that polls with a timer, so the event loop keeps running.
 */
#include "InstalledManager.h"

#include "BuildSettings.h"
#include "BundleInfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace InstalledManager {

namespace {

// Dot components go first, then links are resolved. Components that do not exist (yet) are kept as they
// stand below the deepest existing folder, which is resolved.
QString normalised(const QString& path) {
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QString existing = clean;
    QStringList missing;
    // Climbs to the deepest part that exists and keeps the names passed on the way, in order. For
    // /a/b/c.app with only /a there, `missing` becomes [b, c.app] and `existing` /a. The root
    // check ends the climb.
    while (!QFileInfo::exists(existing) && existing != QDir::rootPath()) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    // canonicalFilePath() is empty for a path that does not exist, for example one removed since
    // the loop looked; the unresolved form is then kept.
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& component : missing)
        resolved = QDir(resolved).filePath(component);
    return resolved;
}

// Recognises TEMP/AppTranslocation/UUID/d/BUNDLE, where macOS runs a quarantined application from,
// by taking components off the end. Both arguments must be normalised, as matches() does it, or a
// linked temporary directory would not compare equal.
bool isTranslocated(const QString& bundle, const QString& temporaryDirectory) {
    QStringList components = bundle.split(u'/');
    if (components.size() < 4 || components.last() != bundleName)
        return false;
    components.removeLast();
    if (components.takeLast() != QLatin1String("d"))
        return false;
    const QString uuid = components.takeLast();
    // Only the standard text form: 8-4-4-4-12 hexadecimal digits without braces.
    if (uuid.size() != 36 || QUuid::fromString(uuid).isNull())
        return false;
    return components.join(u'/') == QDir(temporaryDirectory).filePath(QStringLiteral("AppTranslocation"));
}

} // namespace

QString url(const InstallationLayout& layout) {
    return layout.managerBundle();
}

std::optional<QString> version(const QString& bundle) {
    const auto info = BundleInfo::read(bundle);
    if (!info || info->bundleIdentifier() != bundleIdentifier)
        return std::nullopt;
    return info->productVersion();
}

bool matches(const QString& bundleURL, const QString& executableURL, const QString& installedURL,
             const QString& temporaryDirectory) {
    const QString bundle = normalised(bundleURL);
    const QString executable = normalised(executableURL);
    // The process must run the main executable of this very bundle; another program inside the
    // bundle does not count.
    if (executable != normalised(QDir(bundle).filePath(executablePath)))
        return false;
    if (bundle == normalised(installedURL))
        return true;
    return isTranslocated(bundle, normalised(temporaryDirectory));
}

bool matches(const RunningApplication& application, const InstallationLayout& layout) {
    if (application.bundleIdentifier != bundleIdentifier || !application.bundleURL ||
        !application.executableURL)
        return false;
    return matches(*application.bundleURL, *application.executableURL, url(layout), QDir::tempPath());
}

QList<RunningApplication> instances(const InstallationLayout& layout) {
    const QString applications = normalised(layout.applicationsDirectory());
    const QString suffix = QStringLiteral("/") + executablePath;
    QList<RunningApplication> found;
    for (const RunningApplication& application : runningApplications(layout.home())) {
        if (isTerminated(application))
            continue;
        if (matches(application, layout)) {
            found.append(application);
            continue;
        }
        // The second look needs neither bundle identifier nor bundle URL, so it also finds a
        // manager whose Info.plist is gone.
        if (!application.executableURL || !application.executableURL->endsWith(suffix))
            continue;
        const QString bundle = application.executableURL->chopped(suffix.size());
        const QFileInfo place(bundle);
        const QString name = place.fileName();
        // The folder is compared with its links resolved, the name as it stands: a moved bundle
        // has another name, which resolving would not bring back.
        if (normalised(place.path()) == applications &&
            (name == bundleName || name.startsWith(bundleName + QStringLiteral(".installing-"))))
            found.append(application);
    }
    return found;
}

namespace {

// Yes once every application has ended, no when one still runs at the end of `wait`.
QCoro::Task<bool> waitUntilTerminated(QList<RunningApplication> applications,
                                      std::chrono::milliseconds wait) {
    // QDeadlineTimer runs on the monotonic clock, so a change of the wall-clock time cannot shorten the wait.
    const QDeadlineTimer deadline(wait);
    for (;;) {
        // Each round looks from the first application on and stops at one still running. An empty
        // list answers yes at once.
        qsizetype current = 0;
        while (current < applications.size() && isTerminated(applications[current]))
            ++current;
        if (current == applications.size())
            co_return true;
        // Asked after the look, so a wait of 0 still gets one look. The answer may come up to
        // about one 100 ms slice after the deadline.
        if (deadline.hasExpired())
            co_return false;
        QTimer slice;
        slice.setSingleShot(true);
        slice.start(std::chrono::milliseconds(100));
        co_await slice;
    }
}

} // namespace

std::optional<QString> runningVersion(const RunningApplication& application) {
    if (!application.bundleURL)
        return std::nullopt;
    const QString executable = QDir(*application.bundleURL).filePath(executablePath);
    if (!runsFile(application, executable))
        return std::nullopt;
    auto running = version(*application.bundleURL);
    // The bundle may have been replaced between the two looks.
    if (!runsFile(application, executable))
        return std::nullopt;
    return running;
}

QCoro::Task<bool> quit(InstallationLayout layout) {
    const QList<RunningApplication> kept = instances(layout);
    if (kept.isEmpty())
        co_return true;
    for (const RunningApplication& application : kept)
        terminate(application);
    co_return co_await waitUntilTerminated(kept, std::chrono::seconds(5));
}

QCoro::Task<Ended> end(InstallationLayout layout, std::chrono::milliseconds politeWait,
                       std::chrono::milliseconds firmWait,
                       std::function<bool(const RunningApplication&)> firm) {
    const QList<RunningApplication> kept = instances(layout);
    if (kept.isEmpty())
        co_return Ended{true, false};
    for (const RunningApplication& application : kept)
        terminate(application);
    if (co_await waitUntilTerminated(kept, politeWait))
        co_return Ended{true, true};
    // Some may have ended since the polite wait ran out, so each is asked again before the firm
    // request.
    for (const RunningApplication& application : kept) {
        if (!isTerminated(application))
            firm(application);
    }
    const bool noneLeft = co_await waitUntilTerminated(kept, firmWait);
    co_return Ended{noneLeft, true};
}

} // namespace InstalledManager
