#include "Setup.h"

#include "Bundle.h"
#include "BundleInfo.h"
#include "DeploymentFailure.h"
#include "Installation.h"
#include "InstallationLayout.h"
#include "InstalledManager.h"
#include "OpenApplication.h"
#include "SetupAlerts.h"
#include "SetupWindow.h"
#include "Spinner.h"
#include "TerminationSignals.h"
#include "Text.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStringDecoder>
#include <QUrl>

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
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString languageSuffix(SetupLanguage language) {
    return text(language).toUpper();
}

} // namespace

Setup::Setup(Options options, QObject* parent)
    : QObject(parent), alerts(std::make_unique<SheetPresenter>()), openDocument(openWithDefaultApplication),
      applicationOpener(::openApplication), endRunningManagers([] { return InstalledManager::end(); }),
      home(options.home.isEmpty() ? QDir::homePath() : options.home), bundle(options.bundle),
      repairMode(repairRequested(options.arguments)),
      currentLanguage(startLanguage(options.arguments, options.preferredLanguages)) {}

Setup::~Setup() = default;

QString Setup::in(const TextPair& pair) const {
    return pair.in(text(currentLanguage));
}

std::optional<QString> Setup::productVersion(const QString& bundle) {
    const auto info = BundleInfo::read(bundle);
    return info ? info->productVersion() : std::nullopt;
}

bool Setup::existingInstallation() const {
    const QFileInfo manager(InstalledManager::url());
    if (manager.exists() || manager.isSymLink())
        return true;
    const QDir data(InstallationLayout(home).dataDirectory());
    return !data.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

std::optional<QString> Setup::noticeURL() const {
    return bundleResource(bundle, QStringLiteral("THIRD-PARTY-NOTICES-") + languageSuffix(currentLanguage),
                          QStringLiteral("txt"));
}

void Setup::start() {
    // Ended from outside halfway through the script, the setup would leave a half-finished installation.
    terminationSignals = std::make_unique<TerminationSignals>();
    connect(terminationSignals.get(), &TerminationSignals::requested, this, &Setup::requestQuit);
#if QT_CONFIG(sessionmanager)
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
            if (mayTerminate())
                return;
            noteRefusedQuit();
            if (session.allowsInteraction()) {
                session.cancel();
                session.release();
            }
        });
    }
#endif
    makeWindow();
    applyLanguage();
    if (const QScreen* screen = setupWindow->screen()) {
        QRect frame = setupWindow->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        setupWindow->move(frame.topLeft());
    }
    setupWindow->show();
    setupWindow->raise();
    setupWindow->activateWindow();
}

