#!/usr/bin/env bash
# Builds everything and runs every test: once optimised with warnings as errors (ci), once under ASan+UBSan
# (asan), and once built by Clang 14 with warnings as errors (clang), the compiler of the product's own
# platform. Every stage always runs, so a failure in one never hides another; the summaries are printed at
# the end with the wall time of each step, and the script fails if any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh || exit 1

jobs=$(nproc)
logs=$(mktemp -d "${TMPDIR:-/tmp}/tolva-test-logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT
failed=0
summary=()

for preset in ci asan clang; do
    echo "== $preset: configure and build"
    started=$SECONDS
    if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; then
        built=$((SECONDS - started))
        echo "== $preset: tests"
        started=$SECONDS
        ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$logs/$preset.log"
        status=${PIPESTATUS[0]}
        tested=$((SECONDS - started))
        result=$(grep -E '^[0-9]+% tests passed' "$logs/$preset.log" | tail -n 1)
        [[ -n "$result" ]] || result="no test summary (ctest exit status $status)"
        # The names of failed tests follow ctest's "The following tests FAILED:" line.
        failures=$(sed -n '/^The following tests FAILED:/,$p' "$logs/$preset.log" | grep -E '^[[:space:]]+[0-9]+ - ' || true)
        summary+=("$preset: $result (build ${built} s, tests ${tested} s)")
        [[ -n "$failures" ]] && summary+=("$failures")
        [[ $status -eq 0 ]] || failed=1
    else
        summary+=("$preset: configure or build failed after $((SECONDS - started)) s; no tests ran")
        failed=1
    fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
