#include "Notifier.h"

#include "ManagerSettings.h"
#include "ManagerState.h"

std::function<bool()> ownOperations(const ManagerState& state) {
    return [&state, seen = state.snapshot().change]() mutable {
        const ManagerState::Snapshot now = state.snapshot();
        const bool moved = now.change != std::exchange(seen, now.change);
        return now.busy || moved;
    };
}

bool Notifier::enabled() {
    return ManagerSettings().value(enabledKey, true).toBool();
}

void Notifier::setEnabled(bool on) {
    ManagerSettings().setValue(enabledKey, on);
}

Notifier::Notifier(ManagerState& state, std::unique_ptr<Notifications> delivery, std::function<bool()> caused)
    : state(state), delivery(std::move(delivery)), caused(std::move(caused)) {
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
