/*
 * Leads the setup through its states without knowing of windows: ready, installing,
 * launchingManager, installed. A click checks the licence and consent, asks about existing data
 * where needed, takes the installation lock, ends running managers, runs the script and opens the
 * new manager; a failed script leads back to ready. Each change goes through render(), which
 * rebuilds the view and emits changed(). The long steps are coroutines during which the flow may
 * be destroyed, so they hold a QPointer to it and check that before touching members again. The
 * lock is held from beginInstall() until the manager has settled or a step has failed.
 */
#include "SetupFlow.h"

#include "Bundle.h"
#include "BundleInfo.h"
#include "DeploymentFailure.h"
#include "Failure.h"
#include "Installation.h"
#include "InstanceHolder.h"
#include "Language.h"
#include "OpenApplication.h"
#include "SetupAlerts.h"
#include "Text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace {

bool openWithDefaultApplication(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The text of a UTF-8 file, or absent when it is missing, unreadable or not valid UTF-8.
std::optional<QString> readUtf8File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is turned into a QString. With `auto` here the decoding
    // would come later, and hasError() would have nothing to report yet.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString languageSuffix(SetupLanguage language) {
    return text(language).toUpper();
}

} // namespace

// `given` is emptied by the move, so the later initialisers read `environment`, which must be
// declared before the members they set. Functions the caller left unset get their real versions
// below; `alerts` gets none here and must be given, as showError() uses it unchecked.
SetupFlow::SetupFlow(SetupEnvironment given, QObject* parent)
    : QObject(parent), environment(std::move(given)), repairMode(repairRequested(environment.arguments)),
      currentLanguage(startLanguage(environment.arguments, environment.preferredLanguages)) {
    if (!environment.openDocument)
        environment.openDocument = openWithDefaultApplication;
    const QString home = environment.layout.home();
    if (!environment.openApplication)
        environment.openApplication = [home](QString bundlePath, QStringList arguments) {
            return ::openApplication(std::move(bundlePath), std::move(arguments), home);
        };
    if (!environment.endRunningManagers)
        environment.endRunningManagers = [layout = environment.layout] {
            return InstalledManager::end(layout);
        };
    currentView.logo =
        bundleResource(environment.bundle, QStringLiteral("tolva-audio-logo"), QStringLiteral("png"));
    // Fills the view for the first time. Nobody can be connected to changed() yet, so the owner
    // has to render view() once itself.
    applyLanguage();
}

SetupFlow::~SetupFlow() = default;

QString SetupFlow::in(const TextPair& pair) const {
    return pair.in(text(currentLanguage));
}

std::optional<QString> SetupFlow::productVersion(const QString& bundle) {
    const auto info = BundleInfo::read(bundle);
    return info ? info->productVersion() : std::nullopt;
}

