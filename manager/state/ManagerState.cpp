#include "ManagerState.h"

#include "Failure.h"
#include "ManagerError.h"
#include "ManagerSettings.h"
#include "StartupSettings.h"

#include <QDir>
#include <QSettings>

namespace {

std::optional<QString> storedLanguage() {
    const QVariant value = ManagerSettings().value(ManagerState::languageKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->description();
    return QString::fromLocal8Bit(error.what());
}

// Copies what it needs, so it outlives any caller; a QPointer guards the state.
QCoro::Task<void> sendLanguage(QPointer<ManagerState> self, BridgeAPI api, QString code, QString previous) {
    try {
        co_await api.setLanguage(code);
    } catch (...) {
        if (self)
            self->setLanguageBack(code, previous);
        throw;
    }
    ManagerSettings().setValue(ManagerState::languageKey, code);
}

} // namespace

QUrl playerURL() {
    return QUrl(QStringLiteral("http://") + BuildSettings::PlayerLocalHostName + QStringLiteral(":43823/"));
}

ManagerState::ManagerState(ManagerEnvironment environment)
    : environment(std::move(environment)), bridgeService(this->environment.launchctl) {
    current.version = bundleVersion(this->environment.bundleDirectory);
}

ManagerState::~ManagerState() {
    tasks.cancelAll();
}

BridgeAPI ManagerState::api() {
    if (!bridgeApi)
        bridgeApi.emplace(BridgeService::caCertificate(), environment.apiBaseUrl);
    return *bridgeApi;
}

QString ManagerState::resourcePath(const QString& name) const {
    return QDir(environment.bundleDirectory).filePath(QStringLiteral("Contents/Resources/") + name);
}

void ManagerState::start() {
    current.language = resolveLanguage(environment.arguments, storedLanguage());
    render();
}

void ManagerState::startRefreshing() {
    if (refreshStarted)
        return;
    refreshStarted = true;
    tasks.launch(refreshLoop(QPointer<ManagerState>(this), tasks.token(), environment.clock));
}

QCoro::Task<void> ManagerState::refreshLoop(QPointer<ManagerState> self, std::stop_token cancelled,
                                            std::shared_ptr<ManagerClock> clock) {
    while (!cancelled.stop_requested() && self) {
        co_await self->refresh();
        if (cancelled.stop_requested())
            co_return;
        // A cancel during the pause wakes it, so the task ends instead of staying suspended.
        co_await clock->sleep(std::chrono::seconds(2), cancelled);
    }
}

ManagerState::Snapshot ManagerState::snapshot() const {
    Snapshot now = current;
    now.refreshing = refreshPass.isSet();
    return now;
}

QCoro::Task<void> ManagerState::refresh() {
    if (refreshPass.isSet() || !isFree())
        co_return;
    const BusyFlag::Hold pass = refreshPass.hold();
    const int start = current.change;
    const QPointer<ManagerState> self(this);
    const std::stop_token cancelled = tasks.token();
    const std::shared_ptr<ManagerClock> clock = environment.clock;
    const BridgeAPI client = api();
    // After every wait: a cancelled task, a vanished state or an operation that started meanwhile drops the
    // result, since the operation may have changed what the result describes.
    const auto overtaken = [&] {
        return cancelled.stop_requested() || !self || self->current.change != start;
    };

    std::optional<InspectorSnapshot> snapshot;
    std::optional<QString> failure;
    try {
        snapshot = co_await client.snapshot();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (overtaken())
        co_return;

    if (snapshot) {
        current.lastSnapshot = std::move(snapshot);
        current.refreshError.reset();
        recentHistory.refreshSucceeded();
        current.reachable = true;
        current.lastBridgeContact = clock->now();
        const RuntimeManager& manager = *current.lastSnapshot->manager;
        if (manager.localePreference && manager.localePreference->locale) {
            const QString& stored = *manager.localePreference->locale;
            if ((stored == QLatin1String("de") || stored == QLatin1String("en")) &&
                stored != current.language) {
                current.language = stored;
                ManagerSettings().setValue(languageKey, stored);
                render();
            }
        }
        if (current.addressChecked.msecsTo(clock->now()) > 10000) {
            std::optional<QString> address;
            try {
                address = co_await client.advertisedAddress();
            } catch (const std::exception&) {
                address.reset();
            }
            if (overtaken())
                co_return;
            current.addressChecked = clock->now();
            current.advertisedAddress = address;
        }
    } else {
        if (current.reachable)
            current.lastServiceProbe = distantPast;
        current.reachable = false;
        current.refreshError = failure;
        recentHistory.recordRefreshError(clock->now(), failure.value_or(QString()));
    }

    // Milliseconds: whole seconds would let a pass 4.9 s after the last probe count as only 4 s.
    const qint64 probeLimitMs = current.reachable ? 15000 : 4000;
    if (current.lastServiceProbe.msecsTo(clock->now()) > probeLimitMs) {
        const BridgeService::State probed = co_await bridgeService.state();
        if (overtaken())
            co_return;
        current.serviceState = probed;
        current.lastServiceProbe = clock->now();
    }

    render();
    emit refreshed();
}

void ManagerState::render() {
    const int revision = current.status.revision;
    current.status = present(PresentationInput{
        current.reachable,
        current.serviceState,
        current.refreshError,
        current.lastBridgeContact,
        current.lastSnapshot,
        current.advertisedAddress,
        BridgeService::pinnedIPv4(),
        BridgeService::autostart(),
        current.language,
    });
    current.status.revision = revision + 1;
    emit changed();
}

Presentation ManagerState::presentation() const {
    Presentation shown = current.status;
    shown.language = current.language;
    shown.controls = controlStates(ControlInput{
        current.busy,
        current.modal,
        current.reachable,
        current.serviceState,
        &current.lastSnapshot,
        current.status.choiceList.isEmpty(),
        BridgeService::installed(),
        BridgeService::hasCertificate(),
    });
    shown.feedback = current.feedback;
    shown.spinning = current.spinning;
    return shown;
}

void ManagerState::execute(const TextPair& busyText, const TextPair& doneText, Operation operation) {
    if (!isFree())
        return;
    ++current.change;
    current.busy = true;
    current.spinning = true;
    if (const QString text = busyText.in(current.language); !text.isEmpty())
        current.feedback = StyledText{text, ColourRole::secondary};
    recentHistory.recordFeedback(environment.clock->now(), busyText.in(current.language));
    emit changed();
    tasks.launch(runOperation(QPointer<ManagerState>(this), doneText, std::move(operation)));
}

QCoro::Task<void> ManagerState::runOperation(QPointer<ManagerState> self, TextPair doneText,
                                             Operation operation) {
    std::optional<QString> failure;
    try {
        co_await operation();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    self->finishOperation(doneText, failure);
    co_await self->refresh();
}

void ManagerState::finishOperation(const TextPair& doneText, const std::optional<QString>& failure) {
    if (failure)
        current.feedback = StyledText{*failure, ColourRole::red};
    else if (const QString text = doneText.in(current.language); !text.isEmpty())
        current.feedback = StyledText{text, ColourRole::normal};
    recentHistory.recordFeedback(environment.clock->now(), failure.value_or(doneText.in(current.language)));
    current.busy = false;
    current.spinning = false;
    current.lastServiceProbe = distantPast;
    render();
}

void ManagerState::showFeedback(const QString& text, ColourRole role) {
    current.feedback = StyledText{text, role};
    recentHistory.recordFeedback(environment.clock->now(), text);
    emit changed();
}

void ManagerState::showFailure(const std::exception& error) {
    showFeedback(describe(error), ColourRole::red);
}

void ManagerState::setModal(bool on) {
    current.modal = on;
    emit changed();
}

void ManagerState::open(const QUrl& url) {
    if (!environment.open || !environment.open(url))
        showFeedback(ManagerError::openFailed(url.toString()).description(), ColourRole::red);
}

void ManagerState::setLanguage(const QString& code) {
    if (!isFree()) {
        // The view may already show the segment the user pressed; it goes back to the language in use.
        emit changed();
        return;
    }
    if (code == current.language)
        return;
    const QString previous = current.language;
    adoptLanguage(code);
    if (!current.reachable) {
        ManagerSettings().setValue(languageKey, code);
        return;
    }
    execute({}, {}, [self = QPointer<ManagerState>(this), api = api(), code, previous] {
        return sendLanguage(self, api, code, previous);
    });
}

void ManagerState::setLanguageBack(const QString& code, const QString& previous) {
    if (current.language == code)
        adoptLanguage(previous);
}

void ManagerState::adoptLanguage(const QString& code) {
    current.language = code;
    render();
}

void ManagerState::markUnreachable() {
    current.reachable = false;
}

void ManagerState::forgetAdvertisedAddress() {
    current.advertisedAddress.reset();
    current.addressChecked = distantPast;
}

void ManagerState::requestQuit() {
    if (!applicationShouldTerminate())
        return;
    // The Bridge Server keeps running: quitting the manager only ends its own refreshing.
    tasks.cancelAll();
    emit quitting();
    if (environment.quit)
        environment.quit();
}

void ManagerState::endOperation() {
    // execute's own clean-up will not run once the application ends.
    current.busy = false;
}

void ManagerState::quitAfterOperation() {
    endOperation();
    requestQuit();
}
