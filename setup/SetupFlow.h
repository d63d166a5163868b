#pragma once

#include "AlertPresenter.h"
#include "InstallationLayout.h"
#include "InstalledManager.h"
#include "RunningApplications.h"
#include "SetupLanguage.h"
#include "SetupPresentation.h"
#include "TaskScope.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

// Everything the setup takes from outside: its command line, the home it installs into and its ways out to
// the desktop. A way left empty is the program's own.
struct SetupEnvironment {
    QStringList arguments;          // with the program path first
    QStringList preferredLanguages; // most preferred first
    InstallationLayout layout = InstallationLayout::currentUser();
    QString bundle; // the setup's own application bundle
    // Empty: sheets on the setup window.
    std::shared_ptr<AlertPresenter> alerts;
    std::function<bool(const QString&)> openDocument;
    std::function<QCoro::Task<RunningApplication>(QString, QStringList)> openApplication;
    // Ends the running instances of the installed manager before its bundle is replaced.
    std::function<QCoro::Task<InstalledManager::Ended>()> endRunningManagers;
    QString bash; // empty: the build's shell
    // How long a manager just opened may take to become the one instance of its home, or to hand over.
    std::chrono::milliseconds settleLimit = std::chrono::seconds(30);
};

// Everything the window shows, as one value.
struct SetupView {
    LanguageTexts texts;
    QString licenseText;
    bool accepted = false;
    ControlsView controls;
    std::optional<QString> logo; // the image file
};

// The setup without its window: the flow from the licence to the running manager, its texts, the script's
// run and the manager instances. Main thread only. A view renders view() on every changed() and reports the
// user's actions through the calls below; alerts go through the environment's presenter.
class SetupFlow : public QObject {
    Q_OBJECT

public:
    explicit SetupFlow(SetupEnvironment environment, QObject* parent = nullptr);
    ~SetupFlow() override;

    const SetupView& view() const { return currentView; }
    SetupState state() const { return currentState; }
    SetupLanguage language() const { return currentLanguage; }
    bool repair() const { return repairMode; }
    bool eulaAvailable() const { return licenseReadable; }
    bool accepted() const { return acceptance; }
    // The application may terminate and the window may close only while nothing is under way.
    bool mayTerminate() const { return !isBusy(currentState); }
    // A request to end the setup was refused while the current step runs; the status line says so.
    bool quitRefused() const { return refusedQuit; }
    bool existingInstallation() const;
    std::optional<QString> noticeURL() const;
    static std::optional<QString> productVersion(const QString& bundle);

    void chooseLanguage(SetupLanguage language);
    void setAccepted(bool accepted);
    void showNotices();
    void installClicked();
    // The close button of the window and the cancel button: honoured only while not busy.
    void closeSetup();
    // A request to end the setup, however it comes (Quit, SIGTERM, SIGINT, SIGHUP, the session's end): while
    // busy it is refused and the refusal shown, otherwise the setup ends.
    void requestQuit();
    // Asked by the window before it closes; a no, while busy, is shown as a refused request.
    bool mayClose();

signals:
    void changed();
    // The window should close (the program ends when it has).
    void closeRequested();
    // The program should end: the installed manager runs at the setup's version, or the setup was asked to
    // end while not busy.
    void terminateRequested();

private:
    void applyLanguage();
    void render();
    void beginInstall(DataChoice data);
    void showError(const QString& message, const QString& details);
    void noteRefusedQuit();
    void releaseLock();
    QCoro::Task<void> askAndInstall();
    QCoro::Task<void> runInstallation(QString script, DataChoice data, SetupLanguage language);
    QCoro::Task<void> openManager();
    QCoro::Task<void> reopenPreviousManager();
    QString in(const TextPair& pair) const;

    SetupEnvironment environment;
    bool repairMode = false;
    SetupLanguage currentLanguage = SetupLanguage::de;
    SetupState currentState = SetupState::ready;
    bool licenseReadable = false;
    bool acceptance = false;
    bool refusedQuit = false;
    SetupView currentView;
    // One installation at a time per home, held from the script's start to the manager's opening.
    std::unique_ptr<QLockFile> installationLock;
    TaskScope tasks;
};
