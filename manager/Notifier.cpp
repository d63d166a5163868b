#include "Notifier.h"

#include "FileStamp.h"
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
    return [&state, own = ownOperations(state), lock, previous = QDateTime(),
            stamp = std::optional<FileStamp>(), released = std::optional<QDateTime>()]() mutable {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Another program's operation that ran since the last pass ended before this one could see it.
        const QDateTime since = previous.isValid() ? previous : now.addSecs(-5);
        previous = now;
        // The release time is written into the lock file, so an unchanged file needs no reading.
        const FileStamp current = FileStamp::of(lock);
        if (!current.vouchesFor(stamp)) {
            released = OperationLock::lastReleased(lock);
            stamp = current;
        }
        // The pass that just ended has probed the lock.
        const bool elsewhere = state.snapshot().operationElsewhere || (released && *released >= since);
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