bool SetupFlow::existingInstallation() const {
    const QFileInfo manager(InstalledManager::url(environment.layout));
    // exists() follows links, so a link whose target is gone reads as absent; isSymLink() makes it
    // count as an installation too.
    if (manager.exists() || manager.isSymLink())
        return true;
    const QDir data(environment.layout.dataDirectory());
    // A data directory that is missing or empty is no installation; a single hidden file in it is
    // one.
    return !data.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

std::optional<QString> SetupFlow::noticeURL() const {
    return bundleResource(environment.bundle,
                          QStringLiteral("THIRD-PARTY-NOTICES-") + languageSuffix(currentLanguage),
                          QStringLiteral("txt"));
}

void SetupFlow::applyLanguage() {
    currentView.texts =
        languageTexts(currentLanguage, InstalledManager::version(InstalledManager::url(environment.layout)),
                      productVersion(environment.bundle));
    const auto licensePath = bundleResource(
        environment.bundle, QStringLiteral("EULA-") + languageSuffix(currentLanguage), QStringLiteral("txt"));
    const auto license = licensePath ? readUtf8File(*licensePath) : std::nullopt;
    // A file with nothing but white space counts as unreadable, so setAccepted() refuses consent
    // to it.
    licenseReadable = license && !trimmed(*license).isEmpty();
    currentView.licenseText = license ? *license : currentView.texts.missingLicense;
    render();
}

void SetupFlow::render() {
    // The note about a refused quit belongs to the running work and goes with the first render
    // after it.
    if (!isBusy(currentState))
        refusedQuit = false;
    ControlsInput input;
    input.state = currentState;
    input.language = currentLanguage;
    input.repair = repairMode;
    // The disk is looked at only in the ready state; in the others the value is no.
    input.existingInstallation = currentState == SetupState::ready && existingInstallation();
    input.eulaAvailable = licenseReadable;
    input.accepted = acceptance;
    input.noticesAvailable = noticeURL().has_value();
    input.setupVersion = productVersion(environment.bundle);
    // The title shown so far goes in with the rest, because the next line overwrites the controls
    // that hold it.
    input.currentInstallTitle = currentView.controls.installTitle;
    input.quitRefused = refusedQuit;
    currentView.controls = controlsView(input);
    currentView.accepted = acceptance;
    emit changed();
}

void SetupFlow::chooseLanguage(SetupLanguage language) {
    if (isBusy(currentState) || language == currentLanguage) {
        // The view may show a choice that did not happen; it gets the language back.
        emit changed();
        return;
    }
    currentLanguage = language;
    // Consent given to the text in one language does not carry over to the other.
    acceptance = false;
    applyLanguage();
}

void SetupFlow::setAccepted(bool accepted) {
    // Consent needs a readable licence and an idle flow. A toggle while busy therefore clears it,
    // and render() shows the view what really holds.
    acceptance = accepted && licenseReadable && !isBusy(currentState);
    render();
}

void SetupFlow::showNotices() {
    const auto notices = noticeURL();
    if (!notices || !environment.openDocument(*notices))
        showError(in(SetupTexts::noticesNotOpened), QString());
}

void SetupFlow::installClicked() {
    switch (currentState) {
    // The files are already in place, so a click after the installation only opens the manager
    // again. The state changes before the task starts, so a second click meanwhile does nothing.
    case SetupState::installed:
        currentState = SetupState::launchingManager;
        render();
        tasks.launch(openManager());
        return;
    case SetupState::ready:
        break;
    case SetupState::installing:
    case SetupState::launchingManager:
        return;
    }
    if (!licenseReadable || !acceptance)
        return;
    // The question about data is for a normal run over an existing installation. Repair keeps the
    // data unasked, and with nothing there yet the choice makes no difference worth asking about.
    if (!existingInstallation() || repairMode) {
        beginInstall(DataChoice::keep);
        return;
    }
    tasks.launch(askAndInstall());
}

QCoro::Task<void> SetupFlow::askAndInstall() {
    QPointer<SetupFlow> self(this);
    // A copy of its own keeps the presenter alive while its question is open, even if the flow
    // goes.
    const std::shared_ptr<AlertPresenter> alerts = environment.alerts;
    const int answer = co_await ask(*alerts, nullptr, dataQuestion(currentLanguage));
    if (!self)
        co_return;
    if (answer == 0) {
        beginInstall(DataChoice::keep);
        co_return;
    }
    // Answer 2, cancel, ends here like an unknown one; nothing has been changed so far.
    if (answer != 1)
        co_return;
    const int confirmed = co_await ask(*alerts, nullptr, resetConfirmation(currentLanguage));
    if (self && confirmed == 1)
        beginInstall(DataChoice::reset);
}

void SetupFlow::beginInstall(DataChoice data) {
    // Checked again although installClicked() did so: while a question was open, the language may
    // have changed, which withdraws consent, or another installation may have begun.
    if (currentState != SetupState::ready || !licenseReadable || !acceptance)
        return;
    const auto script = bundleResource(environment.bundle, QStringLiteral("install"), QStringLiteral("sh"));
    if (!script) {
        showError(in(SetupTexts::installCouldNotBegin), in(SetupTexts::installFileMissing));
        return;
    }
    // A second setup installing into the same home at the same time would report its own success over the
    // other's files and managers.
    QDir().mkpath(environment.layout.setupDirectory());
    auto lock = std::make_unique<QLockFile>(
        QDir(environment.layout.setupDirectory()).filePath(QStringLiteral(".installation.lock")));
    // An installation may take long; only a lock whose setup has ended is stale.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait. LockFailedError means another setup holds the lock; other errors
    // mean the file could not be made, so that message names its path.
    if (!lock->tryLock(0)) {
        showError(in(SetupTexts::installCouldNotBegin),
                  lock->error() == QLockFile::LockFailedError
                      ? in(SetupTexts::anotherInstallation)
                      : in(SetupTexts::lockNotMade) + QStringLiteral(" ") + lock->fileName());
        return;
    }
    // Kept as a member because it must outlast this call: the installation and the opening of the
    // manager both run under it.
    installationLock = std::move(lock);
    currentState = SetupState::installing;
    render();
    tasks.launch(runInstallation(*script, data, currentLanguage));
}

void SetupFlow::releaseLock() {
    // Destroying the QLockFile unlocks it. With no lock held, as when the manager is opened again
    // from the installed state, this does nothing.
    installationLock.reset();
}

QCoro::Task<void> SetupFlow::runInstallation(QString script, DataChoice data, SetupLanguage language) {
    // What the steps need is copied out of the flow now, since `this` may be gone after the first
    // co_await. The parameters are taken by value for the same reason.
    QPointer<SetupFlow> self(this);
    const QString shell = environment.bash;
    const QString home = environment.layout.home();
    const auto endManagers = environment.endRunningManagers;
    std::optional<QString> failure;
    bool managersWereRunning = false;
    try {
        // A manager left running would go on running the old program from a bundle that is no longer there.
        const InstalledManager::Ended ended = co_await endManagers();
        managersWereRunning = ended.wereRunning;
        if (!ended.noneLeft)
            throw DeploymentFailure(SetupTexts::managerStillRunning.in(text(language)));
        co_await install(script, data, language, shell, installTimeLimit, home);
    } catch (const std::exception& error) {
        // Only noted here: the flow must first be known to be alive, and the lock is released
        // before the failure is shown.
        failure = describe(error);
    }
    if (!self)
        co_return;
    if (!failure) {
        // The lock stays held: openManager() releases it once it knows how the start went.
        currentState = SetupState::launchingManager;
        render();
        tasks.launch(openManager());
        co_return;
    }
    releaseLock();
    // Back to ready, so the user can try again, but with consent to be given anew.
    currentState = SetupState::ready;
    acceptance = false;
    render();
    showError(in(SetupTexts::installFailed), *failure);
    // The failed script left the previous installation in place; the manager that ran on it comes back.
    if (managersWereRunning)
        tasks.launch(reopenPreviousManager());
}

QCoro::Task<void> SetupFlow::reopenPreviousManager() {
    // All that is needed after the co_await is local, so this coroutine needs no check of the
    // flow.
    const auto opener = environment.openApplication;
    const QString installedURL = InstalledManager::url(environment.layout);
    const QStringList arguments{languageOption, text(currentLanguage)};
    try {
        co_await opener(installedURL, arguments);
    } catch (const Failure&) {
        // The installation's failure is what the alert reports; a manager that cannot come back is opened
        // by the user as usual.
    }
}

QCoro::Task<void> SetupFlow::openManager() {
    QPointer<SetupFlow> self(this);
    const InstallationLayout layout = environment.layout;
    const QString installedURL = InstalledManager::url(layout);
    const QString setupVersion = productVersion(environment.bundle).value_or(QString());
    const QStringList arguments{languageOption, text(currentLanguage)};
    const auto opener = environment.openApplication;
    const auto settleLimit = environment.settleLimit;
    QString details;
    try {
        const auto installedVersion = InstalledManager::version(installedURL);
        // Checked before opening: a script that reported success but left another version, or no
        // readable one, must not pass for an update.
        if (!installedVersion || *installedVersion != setupVersion)
            throw DeploymentFailure(in(SetupTexts::versionMismatch));
        // Whatever ran before the opening is an old instance, even where its program now looks new.
        const QList<RunningApplication> before = InstalledManager::instances(layout);
        const RunningApplication answered = co_await opener(installedURL, arguments);
        if (!self)
            co_return;
        // Process numbers are used again, so the start time has to agree as well: process 812 seen
        // before, answered as 812 with a later start time, is a new process.
        const bool old =
            std::any_of(before.begin(), before.end(), [&answered](const RunningApplication& known) {
                return known.processIdentifier == answered.processIdentifier &&
                       known.startTime == answered.startTime;
            });
        // The running process's own program decides, not the Info.plist now on disk: an instance started
        // before the update runs the old one.
        if (old || !InstalledManager::matches(answered, layout) ||
            InstalledManager::runningVersion(answered) != setupVersion)
            throw DeploymentFailure(in(SetupTexts::differentInstance));
        // A new process that finds an instance still running hands its start over to it and ends: only
        // one that becomes the home's instance itself is the installed manager running.
        const Settled settled = co_await settle(answered, layout.home(), settleLimit);
        if (!self)
            co_return;
        switch (settled) {
        case Settled::stayed:
            // Released before the program is asked to end, so the next setup finds the lock free.
            releaseLock();
            currentState = SetupState::installed;
            emit terminateRequested();
            co_return;
        case Settled::handedOver:
            // Thrown to this function's own catch below, so that each bad outcome takes the same
            // way out.
            throw DeploymentFailure(in(SetupTexts::differentInstance));
        case Settled::ended:
            throw DeploymentFailure(in(SetupTexts::managerEndedAtStart));
        case Settled::timedOut:
            throw DeploymentFailure(in(SetupTexts::managerDidNotSettle));
        }
    } catch (const std::exception& error) {
        details = describe(error);
    }
    if (!self)
        co_return;
    releaseLock();
    // Installed, although the opening failed: the files are in place, and the next click tries
    // only the opening again.
    currentState = SetupState::installed;
    render();
    showError(in(SetupTexts::managerNotOpened), details);
}

void SetupFlow::closeSetup() {
    // The cancel button's way: a refusal is silent here, while mayClose() and requestQuit() have
    // it shown.
    if (mayTerminate())
        emit closeRequested();
}

bool SetupFlow::mayClose() {
    // Called from the window's closing, so it only answers and emits nothing to close;
    // closeRequested from here would ask for the closing already under way.
    if (mayTerminate())
        return true;
    noteRefusedQuit();
    return false;
}

void SetupFlow::requestQuit() {
    if (!mayTerminate()) {
        noteRefusedQuit();
        return;
    }
    emit closeRequested();
}

void SetupFlow::noteRefusedQuit() {
    refusedQuit = true;
    // render() drops the note again at once when the state is not busy.
    render();
}

void SetupFlow::showError(const QString& message, const QString& details) {
    // The answer is ignored, as there is one button, and the call does not wait for it.
    environment.alerts->present(nullptr, errorAlert(message, details), [](int) {});
}
