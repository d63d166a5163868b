#!/usr/bin/env bash
# Installs Tolva Audio Lumaro Bridge for the current user from the setup bundle this script lies in:
# the manager into ~/Applications, and the setup itself, the Bridge Server and its agent template into
# the setup folder. Usage: install.sh --data keep|reset  (language: TOLVA_BRIDGE_SETUP_LANGUAGE=de|en)
set -euo pipefail
# In bash 5.2 an "&" in a replacement text would stand for the match; paths are taken literally here.
shopt -u patsub_replacement 2>/dev/null || true

language="${TOLVA_BRIDGE_SETUP_LANGUAGE:-de}"

# The setup reads our output through a pipe. Should the setup go away, the installation still runs to its end:
# a closed pipe must neither kill the script (SIGPIPE) nor stop it (a failed write under set -e), so a write
# that fails sends all further output nowhere.
trap '' PIPE
write_out() { # write_out 1|2 text
    if ! printf '%s\n' "$2" >&"$1"; then
        exec >/dev/null 2>&1
    fi
}

# say "German text" "English text"; say_error likewise on standard error
say() {
    if [[ "$language" == "en" ]]; then write_out 1 "$2"; else write_out 1 "$1"; fi
}
say_error() {
    if [[ "$language" == "en" ]]; then write_out 2 "$2"; else write_out 2 "$1"; fi
}

fail() {
    say_error "Fehler: $1" "Error: $2"
    exit 1
}

