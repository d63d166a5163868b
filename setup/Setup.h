#pragma once

#include "AlertDialog.h"
#include "RunningApplications.h"
#include "SetupLanguage.h"
#include "SetupPresentation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class SetupWindow;
class TerminationSignals;

// The setup application's one owner of state: it builds the window, answers the window's and the
// application's questions and runs the installation and the opening of the manager. Main thread only.
class Setup : public QObject {
    Q_OBJECT

public:
    struct Options {
        QStringList arguments;          // with the program path first
        QStringList preferredLanguages; // most preferred first
        QString home;                   // base of the data-directory test
        QString bundle;                 // the setup's own application bundle
    };

    explicit Setup(Options options, QObject* parent = nullptr);
    ~Setup() override;

    // Builds the window, applies the language and brings the window to the front.
    void start();

    // Ways out to the desktop, replaceable in tests.
    std::unique_ptr<AlertPresenter> alerts;
    std::function<bool(const QString&)> openDocument;
    std::function<QCoro::Task<RunningApplication>(QString, QStringList)> applicationOpener;
    // Ends the running instances of the installed manager; yes when none is left.
    std::function<QCoro::Task<bool>()> endRunningManagers;
    QString bash; // empty: the build's shell

    SetupState state() const { return currentState; }
    SetupLanguage language() const { return currentLanguage; }
    bool repair() const { return repairMode; }
    bool eulaAvailable() const { return licenseReadable; }
    SetupWindow* window() const { return setupWindow.get(); }
    // The application may terminate and the window may close only while nothing is under way.
    bool mayTerminate() const { return !isBusy(currentState); }
    // A request to end the setup was refused while the current step runs; the status line says so.
    bool quitRefused() const { return refusedQuit; }

    bool existingInstallation() const;
    std::optional<QString> noticeURL() const;
    static std::optional<QString> productVersion(const QString& bundle);

    void applyLanguage();
    void updateControls();
    void changeLanguage();
    void showNotices();
    void installClicked();
    void beginInstall(DataChoice data);
    void closeSetup();
    // A request to end the setup, however it comes (Quit, SIGTERM, SIGINT, SIGHUP, the session's end): while
    // busy it is refused and the refusal shown, otherwise the window closes and the program ends.
    void requestQuit();
    void showError(const QString& message, const QString& details);

signals:
    // The program should end: the installed manager runs at the setup's version, or the setup was asked to
    // end while not busy and without a window to close.
    void terminateRequested();

private:
    QCoro::Task<void> runInstallation(QString script, DataChoice data, SetupLanguage language);
    QCoro::Task<void> openManager();
    void makeWindow();
    void noteRefusedQuit();
    void rebuildMenu(const LanguageTexts& texts);
    QString in(const TextPair& pair) const;

    QString home;
    QString bundle;
    bool repairMode = false;
    SetupLanguage currentLanguage = SetupLanguage::de;
    SetupState currentState = SetupState::ready;
    bool licenseReadable = false;
    bool refusedQuit = false;
    std::unique_ptr<SetupWindow> setupWindow;
    std::unique_ptr<TerminationSignals> terminationSignals;
};
