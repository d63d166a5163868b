#include "ServerManager.h"

#include "Colours.h"
#include "ConnectionMonitor.h"
#include "ControlStates.h"
#include "Failure.h"
#include "ManagerSettings.h"
#include "ManagerWindow.h"
#include "Presentation.h"
#include "ReportView.h"
#include "StartupSettings.h"
#include "StatusItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTextEdit>

namespace {

QCoro::Task<void> runRefreshTask(QPointer<ServerManager> manager, std::stop_token cancelled,
                                 std::shared_ptr<ManagerClock> clock) {
    while (!cancelled.stop_requested()) {
        if (!manager)
            co_return;
        co_await manager->refresh();
        if (cancelled.stop_requested())
            co_return;
        // A stop during the pause wakes it, so the task ends instead of staying suspended.
        co_await clock->sleep(std::chrono::seconds(2), cancelled);
    }
}

std::optional<QString> storedLanguage() {
    const QVariant value = ManagerSettings().value(ServerManager::languageKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString descriptionOf(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->description();
    return QString::fromLocal8Bit(error.what());
}

void applyStyled(QLabel* label, const StyledText& styled) {
    label->setText(styled.text);
    if (styled.colour)
        applyColour(label, *styled.colour);
}

// The Edit menu's commands go to whatever has the keyboard focus.
void editFocused(const char* method) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus)) {
        QMetaObject::invokeMethod(focus, method);
        return;
    }
    // The monitor's read-only report offers copy and select all only.
    if (qobject_cast<ReportView*>(focus)) {
        if (focus->metaObject()->indexOfSlot(QByteArray(method).append("()").constData()) >= 0)
            QMetaObject::invokeMethod(focus, method);
        return;
    }
    if (qstrcmp(method, "copy") != 0)
        return;
    if (auto* outside = qobject_cast<SelectableLabel*>(focus); outside && outside->hasSelectedText())
        QApplication::clipboard()->setText(outside->selectedOutsideText());
    else if (auto* label = qobject_cast<QLabel*>(focus); label && label->hasSelectedText())
        QApplication::clipboard()->setText(label->selectedText());
}

} // namespace

ServerManager::ServerManager(ManagerEnvironment environment)
    : environment(std::move(environment)), bridgeService(this->environment.launchctl) {
    version = bundleVersion(this->environment.bundleDirectory);
}

ServerManager::~ServerManager() {
    refreshStop.request_stop();
    for (const QPointer<ConnectionMonitor>& monitor : monitors)
        delete monitor.data();
    delete statusItem;
    delete window;
}

QString ServerManager::resourcePath(const QString& name) const {
    return QDir(environment.bundleDirectory).filePath(QStringLiteral("Contents/Resources/") + name);
}

QString chooseFolderWithDialog(QWidget* parent, const QString& message, const QString& confirm) {
    QFileDialog dialog(parent, message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, confirm);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

BridgeAPI& ServerManager::api() {
    if (!bridgeApi)
        bridgeApi.emplace(BridgeService::caCertificate(), environment.apiBaseUrl);
    return *bridgeApi;
}

void ServerManager::applicationDidFinishLaunching() {
    language = resolveLanguage(environment.arguments, storedLanguage());
    window = new ManagerWindow(bindings, version, resourcePath(QStringLiteral("tolva-audio-logo.png")));
    window->shouldClose = [this] { return !busy && !modal; };
    connect(window, &ManagerWindow::actionTriggered, this, &ServerManager::performAction);
    connect(window, &ManagerWindow::languagePicked, this, &ServerManager::languagePicked);
    connect(window, &ManagerWindow::hqPlayerChosen, this, &ServerManager::chooseHQPlayer);
    installMenu();
    statusItem = new StatusItem(bindings, resourcePath(QStringLiteral("tray-speaker.png")));
    connect(statusItem, &StatusItem::actionTriggered, this, &ServerManager::performAction);
    connect(statusItem, &StatusItem::quitRequested, this, &ServerManager::requestQuit);
    QAction* quit = appMenu->addAction(QString());
    // ⌘Q on a Mac, Ctrl+Q elsewhere, whatever the platform's own key scheme offers for quitting.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    bindings.add({"Server Manager beenden", "Quit Server Manager"}, quit,
                 [](QAction* item, const QString& text) { item->setText(text); });
    connect(quit, &QAction::triggered, this, &ServerManager::requestQuit);
    windowActions.append(quit);

    applyLanguage();
    render();
    showManagerWindow();
    if (environment.startRefreshTask && !refreshTaskStarted) {
        refreshTaskStarted = true;
        runRefreshTask(QPointer<ServerManager>(this), refreshStop.get_token(), environment.clock);
    }
}