data=""
if [[ $# -eq 2 && "$1" == "--data" && ( "$2" == "keep" || "$2" == "reset" ) ]]; then
    data="$2"
else
    fail "Aufruf: install.sh --data keep|reset" "usage: install.sh --data keep|reset"
fi

[[ -n "${HOME:-}" && -d "$HOME" ]] || fail "Der Benutzerordner ist nicht bekannt." "The home folder is unknown."

resources="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
setup_bundle="$(cd "$resources/../.." && pwd -P)"
payload="$resources/payload"
settings="$resources/install.conf"
replace_atomically="$resources/replace-atomically"
[[ -x "$replace_atomically" ]] || fail "Teil des Setups fehlt: $replace_atomically" "Part of the setup is missing: $replace_atomically"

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

manager_name="Tolva Audio Lumaro Bridge Manager.app"
manager_source="$payload/$manager_name"
server_source="$payload/tolva-bridge-server"
template_source="$payload/BridgeLaunchAgent.plist.in"
for required in "$manager_source/Contents/Info.plist" "$server_source" "$template_source"; do
    [[ -e "$required" ]] || fail "Teil der Installation fehlt: $required" "Part of the installation is missing: $required"
done

applications="$HOME/Applications"
manager_target="$applications/$manager_name"
data_dir="$HOME/Library/Application Support/Tolva Audio Lumaro Bridge"
setup_dir="$HOME/Library/Application Support/Tolva Audio Lumaro Bridge Setup"
setup_target="$setup_dir/Tolva Audio Lumaro Bridge Setup.app"
server_target="$setup_dir/tolva-bridge-server"
template_target="$setup_dir/BridgeLaunchAgent.plist"
service="gui/$(id -u)/$agent_label"

journal="$setup_dir/.installation-journal"
agent_pending="$setup_dir/agent-load-pending"

# Every copy is made beside its target, on its file system, under a staging name; once all are made, one call
# of the helper exchanges them all with what is in place, as a whole: an installation ended at any moment
# leaves the old installation or the new one (manager, Bridge Server, agent template and the kept setup
# together), never a mix and never a part of a copy. Copies left by an ended run go first.
staged_copies=()
exchange_pairs=()
stage() { # stage target: names the staging copy of target, after removing those of ended runs
    local target="$1"
    staged="$target.installing-$$"
    rm -rf -- "$target".installing-*
    staged_copies+=("$staged")
    exchange_pairs+=("$staged" "$target")
}
stage_copy() { # stage_copy source target [mode]
    local source="$1" target="$2" mode="${3:-}"
    stage "$target"
    cp -R "$source" "$staged"
    [[ -z "$mode" ]] || chmod "$mode" "$staged"
}

xml_escaped() {
    local text="$1"
    text="${text//&/&amp;}"
    text="${text//</&lt;}"
    text="${text//>/&gt;}"
    printf '%s' "$text"
}

agent_loaded=no
agent_running=no
agent_reloaded=no
if status_text="$("$launchctl" print "$service" 2>/dev/null)"; then
    agent_loaded=yes
    if grep -Eq '^[[:space:]]*state = running' <<<"$status_text"; then
        agent_running=yes
    fi
fi

# A failed installation removes its staging copies (on a full disk they would keep it full) and, after the
# Bridge Server was stopped, starts it again from what is in place.
restore_agent() {
    local status=$?
    if [[ $status -ne 0 ]]; then
        for copy in "${staged_copies[@]}"; do
            rm -rf -- "$copy" 2>/dev/null || true
        done
    fi
    if [[ $status -ne 0 && "$agent_running" == yes && "$agent_reloaded" == no && -f "$template_target" ]]; then
        if "$launchctl" bootstrap "gui/$(id -u)" "$template_target" >/dev/null 2>&1; then
            rm -f -- "$agent_pending"
        fi
    fi
    if [[ $status -ne 0 ]]; then
        say_error "Die Installation ist fehlgeschlagen." "The installation failed."
    fi
}
trap restore_agent EXIT
# Ended by a signal, the script still cleans up.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$applications" "$setup_dir"
# An installation ended in the middle of its exchange is turned back first, to the whole old one.
if [[ -e "$journal" ]]; then
    if ! output="$("$replace_atomically" --recover "$journal" 2>&1)"; then
        write_out 2 "$output"
        fail "Eine abgebrochene Installation konnte nicht zurückgenommen werden." "An interrupted installation could not be undone."
    fi
fi

if [[ "$agent_loaded" == yes ]]; then
    say "Bridge Server wird angehalten …" "Stopping the Bridge Server …"
    # Should the session end before the agent is loaded again, the manager's next start loads it.
    if [[ "$agent_running" == yes ]]; then
        : > "$agent_pending"
    fi
    if ! output="$("$launchctl" bootout "$service" 2>&1)"; then
        # It may have ended between the two calls; only a service that is still there is a failure.
        if "$launchctl" print "$service" >/dev/null 2>&1; then
            write_out 2 "$output"
            fail "Der Bridge Server konnte nicht angehalten werden." "The Bridge Server could not be stopped."
        fi
    fi
fi

if [[ "$data" == reset ]]; then
    say "Bisherige Bridge-Daten werden gelöscht …" "Deleting the existing Bridge data …"
    rm -rf "$data_dir"
    [[ ! -e "$data_dir" ]] || fail "Die Bridge-Daten konnten nicht gelöscht werden." "The Bridge data could not be deleted."
fi

say "Bridge Server Manager wird installiert …" "Installing the Bridge Server Manager …"
stage_copy "$manager_source" "$manager_target"

say "Bridge Server wird installiert …" "Installing the Bridge Server …"
stage_copy "$server_source" "$server_target" 755

template="$(<"$template_source")"
template="${template//__TOLVA_BRIDGE_SERVER__/$(xml_escaped "$server_target")}"
stage "$template_target"
printf '%s\n' "$template" > "$staged"

# A repair runs from the kept copy itself; that copy is already the one in place.
if [[ "$setup_bundle" != "$(cd "$setup_dir" && pwd -P)/Tolva Audio Lumaro Bridge Setup.app" ]]; then
    say "Setup wird für Reparatur und Deinstallation abgelegt …" "Keeping the setup for repair and uninstall …"
    stage_copy "$setup_bundle" "$setup_target"
fi

if ! output="$("$replace_atomically" --journal "$journal" "${exchange_pairs[@]}" 2>&1)"; then
    write_out 2 "$output"
    fail "Die Installation konnte nicht an ihren Platz gebracht werden." "The installation could not be put in place."
fi
# The staging names now hold the previous copies.
for copy in "${staged_copies[@]}"; do
    rm -rf -- "$copy"
done
staged_copies=()

if [[ "$agent_running" == yes ]]; then
    say "Bridge Server wird wieder gestartet …" "Starting the Bridge Server again …"
    if ! output="$("$launchctl" bootstrap "gui/$(id -u)" "$template_target" 2>&1)"; then
        write_out 2 "$output"
        fail "Der Bridge Server konnte nicht wieder gestartet werden." "The Bridge Server could not be started again."
    fi
    [[ -z "$output" ]] || write_out 1 "$output"
    agent_reloaded=yes
    rm -f -- "$agent_pending"
fi

for installed in "$manager_target/Contents/Info.plist" "$manager_target/Contents/MacOS/Kelvane" \
    "$server_target" "$template_target" "$setup_target/Contents/Info.plist"; do
    [[ -e "$installed" ]] || fail "Nach der Installation fehlt: $installed" "Missing after the installation: $installed"
done

say "Installation abgeschlossen." "Installation complete."
