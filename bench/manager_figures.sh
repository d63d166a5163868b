#!/usr/bin/env bash
# Every figure of the performance table against its goal and the floor it is measured against: the
# Connection Monitor (main-thread time and the process's CPU per update at 10,000 and 100,000 connections,
# received through the real client from the stand-in; the older figures without the network apart), typed
# decoding against Qt's own JSON parse, start-up to the first painted window and memory until the first
# request against a bare Qt window of the same size that draws the same amount of text (40 labels and a
# status item with its menu, see bare_window.cpp), peak memory against that window once it also speaks
# HTTPS to the stand-in with the pinned CA (bare_window_tls.cpp), CPU per refresh pass and per two-second
# period on all threads, CPU while refreshing, and resident memory at minutes 1 and 10 of refreshing. Every
# start-up is its own fresh process; the series alternate manager and bare runs so drift hits both.
#
#   bench/manager_figures.sh [build-dir]        (default: build/release)
#   bench/manager_figures.sh --ten-minutes [build-dir]    also resident memory at minute 10 of refreshing
#   RUNS=15 PASSES=1000 PACED_PASSES=10 IDLE_SECONDS=60 LIMIT_SECONDS=1200 bench/manager_figures.sh build/release
#
# Under offscreen always; under xcb too when xvfb-run is installed. These are measurements, not checks:
# the script never fails on a figure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
inner=
ten_minutes=
if [[ ${1:-} == --inner-xcb ]]; then
    inner=yes
    shift
fi
if [[ ${1:-} == --ten-minutes ]]; then
    ten_minutes=yes
    shift
fi
build=${1:-$here/../build/release}
bin=$(cd "$build/bin" && pwd)
runs=${RUNS:-15}
passes=${PASSES:-1000}
idle_seconds=${IDLE_SECONDS:-60}
paced_passes=${PACED_PASSES:-10}

