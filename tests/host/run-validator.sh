#!/usr/bin/env bash
# Runs Steinberg's VST3 validator on a bundle and fails when any of its tests fails, or when the
# plug-in trips a JUCE assertion while being validated.
#
#   tests/host/run-validator.sh <validator> <bundle> [validator options...]
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 <validator> <bundle> [options...]" >&2
    exit 2
fi
validator=$1
bundle=$2
shift 2

if [ ! -x "$validator" ]; then
    echo "no VST3 validator at $validator (scripts/setup.sh builds it)" >&2
    exit 1
fi
if [ ! -d "$bundle" ]; then
    echo "no VST3 bundle at $bundle" >&2
    exit 1
fi

# The plug-in writes its presets folder under the user's documents: keep that out of the real home.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
    XDG_CACHE_HOME=$scratch/cache XDG_DOCUMENTS_DIR=$scratch/home/Documents
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

log=$scratch/validator.log
"$validator" "$@" "$bundle" >"$log" 2>&1
status=$?

failed=0
if [ $status -ne 0 ]; then
    echo "validator exited with status $status"
    failed=1
fi
if grep -q "JUCE Assertion failure" "$log"; then
    echo "the plug-in hit JUCE assertions:"
    grep "JUCE Assertion failure" "$log" | sort | uniq -c
    failed=1
fi
# The summary reads "Result: <n> tests passed, <m> tests failed".
summary=$(grep -E "^Result: " "$log" | tail -n 1)
if ! printf '%s\n' "$summary" | grep -qE "^Result: [0-9]+ tests passed, 0 tests failed"; then
    echo "validator summary: ${summary:-missing}"
    failed=1
fi

if [ $failed -ne 0 ]; then
    grep -B2 -A6 -E "\[Failed\]|ERROR|JUCE Assertion" "$log" | head -n 200
    echo "--- the validator's last lines ---"
    tail -n 20 "$log"
    echo "$summary"
    exit 1
fi
echo "$summary"