void ServerManager::installMenu() {
    QMenuBar* bar = window->menuBar();
    appMenu = bar->addMenu(QStringLiteral("Tolva Audio Lumaro Bridge"));
    QMenu* edit = bar->addMenu(QStringLiteral("Bearbeiten"));
    bindings.add({"Bearbeiten", "Edit"}, edit,
                 [](QMenu* menu, const QString& text) { menu->setTitle(text); });
    struct EditItem {
        TextPair title;
        const char* method;
        QKeySequence::StandardKey key;
    };
    const EditItem items[] = {
        {{"Ausschneiden", "Cut"}, "cut", QKeySequence::Cut},
        {{"Kopieren", "Copy"}, "copy", QKeySequence::Copy},
        {{"Einsetzen", "Paste"}, "paste", QKeySequence::Paste},
        {{"Alles auswählen", "Select All"}, "selectAll", QKeySequence::SelectAll},
    };
    for (const EditItem& item : items) {
        QAction* action = edit->addAction(item.title.german);
        action->setShortcut(item.key);
        action->setShortcutContext(Qt::ApplicationShortcut);
        const char* method = item.method;
        connect(action, &QAction::triggered, this, [method] { editFocused(method); });
        bindings.add(item.title, action, [](QAction* a, const QString& text) { a->setText(text); });
        windowActions.append(action);
    }
    window->makeRoomForMenuBar();
}

void ServerManager::applyLanguage() {
    window->setWindowTitle(QStringLiteral("Tolva Audio Lumaro Bridge Manager ") + version);
    window->selectLanguageSegment(language);
    bindings.apply(language);
}

void ServerManager::showManagerWindow() {
    // A minimised window would stay in the task bar; only the minimised flag goes, a maximised one stays so.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void ServerManager::applicationShouldHandleReopen() {
    showManagerWindow();
}

bool ServerManager::applicationShouldTerminate() const {
    return !busy && !modal;
}

void ServerManager::requestQuit() {
    if (!applicationShouldTerminate())
        return;
    applicationWillTerminate();
    if (environment.quit)
        environment.quit();
}

void ServerManager::applicationWillTerminate() {
    // The Bridge Server keeps running: quitting the manager only ends its own refreshing.
    refreshStop.request_stop();
    emit quitting();
}

QCoro::Task<void> ServerManager::refresh() {
    if (refreshing || busy || modal)
        co_return;
    refreshing = true;
    const int start = change;
    const QPointer<ServerManager> self(this);
    const std::stop_token cancelled = refreshStop.get_token();
    const std::shared_ptr<ManagerClock> clock = environment.clock;
    // After every wait: a cancelled task, a vanished manager or an operation that started meanwhile drops the
    // result, since the operation may have changed what the result describes.
    const auto overtaken = [&] { return cancelled.stop_requested() || !self || self->change != start; };

    std::optional<InspectorSnapshot> snapshot;
    std::optional<QString> failure;
    try {
        snapshot = co_await api().snapshot();
    } catch (const std::exception& error) {
        failure = descriptionOf(error);
    }
    if (overtaken()) {
        if (self)
            refreshing = false;
        co_return;
    }

    if (snapshot) {
        lastSnapshot = std::move(snapshot);
        refreshError.reset();
        reachable = true;
        lastBridgeContact = clock->now();
        const RuntimeManager& manager = *lastSnapshot->manager;
        if (manager.localePreference && manager.localePreference->locale) {
            const QString& stored = *manager.localePreference->locale;
            if ((stored == QLatin1String("de") || stored == QLatin1String("en")) && stored != language) {
                language = stored;
                ManagerSettings().setValue(languageKey, language);
                applyLanguage();
                render();
            }
        }
        if (addressChecked.msecsTo(clock->now()) > 10000) {
            std::optional<QString> address;
            try {
                address = co_await api().advertisedAddress();
            } catch (const std::exception&) {
                address.reset();
            }
            if (overtaken()) {
                if (self)
                    refreshing = false;
                co_return;
            }
            addressChecked = clock->now();
            advertisedAddress = address;
        }
    } else {
        if (reachable)
            lastServiceProbe = distantPast;
        reachable = false;
        refreshError = failure;
    }

    // Milliseconds: whole seconds would let a pass 4.9 s after the last probe count as only 4 s.
    const qint64 probeLimitMs = reachable ? 15000 : 4000;
    if (lastServiceProbe.msecsTo(clock->now()) > probeLimitMs) {
        const BridgeService::State probed = co_await bridgeService.state();
        if (overtaken()) {
            if (self)
                refreshing = false;
            co_return;
        }
        serviceState = probed;
        lastServiceProbe = clock->now();
    }

    render();
    refreshing = false;
}