value() { sed -n "s/^$1=//p" <<<"$2"; }
# A benchmark program that does not end within its limit is stopped and reported; its figures stay empty
# ("no figure") and the script goes on with the next.
limit=${LIMIT_SECONDS:-1200}
bounded() {
    local status=0
    timeout --kill-after=10 "$limit" "$@" 2>/dev/null || status=$?
    if ((status == 124 || status == 137)); then
        echo "  ${1##*/} ${2:-} did not finish within $limit s and was stopped" >&2
    elif ((status != 0)); then
        echo "  ${1##*/} ${2:-} failed with exit status $status" >&2
    fi
    return 0
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -g | head -n 1; }
line() {
    if [[ -n $3 ]]; then
        printf '  %-48s %16s   goal %-10s %s\n' "$1" "$2" "$3" "$4"
    else
        printf '  %-48s %16s\n' "$1" "$2"
    fi
}
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "") print "no figure"; else print (a <= b) ? "met" : "NOT met" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Start-up and memory on the current platform: RUNS alternating start-ups, then three memory runs.
startup_section() {
    local platform=$1 manager=() bare=() quiet=() bare_rss=() quiet_rss=() tls_rss=() manager_rss=() out
    for ((i = 0; i < runs; ++i)); do
        out=$(bounded "$bin/bench_manager" startup)
        manager+=("$(value startup_ms "$out")")
        out=$(bounded "$bin/bare_window")
        bare+=("$(value startup_ms "$out")")
        bare_rss+=("$(value peak_rss_kib "$out")")
        out=$(bounded "$bin/bench_manager" startup-quiet)
        quiet+=("$(value startup_ms "$out")")
        quiet_rss+=("$(value peak_rss_kib "$out")")
    done
    for ((i = 0; i < 3; ++i)); do
        out=$(bounded "$bin/bench_manager" memory)
        manager_rss+=("$(value peak_rss_kib "$out")")
        out=$(bounded "$bin/bare_window_tls")
        tls_rss+=("$(value peak_rss_kib "$out")")
    done
    local m b q mmin bmin br qr tr mr
    m=$(printf '%s\n' "${manager[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    q=$(printf '%s\n' "${quiet[@]}" | median)
    mmin=$(printf '%s\n' "${manager[@]}" | minimum)
    bmin=$(printf '%s\n' "${bare[@]}" | minimum)
    br=$(printf '%s\n' "${bare_rss[@]}" | median)
    qr=$(printf '%s\n' "${quiet_rss[@]}" | median)
    tr=$(printf '%s\n' "${tls_rss[@]}" | median)
    mr=$(printf '%s\n' "${manager_rss[@]}" | median)
    echo "Platform $platform ($runs fresh processes each; median, minimum in brackets)"
    line "start-up, manager (ms)" "$m [$mmin]" "" ""
    line "start-up, manager without first request (ms)" "$q" "" ""
    line "start-up, bare window (ms)" "$b [$bmin]" "" ""
    line "start-up, manager / bare" "$(ratio "$m" "$b")" "<= 1.3" "$(verdict "$(ratio "$m" "$b")" 1.3)"
    line "peak RSS until the first request, manager (KiB)" "$qr" "" ""
    line "peak RSS, bare window (KiB)" "$br" "" ""
    line "peak RSS until the first request / bare" "$(ratio "$qr" "$br")" "<= 1.3" \
        "$(verdict "$(ratio "$qr" "$br")" 1.3)"
    line "peak RSS, manager after 8 passes (KiB)" "$mr" "" ""
    line "peak RSS, bare window after 8 HTTPS requests (KiB)" "$tr" "" ""
    line "peak RSS, manager / bare with HTTPS" "$(ratio "$mr" "$tr")" "<= 1.15" \
        "$(verdict "$(ratio "$mr" "$tr")" 1.15)"
}

if [[ -n $inner ]]; then
    export QT_QPA_PLATFORM=xcb
    startup_section xcb
    exit 0
fi

export QT_QPA_PLATFORM=offscreen

# One benchmark's time in milliseconds from Google Benchmark's console table: "name  wall ms  cpu ms  …";
# column 2 is the wall time, column 4 the CPU time.
bench_time() { awk -v name="$2/" -v column="$3" 'index($1, name) == 1 { print $column; exit }' <<<"$1"; }

echo "Connection Monitor through the real client (offscreen): the stand-in serves a monitor view of N connections"
echo "on a kept-alive HTTPS connection with the pinned CA; each update is a poll of the window's own, from the"
echo "request to the applied and painted report and graph. Main thread: its CPU time (CLOCK_THREAD_CPUTIME_ID),"
echo "median of the updates; whole process: CPU on all its threads (getrusage), mean per update."
out=$(bounded "$bin/bench_monitor" --benchmark_color=false)
for n in 10000 100000; do
    goal=3
    [[ $n == 100000 ]] && goal=8
    t=$(value "network_changed_${n}_main_median_ms" "$out")
    line "main-thread time per changed update, $n (ms)" "$t" "<= $goal ms" "$(verdict "$t" "$goal")"
    line "  largest of them (ms)" "$(value "network_changed_${n}_main_max_ms" "$out")" "" ""
    line "  whole process's CPU per update (ms)" "$(value "network_changed_${n}_process_cpu_ms" "$out")" \
        "" ""
done
t=$(value network_unchanged_100000_main_median_ms "$out")
line "main-thread time, unchanged update, 100000 (ms)" "$t" "<= 8 ms" "$(verdict "$t" 8)"
line "  largest of them (ms)" "$(value network_unchanged_100000_main_max_ms "$out")" "" ""
line "  whole process's CPU per update (ms)" "$(value network_unchanged_100000_process_cpu_ms "$out")" \
    "" ""
line "main-thread time, unchanged update, 10000 (ms)" "$(value network_unchanged_10000_main_median_ms "$out")" \
    "" ""
echo "Connection Monitor without the network (decoded documents handed to the window; reading the reply,"
echo "decoding and freeing documents on their threads are not in these figures)"
line "no network: main thread, changed, 10000 (ms)" "$(bench_time "$out" mainThread/10000 2)" "" ""
line "no network: main thread, changed, 100000 (ms)" "$(bench_time "$out" mainThread/100000 2)" \
    "" ""
t=$(bench_time "$out" "wholeUpdate/10000" 4)
line "no network: whole update CPU, 10000 (ms)" "$t" "<= 15 ms" "$(verdict "$t" 15)"
line "  of it off the main thread: decode (ms)" "$(bench_time "$out" decode/10000 4)" "" ""
line "  of it off the main thread: format, split (ms)" "$(bench_time "$out" prepare/10000 4)" "" ""
line "no network: whole update CPU, 100000 (ms)" "$(bench_time "$out" wholeUpdate/100000 4)" "" ""
line "no network: main thread, unchanged, 10000 (ms)" "$(bench_time "$out" unchangedReport/10000 2)" "" ""
for n in 10000 100000; do
    t=$(bench_time "$out" "scrollPage/$n" 2)
    line "scroll one page and repaint, $n (ms)" "$t" "<= 16 ms" "$(verdict "$t" 16)"
done
echo

echo "Typed decoding of the 10,000-connection document against QJsonDocument::fromJson alone"
out=$(bounded "$bin/bench_decoding" --benchmark_color=false)
r=$(sed -n 's/.*fastest runs: .*, ratio \([0-9.e+-]*\).*/\1/p' <<<"$out")
line "decoding / fromJson" "$r" "<= 0.5" "$(verdict "$r" 0.5)"
echo

startup_section offscreen
echo

if command -v xvfb-run >/dev/null; then
    # One X server for the whole series, so its own start-up is in no figure.
    RUNS=$runs xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inner-xcb "$build"
    echo
else
    echo "Platform xcb: xvfb-run is not installed, skipped"
    echo
fi

echo "Refreshing against the Bridge Server stand-in (offscreen; this process's CPU on all its threads)"
out=$(bounded "$bin/bench_manager" refresh "$passes")
cpu=$(value refresh_cpu_ms "$out")
line "CPU per pass, kept-alive connection (ms)" "$cpu" "<= 1.0 ms" "$(verdict "$cpu" 1.0)"
line "  of it user / system (ms)" "$(value refresh_user_ms "$out") / $(value refresh_system_ms "$out")" "" ""
line "  threads put to sleep per pass" "$(value refresh_waits "$out")" "" ""
line "  wall time per pass (ms)" "$(value refresh_wall_ms "$out")" "" ""
line "  launchctl probes in $passes passes" "$(value refresh_probes "$out")" "" ""
line "  CPU per pass, snapshot only (ms)" "$(value snapshot_only_cpu_ms "$out")" "" ""
out=$(bounded "$bin/bench_manager" paced "$paced_passes")
cpu=$(value paced_period_cpu_ms "$out")
line "CPU per 2-s period of real passes (ms)" "$cpu" "<= 1.2 ms" "$(verdict "$cpu" 1.2)"
line "  of it user / system (ms)" "$(value paced_period_user_ms "$out") / $(value paced_period_system_ms "$out")" \
    "" ""
line "  threads put to sleep per period" "$(value paced_period_waits "$out")" "" ""
line "  of it inside the pass (ms)" "$(value paced_cpu_ms "$out")" "" ""

out=$(bounded "$bin/bench_manager" idle "$idle_seconds" ${ten_minutes:+--ten-minutes})
percent=$(value idle_cpu_percent "$out")
line "CPU over $(value idle_seconds "$out") s of refreshing (% of a core)" "$percent" "<= 0.06 %" \
    "$(verdict "$percent" 0.06)"
line "  CPU time (s)" "$(value idle_cpu_s "$out")" "" ""
line "  launchctl probes" "$(value idle_probes "$out")" "" ""
minute1=$(value rss_minute1_kib "$out")
line "resident memory at minute 1 of refreshing (KiB)" "$minute1" "" ""
if [[ -n $ten_minutes ]]; then
    minute10=$(value rss_minute10_kib "$out")
    growth=$(awk -v a="$minute1" -v b="$minute10" 'BEGIN { printf "%.1f", (b - a) * 100 / a }')
    line "resident memory at minute 10 of refreshing (KiB)" "$minute10" "" ""
    # Within one percent counts as none: the allocator's pages come and go by that much.
    line "  growth from minute 1 to minute 10 (%)" "$growth" "none" "$(verdict "$growth" 1)"
else
    line "resident memory at minute 10 of refreshing" "skipped (--ten-minutes)" "" ""
fi
