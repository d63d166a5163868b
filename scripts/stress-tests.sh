#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) several times in a row, each time in a fresh clone of the
# current commit (or in fresh build folders of this checkout), to show that the tests pass on a busy or small
# machine and beside another copy of the programs. Beside the runs it can keep every core busy with an
# unrelated load, pin everything to a few cores, and run another home's manager with its Bridge Server
# stand-in on 127.0.0.1:43822 as scripts/run.sh would. It prints pass or fail and the wall time of each stage
# per run; everything it starts is stopped when it ends.
#
#   scripts/stress-tests.sh [--runs N] [--load] [--cores LIST] [--no-neighbour] [--neighbour-from DIR]
#                           [--in-place] [--ref REF]
#
#   --runs N        how many runs (default 5)
#   --load          one busy loop per core the runs may use, for the whole time
#   --cores LIST    pin the runs and the load to these cores (taskset list, e.g. 0,1 or 0-5)
#   --no-neighbour  no other manager and Bridge Server beside the runs
#   --neighbour-from DIR  take the neighbour's programs from this build folder (e.g. build/dev) instead of
#                   building them first
#   --in-place      run in this checkout, with its build/ci and build/asan removed before each run
#   --ref REF       the commit to clone (default HEAD); only committed work is tested in a clone
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=5
load=no
cores=""
neighbour=yes
neighbour_from=""
in_place=no
ref=HEAD
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --load) load=yes; shift ;;
        --cores) cores="$2"; shift 2 ;;
        --no-neighbour) neighbour=no; shift ;;
        --neighbour-from) neighbour_from=$(cd "$2" && pwd) || exit 64; shift 2 ;;
        --in-place) in_place=yes; shift ;;
        --ref) ref="$2"; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 64 ;;
    esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs needs a positive number" >&2; exit 64; }

scripts/bootstrap.sh || exit 1

pin=()
if [[ -n "$cores" ]]; then
    command -v taskset >/dev/null || { echo "taskset is missing (util-linux)" >&2; exit 1; }
    pin=(taskset -c "$cores")
fi
usable=$("${pin[@]}" nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/tolva-stress.XXXXXX")
results="$work/results"
mkdir -p "$results"
load_pids=()
neighbour_home=""
neighbour_manager=""
neighbour_xvfb=""
neighbour_launchctl=""

stop_everything() {
    for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null; done
    if [[ -n "$neighbour_manager" ]]; then kill "$neighbour_manager" 2>/dev/null; fi
    if [[ -n "$neighbour_launchctl" && -n "$neighbour_home" ]]; then
        HOME="$neighbour_home" "$neighbour_launchctl" bootout "gui/$(id -u)/audio.tolva.lumaro-bridge.server" \
            >/dev/null 2>&1
    fi
    if [[ -n "$neighbour_xvfb" ]]; then kill "$neighbour_xvfb" 2>/dev/null; fi
    wait 2>/dev/null
    # The clones are large; the logs stay.
    find "$work" -mindepth 1 -maxdepth 1 ! -name results -exec rm -rf {} + 2>/dev/null
    echo "Logs of every run: $results"
}
trap stop_everything EXIT
trap 'exit 130' INT TERM

# Another home's manager and Bridge Server, as a developer's scripts/run.sh leaves them running.
start_neighbour() {
    local build="${neighbour_from:-$work/neighbour-build}"
    if [[ -z "$neighbour_from" ]]; then
        echo "== neighbour: building the manager and the stand-ins into $build"
        if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVA_BUILD_BENCHMARKS=OFF \
            >/dev/null && "${pin[@]}" cmake --build "$build" -j "$usable" \
                --target Kelvane tolva-bridge-server launchctl >"$results/neighbour-build.log" 2>&1; }; then
            echo "the neighbour could not be built; see $results/neighbour-build.log" >&2
            exit 1
        fi
    fi
    neighbour_home="$work/neighbour-home"
    local setup_dir="$neighbour_home/Library/Application Support/Tolva Audio Lumaro Bridge Setup"
    mkdir -p "$setup_dir" "$neighbour_home/Library/Application Support/Tolva Audio Lumaro Bridge"
    cp "$build/resources/BridgeLaunchAgent.plist" "$setup_dir/BridgeLaunchAgent.plist"
    neighbour_launchctl="$build/bin/launchctl"
    HOME="$neighbour_home" "$neighbour_launchctl" bootstrap "gui/$(id -u)" "$setup_dir/BridgeLaunchAgent.plist"
    local display=":$((300 + RANDOM % 300))"
    Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    neighbour_xvfb=$!
    HOME="$neighbour_home" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
        "$build/bin/Tolva Audio Lumaro Bridge Manager.app/Contents/MacOS/Kelvane" >"$results/neighbour.log" 2>&1 &
    neighbour_manager=$!
    for _ in $(seq 1 100); do
        [[ -s "$neighbour_home/Library/Caches/launchctl-standin/audio.tolva.lumaro-bridge.server.log" ]] && break
        sleep 0.1
    done
    echo "== neighbour: manager pid $neighbour_manager in $neighbour_home; its Bridge Server says:"
    sed 's/^/   /' "$neighbour_home/Library/Caches/launchctl-standin/audio.tolva.lumaro-bridge.server.log" \
        2>/dev/null | head -n 3
}

start_load() {
    local cpu_list
    cpu_list=$("${pin[@]}" sh -c 'grep Cpus_allowed_list /proc/self/status | cut -f2')
    echo "== load: $usable busy loops on cores $cpu_list"
    for _ in $(seq 1 "$usable"); do
        "${pin[@]}" sh -c 'while :; do :; done' &
        load_pids+=($!)
    done
}

[[ "$neighbour" == yes ]] && start_neighbour
[[ "$load" == yes ]] && start_load

echo "== $runs runs of scripts/test.sh on $usable cores${cores:+ ($cores)}, load: $load, neighbour: $neighbour"
passed=0
table=()
for run in $(seq 1 "$runs"); do
    started=$SECONDS
    if [[ "$in_place" == yes ]]; then
        tree="$root"
        rm -rf "$root/build/ci" "$root/build/asan"
    else
        tree="$work/clone"
        rm -rf "$tree"
        git clone -q --no-hardlinks "$root" "$tree" && git -C "$tree" checkout -q --detach "$(git rev-parse "$ref")" ||
            { echo "could not clone $ref" >&2; exit 1; }
    fi
    log="$results/run-$run.log"
    "${pin[@]}" "$tree/scripts/test.sh" >"$log" 2>&1
    status=$?
    took=$((SECONDS - started))
    stages=$(sed -n '/^== summary$/,$p' "$log" | grep -E '^(ci|asan): ' | sed -E 's/^(ci|asan): .*\(build ([0-9]+) s, tests ([0-9]+) s\)$/\1 build \2 s, tests \3 s/')
    if [[ $status -eq 0 ]]; then
        result=pass
        passed=$((passed + 1))
    else
        result=FAIL
    fi
    line="run $run: $result in $took s; $(echo "$stages" | paste -sd ';' | sed 's/;/; /g')"
    echo "$line"
    [[ $status -eq 0 ]] || sed -n '/^== summary$/,$p' "$log" | sed 's/^/   /'
    table+=("$line")
done

echo "== $passed of $runs runs passed"
printf '%s\n' "${table[@]}"
[[ $passed -eq $runs ]]
