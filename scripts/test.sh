#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the format check, the unit,
# host, validator, web-view and page tests, then the unit tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer, the fuzz targets briefly, and the threading test under
# ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
# Test builds talk to no server but one on loopback.
server_root=${MERAXTOR_TEST_SERVER_ROOT:-http://127.0.0.1:9}

step() { printf '\n=== %s\n' "$*"; }

# Every ctest run's count goes into the summary at the end.
counts=$(mktemp)
run_ctest() {
    ctest "$@" 2>&1 | tee -a "$counts"
}

step "setup"
"$here/scripts/setup.sh"

step "format"
"$here/scripts/check-format.sh"

step "build"
"$here/scripts/build.sh" "$here/build" -DMERAXTOR_BUILD_TESTS=ON -DMERAXTOR_SERVER_ROOT="$server_root"

# One private X server and home folder for the tests that use the caller's display (the plug-in
# under the validator and the host tests); windowed tests start their own (tests/run-with-display.sh).
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch" "$counts"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    display=:$((100 + RANDOM % 400))
    Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
fi
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache" \
       XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

step "tests"
run_ctest --test-dir "$here/build" --output-on-failure --no-tests=error -j "$jobs"

step "AddressSanitizer + UndefinedBehaviorSanitizer"
"$here/scripts/build.sh" "$here/build-asan" -DMERAXTOR_SANITIZE=address,undefined \
    -DMERAXTOR_SERVER_ROOT="$server_root" -- MeraxtorDspTests MeraxtorProcessorTests
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j "$jobs" -R '^(dsp|processor)\.'

step "fuzz targets (10 s each on their corpora)"
# Seed 1: the same inputs on every run, so a failure here is a regression on known inputs.
MERAXTOR_FUZZ_JOBS=5 "$here/scripts/fuzz.sh" all 10 -seed=1

step "ThreadSanitizer"
"$here/scripts/build.sh" "$here/build-tsan" -DMERAXTOR_SANITIZE=thread \
    -DMERAXTOR_SERVER_ROOT="$server_root" -- MeraxtorConcurrencyTests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest --test-dir "$here/build-tsan" --output-on-failure --no-tests=error -L tsan

total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9][0-9]*\).*/\1/p' "$counts" | awk '{ sum += $1 } END { print sum + 0 }')
rm -f "$counts"
echo
echo "tests: ${total:-0} passed, 0 failed"
