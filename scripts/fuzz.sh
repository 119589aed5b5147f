#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in their own
# build folder and runs one or all of them on their corpora.
# Usage: scripts/fuzz.sh [TARGET|all] [SECONDS] [extra libFuzzer flags...]
#   TARGET: state, preset, update, native, resource (default: all); SECONDS per target (default 60).
# Every run is bounded by time, never by a count of inputs. New inputs that raise coverage go to
# build-fuzz/corpus/TARGET (the seeds in tests/fuzz/corpus are read, never written); a crash, a
# broken property, an input that runs longer than 10 s (a hang) or a process above 2 GB leaves
# crash-*, timeout-* or oom-* in build-fuzz/findings and fails the run.
# MERAXTOR_FUZZ_JOBS=N runs the selected targets N at a time (default 1).
# MERAXTOR_FUZZ_WORKERS="state=2 native=2" gives a target several worker processes (libFuzzer's
# fork mode, which stops at the first crash, hang or exhausted memory as a single process does).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
all_targets=(state preset update native resource)
target=${1:-all}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
extra=("$@")
build=${MERAXTOR_FUZZ_BUILD:-$here/build-fuzz}

if [ "$target" = all ]; then
    targets=("${all_targets[@]}")
else
    targets=("$target")
fi

# A debug build (the development folder is a debug-only setting, and the resource target needs
# one): libFuzzer's instrumentation on all code, its main only in the targets.
CC=${CC:-clang-14} CXX=${CXX:-clang++-14} "$here/scripts/build.sh" "$build" \
    -DCMAKE_BUILD_TYPE=Debug -DMERAXTOR_BUILD_TESTS=OFF -DMERAXTOR_BUILD_FUZZERS=ON \
    -DMERAXTOR_SANITIZE=fuzzer-no-link,address,undefined -DMERAXTOR_SERVER_ROOT=http://127.0.0.1:9 \
    -DMERAXTOR_WEBUI_DEV_FOLDER="$build/webui-dev" -- "${targets[@]/#/MeraxtorFuzz_}"

findings=$build/findings
mkdir -p "$findings"
# The targets' private home folders, and fork mode's scratch corpora, in memory where it can be
# had: the preset target saves presets, and every save syncs its file to the disk.
if [ -z "${MERAXTOR_FUZZ_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    MERAXTOR_FUZZ_TMPDIR=/dev/shm
fi
export TMPDIR=${MERAXTOR_FUZZ_TMPDIR:-${TMPDIR:-/tmp}}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The XML targets: the markup's tokens, and inputs up to a little above the reader's size limit
# (4 MB for a state, 1 MB for a preset file) from the start, not grown slowly from small ones.
# (Sets the caller's `flags`.)
target_flags() {
    case $1 in
        state) flags=(-dict="$here/tests/fuzz/xml.dict" -max_len=4400000 -len_control=0) ;;
        preset) flags=(-dict="$here/tests/fuzz/xml.dict" -max_len=1100000 -len_control=0) ;;
        *) flags=() ;;
    esac
}

workers_for() {
    local entry
    for entry in ${MERAXTOR_FUZZ_WORKERS:-}; do
        if [ "${entry%%=*}" = "$1" ]; then
            echo "${entry#*=}"
            return
        fi
    done
    echo 1
}

run_one() {
    local t=$1 log=$findings/$1.log flags=() workers
    target_flags "$t"
    workers=$(workers_for "$t")
    if [ "$workers" -gt 1 ]; then
        flags+=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
    fi
    mkdir -p "$build/corpus/$t"
    if "$build/tests/fuzz/MeraxtorFuzz_$t" "$build/corpus/$t" "$here/tests/fuzz/corpus/$t" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$t-" ${flags[@]+"${flags[@]}"} ${extra[@]+"${extra[@]}"} >"$log" 2>&1; then
        local stats
        stats=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1)
        printf '%-9s ok    %s\n' "$t" "$stats"
    else
        printf '%-9s FAIL  see %s\n' "$t" "$log"
        grep -E 'ERROR|property violated|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/          /'
        return 1
    fi
}

jobs=${MERAXTOR_FUZZ_JOBS:-1}
status=0
pids=()
names=()
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!)
    names+=("$t")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
exit $status
