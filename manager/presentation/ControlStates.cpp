/*
 * Turns one ControlInput into the on/off values of the window's actions and controls, keeping
 * nothing between calls. The conditions free, managed and running are worked out first and then
 * combined per group of actions, so a new action belongs in the group whose condition it needs.
 */
#include "ControlStates.h"

ControlStates controlStates(const ControlInput& input) {
    const bool free = !input.busy && !input.modal;
    // lastSnapshot is dereferenced unchecked, so the pointer must not be null. An empty optional
    // behind it is fine: managed and searching are then false.
    const std::optional<InspectorSnapshot>& snapshot = *input.lastSnapshot;
    const bool managed =
        free && input.reachable && snapshot && snapshot->manager && snapshot->manager->power.enabled;
    // A server that answers counts as running whatever the service state says, so Stop is offered
    // and Start is not.
    const bool running = input.reachable || input.serviceState == ServiceState::running;
    const bool searching = snapshot && snapshot->manager && snapshot->manager->runtime.searchActive;

    ControlStates states;
    auto set = [&](std::initializer_list<Action> actions, bool value) {
        for (Action action : actions)
            states.enabled.insert(action, value);
    };
    set({Action::diagnostic, Action::ranking, Action::roon, Action::roonLogging, Action::inspector,
         Action::inspectorLogging, Action::manual},
        managed);
    set({Action::discover}, managed && !searching);
    set({Action::raw, Action::diagnosticLog, Action::rankingLog, Action::roonLog, Action::monitor},
        free && input.reachable);
    set({Action::provideCA, Action::showCA, Action::trustCA}, free && input.hasCertificate);
    set({Action::repair, Action::uninstall, Action::address, Action::autostart}, free && input.installed);
    set({Action::start}, free && input.installed && !running);
    set({Action::stop}, free && input.installed && running);
    set({Action::player, Action::localPlayer}, free && input.reachable);
    set({Action::close, Action::supportReport}, free);
    set({Action::eula, Action::notices, Action::version, Action::showManager}, true);
    states.hqpList = managed && !input.choicesEmpty;
    states.languageButtons = free;
    return states;
}
