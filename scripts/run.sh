#!/usr/bin/env bash
# The main job: builds the manager and the stand-ins, prepares a sandbox home as an installation would leave
# it (agent template in the setup folder, the Bridge Server stand-in loaded through the launchctl stand-in)
# and opens the manager window against it. Without a display it runs under Xvfb, saves a screenshot and prints
# its path. Extra arguments go to the manager, e.g. `scripts/run.sh --language en`.
# `scripts/run.sh --setup [--language en]` instead opens the setup in a fresh sandbox home, as a first
# installation meets it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/bootstrap.sh

build="$root/build/dev"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target Kelvane tolva-bridge-server launchctl security screen-grab
mode=manager
if [[ "${1:-}" == "--setup" ]]; then
    mode=setup
    shift
    cmake --build --preset dev -j "$(nproc)" --target TolvaBridgeSetupBundle
fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/tolva-bridge-home.XXXXXX")
export HOME="$sandbox"
setup_dir="$HOME/Library/Application Support/Tolva Audio Lumaro Bridge Setup"
data_dir="$HOME/Library/Application Support/Tolva Audio Lumaro Bridge"
mkdir -p "$setup_dir" "$data_dir"
echo "Sandbox home: $sandbox"
xvfb=""
manager_pid=""

# Ends the program shown and waits for it (5 s at most) before its display goes away: a program that quits
# gracefully on SIGTERM would otherwise lose its X server first and say so.
end_program() {
    [[ -n "$manager_pid" ]] || return 0
    kill "$manager_pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$manager_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$manager_pid" 2>/dev/null || true
}

# Shows `program` on the display, or under Xvfb with a screenshot when there is none.
show() {
    local name="$1"
    shift
    if [[ -z "${DISPLAY:-}" ]]; then
        display=":$((90 + RANDOM % 100))"
        Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb=$!
        export DISPLAY="$display"
        sleep 1
        "$@" &
        manager_pid=$!
        # Long enough for the first refresh passes to show the live state.
        sleep 7
        shot="$sandbox/$name.png"
        "$build/bin/screen-grab" "$shot"
        echo "No display here: it ran under Xvfb. Screenshot: $shot"
    else
        "$@"
    fi
}

if [[ "$mode" == setup ]]; then
    rmdir "$setup_dir" "$data_dir"
    trap 'end_program; [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true' EXIT
    show setup-window "$build/bin/Tolva Audio Lumaro Bridge Setup.app/Contents/MacOS/TolvaBridgeSetup" "$@"
    exit 0
fi
cp "$build/resources/BridgeLaunchAgent.plist" "$setup_dir/BridgeLaunchAgent.plist"

launchctl="$build/bin/launchctl"
domain="gui/$(id -u)"
target="$domain/audio.tolva.lumaro-bridge.server"
manager="$build/bin/Tolva Audio Lumaro Bridge Manager.app/Contents/MacOS/Kelvane"

cleanup() {
    end_program
    "$launchctl" bootout "$target" >/dev/null 2>&1 || true
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

"$launchctl" bootstrap "$domain" "$setup_dir/BridgeLaunchAgent.plist"
for _ in $(seq 1 100); do
    [[ -s "$data_dir/bridge-ca.cer" ]] && break
    sleep 0.1
done
echo "Bridge Server stand-in loaded as $target:"
"$launchctl" print "$target" | grep -E 'state|pid' || true

[[ -n "${DISPLAY:-}" ]] && echo "Opening the manager; quit it to end the run (the Bridge Server stand-in is stopped afterwards)."
show kelvane-window "$manager" "$@"
