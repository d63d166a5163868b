#!/usr/bin/env bash
# Removes Tolva Audio Lumaro Bridge for the current user: stops and unloads the Bridge Server agent and
# removes its autostart entry, the installed manager and the setup folder; with --remove-data also the
# Bridge's data (configuration, favourites, Bridge CA).
# Usage: uninstall.sh --keep-data|--remove-data  (language: TOLVA_BRIDGE_SETUP_LANGUAGE=de|en)
set -euo pipefail

language="${TOLVA_BRIDGE_SETUP_LANGUAGE:-de}"

# say "German text" "English text"
say() {
    if [[ "$language" == "en" ]]; then printf '%s\n' "$2"; else printf '%s\n' "$1"; fi
}

fail() {
    if [[ "$language" == "en" ]]; then printf 'Error: %s\n' "$2" >&2; else printf 'Fehler: %s\n' "$1" >&2; fi
    exit 1
}

if [[ $# -eq 1 && "$1" == "--keep-data" ]]; then
    remove_data=no
elif [[ $# -eq 1 && "$1" == "--remove-data" ]]; then
    remove_data=yes
else
    fail "Aufruf: uninstall.sh --keep-data|--remove-data" "usage: uninstall.sh --keep-data|--remove-data"
fi

[[ -n "${HOME:-}" && -d "$HOME" ]] || fail "Der Benutzerordner ist nicht bekannt." "The home folder is unknown."

# Read before anything is removed: this script may lie inside the manager it removes.
resources="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
settings="$resources/uninstall.conf"
launchctl=""
agent_label=""
[[ -f "$settings" ]] || fail "Die Einstellungsdatei fehlt: $settings" "The settings file is missing: $settings"
while IFS='=' read -r key value; do
    case "$key" in
        launchctl) launchctl="$value" ;;
        agent_label) agent_label="$value" ;;
    esac
done < "$settings"
[[ -n "$launchctl" && -x "$launchctl" ]] || fail "launchctl wurde nicht gefunden: $launchctl" "launchctl was not found: $launchctl"
[[ "$agent_label" =~ ^[A-Za-z0-9.-]+$ ]] || fail "Ungültiges Agent-Label in $settings" "Invalid agent label in $settings"

manager="$HOME/Applications/Tolva Audio Lumaro Bridge Manager.app"
setup_dir="$HOME/Library/Application Support/Tolva Audio Lumaro Bridge Setup"
data_dir="$HOME/Library/Application Support/Tolva Audio Lumaro Bridge"
autostart="$HOME/Library/LaunchAgents/$agent_label.plist"
service="gui/$(id -u)/$agent_label"

trap 'status=$?; [[ $status -eq 0 ]] || say "Die Deinstallation ist fehlgeschlagen." "Uninstalling failed." >&2' EXIT

if "$launchctl" print "$service" >/dev/null 2>&1; then
    say "Bridge Server wird angehalten …" "Stopping the Bridge Server …"
    if ! output="$("$launchctl" bootout "$service" 2>&1)"; then
        # It may have ended between the two calls; only a service that is still there is a failure.
        if "$launchctl" print "$service" >/dev/null 2>&1; then
            printf '%s\n' "$output" >&2
            fail "Der Bridge Server konnte nicht angehalten werden." "The Bridge Server could not be stopped."
        fi
    fi
fi

# remove "path" "German name" "English name"
remove() {
    local path="$1"
    if [[ -e "$path" || -L "$path" ]]; then
        rm -rf -- "$path" || true
        [[ ! -e "$path" && ! -L "$path" ]] || fail "$2 konnte nicht entfernt werden: $path" "$3 could not be removed: $path"
    fi
}

say "Autostart wird entfernt …" "Removing the start at login …"
remove "$autostart" "Der Autostart" "The start at login"

say "Bridge Server Manager wird entfernt …" "Removing the Bridge Server Manager …"
remove "$manager" "Der Bridge Server Manager" "The Bridge Server Manager"

say "Setup und Bridge Server werden entfernt …" "Removing the setup and the Bridge Server …"
remove "$setup_dir" "Der Setup-Ordner" "The setup folder"

if [[ "$remove_data" == yes ]]; then
    say "Bridge-Daten werden gelöscht …" "Deleting the Bridge data …"
    remove "$data_dir" "Die Bridge-Daten" "The Bridge data"
    say "Deinstallation abgeschlossen; die Bridge-Daten wurden gelöscht." "Uninstall complete; the Bridge data was deleted."
else
    say "Deinstallation abgeschlossen; die Bridge-Daten wurden beibehalten." "Uninstall complete; the Bridge data was kept."
fi