void ServerManager::render() {
    if (!window)
        return;
    const Presentation shown = present(PresentationInput{
        reachable,
        serviceState,
        refreshError,
        lastBridgeContact,
        lastSnapshot,
        advertisedAddress,
        BridgeService::pinnedIPv4(),
        BridgeService::autostart(),
        language,
    });

    window->bridgeEndpoint->setOutsideText(shown.bridgeEndpoint);
    window->addressText->setOutsideText(shown.addressText);
    applyStyled(window->bridgeStatus, shown.bridgeStatus);
    trayText = shown.trayText;
    if (statusItem)
        statusItem->setSummary(trayText, shown.trayTintGreen);
    window->bridgeContact->setOutsideText(shown.bridgeContact);
    if (QAbstractButton* box = window->controls.value(Action::autostart))
        box->setChecked(shown.autostartOn);
    if (statusItem)
        statusItem->trayActions.value(Action::autostart)->setChecked(shown.autostartOn);

    if (shown.hqpName)
        window->hqpName->setText(*shown.hqpName);
    if (shown.hqpEndpoint)
        window->hqpEndpoint->setOutsideText(*shown.hqpEndpoint);
    window->hqpContact->setOutsideText(shown.hqpContact);
    applyStyled(window->hqpStatus, shown.hqpStatus);
    applyStyled(window->roonStatus, shown.roonStatus);
    if (shown.settings) {
        const SettingStates& settings = *shown.settings;
        const std::pair<Action, bool> states[] = {
            {Action::diagnostic, settings.diagnostic},
            {Action::ranking, settings.ranking},
            {Action::roonLogging, settings.roonLogging},
            {Action::roon, settings.roon},
            {Action::inspector, settings.inspector},
            {Action::inspectorLogging, settings.inspectorLogging},
        };
        for (const auto& [action, on] : states) {
            if (QAbstractButton* box = window->controls.value(action))
                box->setChecked(on);
        }
    }
    if (shown.inspectorSummary)
        applyStyled(window->inspectorSummary, *shown.inspectorSummary);
    applyChoices(shown.choiceList);
    if (shown.discovery) {
        window->discovery->setVisible(shown.discovery->visible);
        if (shown.discovery->text)
            window->discovery->setText(*shown.discovery->text);
        if (shown.discovery->colour)
            applyColour(window->discovery, *shown.discovery->colour);
    }
    updateControls();
}

void ServerManager::applyChoices(const QList<HqPlayerChoice>& list) {
    QComboBox* popup = window->hqpList;
    const ChoiceListPlan plan = planChoiceList(
        choices, popup->count(), popup->count() > 0 ? popup->itemText(0) : QString(), list, language);
    // The program's own changes to the list never reach the user's selection handler: that one listens to
    // `activated`, which only user choices emit.
    if (plan.rebuild) {
        choices = list;
        popup->clear();
        popup->addItem(plan.prompt);
        for (const QString& title : plan.itemTitles)
            popup->addItem(title);
        if (auto* model = qobject_cast<QStandardItemModel*>(popup->model()))
            model->item(0)->setEnabled(false);
    }
    if (popup->currentIndex() != plan.wantedIndex)
        popup->setCurrentIndex(plan.wantedIndex);
}

void ServerManager::updateControls() {
    if (!window)
        return;
    const ControlStates states = controlStates(ControlInput{
        busy,
        modal,
        reachable,
        serviceState,
        &lastSnapshot,
        choices.isEmpty(),
        BridgeService::installed(),
        BridgeService::hasCertificate(),
    });
    for (auto it = states.enabled.cbegin(); it != states.enabled.cend(); ++it) {
        if (QAbstractButton* control = window->controls.value(it.key()))
            control->setEnabled(it.value());
        if (statusItem) {
            if (QAction* item = statusItem->trayActions.value(it.key()))
                item->setEnabled(it.value());
        }
    }
    window->hqpList->setEnabled(states.hqpList);
    window->languageDe->setEnabled(states.languageButtons);
    window->languageEn->setEnabled(states.languageButtons);
}
