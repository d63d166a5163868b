#pragma once

#include "ManagerSettings.h"
#include "Notifications.h"
#include "NotifyRules.h"

#include <QObject>

#include <functional>
#include <memory>

class ManagerState;

// Whether one of this manager's own operations may have caused what a refresh pass saw: one runs now, or
// one began since the previous pass. Each call is one pass.
std::function<bool()> ownOperations(const ManagerState& state);
// The same, or an operation of another program of this user (another window, kelvanectl) holds the
// operation lock now or let go of it since the previous pass.
std::function<bool()> causedByAnOperation(const ManagerState& state);

// Tells the desktop about the changes the user did not cause, as NotificationRules decide after every
// refresh pass of the state, while the user has notifications on.
class Notifier : public QObject {
    Q_OBJECT

public:
    // Stored with the manager's settings; on unless the user turned them off.
    bool enabled() const;
    void setEnabled(bool on);

    // `caused` says whether an operation of this manager or of another program caused what a pass saw.
    Notifier(ManagerState& state, ManagerSettings settings, std::unique_ptr<Notifications> delivery,
             std::function<bool()> caused);
    ~Notifier() override;

signals:
    // The user activated one of the notifications.
    void activated();

private:
    void passEnded();

    ManagerState& state;
    ManagerSettings settings;
    std::unique_ptr<Notifications> delivery;
    std::function<bool()> caused;
    NotificationRules rules;
};