void Setup::makeWindow() {
    setupWindow = std::make_unique<SetupWindow>();
    SetupWindow* window = setupWindow.get();
    window->mayClose = [this] {
        if (mayTerminate())
            return true;
        noteRefusedQuit();
        return false;
    };
    if (const auto logo = bundleResource(bundle, QStringLiteral("tolva-audio-logo"), QStringLiteral("png"))) {
        const QPixmap image(*logo);
        if (!image.isNull())
            window->logo->setPixmap(image.scaled(54, 54, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    connect(window->languageControl, &QButtonGroup::idClicked, this, [this] { changeLanguage(); });
    connect(window->acceptance, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(window->noticesButton, &QPushButton::clicked, this, &Setup::showNotices);
    connect(window->installButton, &QPushButton::clicked, this, &Setup::installClicked);
    connect(window->cancelButton, &QPushButton::clicked, this, &Setup::closeSetup);
}

void Setup::rebuildMenu(const LanguageTexts& texts) {
    QMenuBar* bar = setupWindow->menuBar;
    bar->clear();
    QMenu* application = bar->addMenu(QStringLiteral("Tolva Audio Lumaro Bridge Setup"));
    QAction* quit = application->addAction(texts.quitTitle);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &Setup::requestQuit);

    QMenu* edit = bar->addMenu(texts.editTitle);
    QAction* copy = edit->addAction(texts.copyTitle);
    copy->setShortcut(QKeySequence::Copy);
    QAction* selectAll = edit->addAction(texts.selectAllTitle);
    selectAll->setShortcut(QKeySequence::SelectAll);
    // The standard actions go to whatever has the keyboard focus, as the responder chain would.
    connect(copy, &QAction::triggered, this, [] {
        if (QWidget* focus = QApplication::focusWidget())
            QMetaObject::invokeMethod(focus, "copy");
    });
    connect(selectAll, &QAction::triggered, this, [] {
        if (QWidget* focus = QApplication::focusWidget())
            QMetaObject::invokeMethod(focus, "selectAll");
    });
}

void Setup::applyLanguage() {
    if (!setupWindow)
        return;
    SetupWindow* window = setupWindow.get();
    const LanguageTexts texts = languageTexts(
        currentLanguage, InstalledManager::version(InstalledManager::url()), productVersion(bundle));
    window->setWindowTitle(texts.windowTitle);
    window->versionLabel->setText(texts.versionLabel);
    if (QAbstractButton* segment = window->languageControl->button(texts.languageSegment))
        segment->setChecked(true);
    window->languageBox->setAccessibleName(texts.languageAccessibility);
    window->licenseTitle->setText(texts.licenseTitle);
    window->acceptance->setText(texts.acceptanceTitle);
    window->noticesButton->setText(texts.noticesTitle);

    const auto licensePath = bundleResource(bundle, QStringLiteral("EULA-") + languageSuffix(currentLanguage),
                                            QStringLiteral("txt"));
    const auto license = licensePath ? readUtf8File(*licensePath) : std::nullopt;
    licenseReadable = license && !trimmed(*license).isEmpty();
    window->setLicenseText(license ? *license : texts.missingLicense);
    window->eula->setAccessibleName(texts.licenseTitle);

    rebuildMenu(texts);
    updateControls();
}

void Setup::updateControls() {
    if (!setupWindow)
        return;
    SetupWindow* window = setupWindow.get();
    if (!isBusy(currentState))
        refusedQuit = false;
    ControlsInput input;
    input.state = currentState;
    input.language = currentLanguage;
    input.repair = repairMode;
    input.existingInstallation = currentState == SetupState::ready && existingInstallation();
    input.eulaAvailable = licenseReadable;
    input.accepted = window->acceptance->isChecked();
    input.noticesAvailable = noticeURL().has_value();
    input.setupVersion = productVersion(bundle);
    input.currentInstallTitle = window->installButton->text();
    input.quitRefused = refusedQuit;
    const ControlsView view = controlsView(input);

    window->languageBox->setEnabled(view.languageEnabled);
    window->acceptance->setEnabled(view.acceptanceEnabled);
    window->noticesButton->setEnabled(view.noticesEnabled);
    window->cancelButton->setEnabled(view.cancelEnabled);
    window->installButton->setEnabled(view.installEnabled);
    window->installButton->setText(view.installTitle);
    window->cancelButton->setText(view.cancelTitle);
    window->status->setText(view.status);
    window->progress->setSpinning(view.spinning);
}

void Setup::changeLanguage() {
    if (isBusy(currentState) || !setupWindow)
        return;
    const SetupLanguage selected =
        setupWindow->languageControl->checkedId() == 0 ? SetupLanguage::de : SetupLanguage::en;
    if (selected == currentLanguage)
        return;
    currentLanguage = selected;
    // Consent given to the text in one language does not carry over to the other.
    setupWindow->acceptance->setChecked(false);
    applyLanguage();
}

void Setup::showNotices() {
    const auto notices = noticeURL();
    if (!notices || !openDocument(*notices))
        showError(in(SetupTexts::noticesNotOpened), QString());
}

void Setup::installClicked() {
    if (!setupWindow)
        return;
    switch (currentState) {
    case SetupState::installed:
        currentState = SetupState::launchingManager;
        updateControls();
        tasks.launch(openManager());
        return;
    case SetupState::ready:
        break;
    case SetupState::installing:
    case SetupState::launchingManager:
        return;
    }
    if (!licenseReadable || !setupWindow->acceptance->isChecked())
        return;
    if (!existingInstallation() || repairMode) {
        beginInstall(DataChoice::keep);
        return;
    }
    QPointer<Setup> self(this);
    alerts->present(setupWindow.get(), dataQuestion(currentLanguage), [self](int answer) {
        if (!self)
            return;
        if (answer == 0) {
            self->beginInstall(DataChoice::keep);
        } else if (answer == 1) {
            self->alerts->present(self->window(), resetConfirmation(self->language()), [self](int confirmed) {
                if (self && confirmed == 1)
                    self->beginInstall(DataChoice::reset);
            });
        }
    });
}

void Setup::beginInstall(DataChoice data) {
    if (currentState != SetupState::ready || !licenseReadable || !setupWindow ||
        !setupWindow->acceptance->isChecked())
        return;
    const auto script = bundleResource(bundle, QStringLiteral("install"), QStringLiteral("sh"));
    if (!script) {
        showError(in(SetupTexts::installCouldNotBegin), in(SetupTexts::installFileMissing));
        return;
    }
    currentState = SetupState::installing;
    updateControls();
    tasks.launch(runInstallation(*script, data, currentLanguage));
}

QCoro::Task<void> Setup::runInstallation(QString script, DataChoice data, SetupLanguage language) {
    QPointer<Setup> self(this);
    const QString shell = bash;
    const auto endManagers = endRunningManagers;
    std::optional<QString> failure;
    try {
        // A manager left running would go on running the old program from a bundle that is no longer there.
        const bool ended = co_await endManagers();
        if (!ended)
            throw DeploymentFailure(SetupTexts::managerStillRunning.in(text(language)));
        co_await install(script, data, language, shell);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    if (!failure) {
        currentState = SetupState::launchingManager;
        updateControls();
        tasks.launch(openManager());
        co_return;
    }
    currentState = SetupState::ready;
    if (setupWindow)
        setupWindow->acceptance->setChecked(false);
    updateControls();
    showError(in(SetupTexts::installFailed), *failure);
}

QCoro::Task<void> Setup::openManager() {
    QPointer<Setup> self(this);
    const QString installedURL = InstalledManager::url();
    const QString setupVersion = productVersion(bundle).value_or(QString());
    const QStringList arguments{languageOption, text(currentLanguage)};
    const auto opener = applicationOpener;
    QString details;
    try {
        const auto installedVersion = InstalledManager::version(installedURL);
        if (!installedVersion || *installedVersion != setupVersion)
            throw DeploymentFailure(in(SetupTexts::versionMismatch));
        const RunningApplication answered = co_await opener(installedURL, arguments);
        if (!self)
            co_return;
        // The running process's own program decides, not the Info.plist now on disk: an instance started
        // before the update runs the old one.
        if (InstalledManager::matches(answered) &&
            InstalledManager::runningVersion(answered) == setupVersion) {
            currentState = SetupState::installed;
            emit terminateRequested();
            co_return;
        }
        throw DeploymentFailure(in(SetupTexts::differentInstance));
    } catch (const std::exception& error) {
        details = describe(error);
    }
    if (!self)
        co_return;
    currentState = SetupState::installed;
    updateControls();
    showError(in(SetupTexts::managerNotOpened), details);
}

void Setup::closeSetup() {
    if (!mayTerminate() || !setupWindow)
        return;
    setupWindow->close();
}

void Setup::requestQuit() {
    if (!mayTerminate()) {
        noteRefusedQuit();
        return;
    }
    if (setupWindow && setupWindow->isVisible())
        setupWindow->close();
    else
        emit terminateRequested();
}

void Setup::noteRefusedQuit() {
    refusedQuit = true;
    updateControls();
}

void Setup::showError(const QString& message, const QString& details) {
    alerts->present(setupWindow.get(), errorAlert(message, details), [](int) {});
}
