#!/usr/bin/env bash
# The main job: builds the programs, starts the Bridge Server stand-in in a sandbox home directory and shows
# what the manager sees of it through its own client, then stops the stand-in through its API.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/bootstrap.sh

build="$root/build/dev"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target tolva-bridge-server bridge-view

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/tolva-bridge-home.XXXXXX")
export HOME="$sandbox"
ready="$sandbox/bridge-ready"
echo "Sandbox home: $sandbox"

"$build/bin/tolva-bridge-server" --ready-file "$ready" >"$sandbox/bridge-server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
    [[ -s "$ready" ]] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "The Bridge Server stand-in did not start (is port 43822 in use?):" >&2
        cat "$sandbox/bridge-server.log" >&2
        exit 1
    fi
    sleep 0.1
done
[[ -s "$ready" ]] || { echo "The Bridge Server stand-in did not become ready." >&2; exit 1; }

echo "Bridge Server stand-in running (pid $server); the manager's view of it:"
echo
"$build/bin/bridge-view" --stop
wait "$server" || true
trap - EXIT
echo "Bridge Server stand-in has ended."
