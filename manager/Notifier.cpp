#include "Notifier.h"

#include "ManagerSettings.h"
#include "ManagerState.h"
#include "OperationLock.h"

std::function<bool()> ownOperations(const ManagerState& state) {
    return [&state, seen = state.snapshot().change]() mutable {
        const ManagerState::Snapshot now = state.snapshot();
        const bool moved = now.change != std::exchange(seen, now.change);
        return now.busy || moved;
    };
}

std::function<bool()> causedByAnOperation(const ManagerState& state) {
    const QString lock = state.service().layout().operationLock();
    return [own = ownOperations(state), lock, previous = QDateTime()]() mutable {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Another program's operation that ran since the last pass ended before this one could see it.
        const QDateTime since = previous.isValid() ? previous : now.addSecs(-5);
        previous = now;
        const std::optional<QDateTime> released = OperationLock::lastReleased(lock);
        const bool elsewhere = OperationLock::heldElsewhere(lock) || (released && *released >= since);
        return own() || elsewhere;
    };
}

bool Notifier::enabled() const {
    return settings.notificationsOn();
}

void Notifier::setEnabled(bool on) {
    settings.setNotificationsOn(on);
}

Notifier::Notifier(ManagerState& state, ManagerSettings settings, std::unique_ptr<Notifications> delivery,
                   std::function<bool()> caused)
    : state(state), settings(std::move(settings)), delivery(std::move(delivery)), caused(std::move(caused)) {
    connect(&state, &ManagerState::refreshed, this, &Notifier::passEnded);
    connect(this->delivery.get(), &Notifications::activated, this, &Notifier::activated);
}

Notifier::~Notifier() = default;

void Notifier::passEnded() {
    const ManagerState::Snapshot now = state.snapshot();
    NotificationFacts facts =
        notificationFacts(state.presentation(), now.lastSnapshot, now.reachable, state.clock()->now());
    facts.caused = caused && caused();
    // The rules follow every pass also while notifications are off, so turning them on tells nothing stale.
    const std::vector<Notification> due = rules.next(facts);
    if (!enabled())
        return;
    for (const Notification& notification : due)
        delivery->show(notification.summary, notification.body);
}
