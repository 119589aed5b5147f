#!/usr/bin/env bash
# Smoke test of the standalone application: it starts, shows its window and quits cleanly, leaving
# no process of its own behind. Needs no audio device. Run it under tests/run-with-display.sh, which
# gives it an X server and home folders of its own.
#
#   tests/run-with-display.sh tests/host/standalone-smoke.sh <standalone-app>
set -uo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 <standalone-app>" >&2
    exit 2
fi
app=$1
window_name=Meraxtor
start_timeout=${MERAXTOR_SMOKE_START_TIMEOUT:-60}
quit_timeout=${MERAXTOR_SMOKE_QUIT_TIMEOUT:-60}

scratch=$(mktemp -d)
app_pid=

group_alive() { [ -n "$app_pid" ] && pgrep -g "$app_pid" >/dev/null 2>&1; }

cleanup() {
    if group_alive; then
        kill -KILL -- "-$app_pid" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "standalone smoke test: $*" >&2
    if [ -s "$scratch/app.log" ]; then
        echo "--- application output ---" >&2
        tail -n 40 "$scratch/app.log" >&2
    fi
    exit 1
}

# In a session of its own, so that the application and every helper it starts share one process
# group that can be checked (and, on failure, ended) as a whole.
setsid "$app" >"$scratch/app.log" 2>&1 &
app_pid=$!
[ "$(ps -o pgid= -p "$app_pid" | tr -d ' ')" = "$app_pid" ] || fail "the application is not its own process group"

window=
deadline=$((SECONDS + start_timeout))
while [ $SECONDS -lt $deadline ]; do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid"; fail "the application ended early with status $?"; }
    window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^${window_name}\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window named $window_name after ${start_timeout}s"
echo "window $window \"$(xdotool getwindowname "$window")\" shown"

# Let it settle, then ask it to quit the way a terminal's Ctrl+C does: JUCE turns SIGINT into an
# orderly application quit (windows closed, processor destroyed, settings written).
sleep 1
kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid"; fail "the application ended by itself with status $?"; }
kill -INT "$app_pid"

deadline=$((SECONDS + quit_timeout))
while kill -0 "$app_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the application did not quit within ${quit_timeout}s"
wait "$app_pid"
status=$?
[ $status -eq 0 ] || fail "the application quit with status $status"

# Helpers (the web view's processes) must go with it.
deadline=$((SECONDS + 5))
while group_alive && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
done
if group_alive; then
    ps -o pid,args -g "$app_pid" >&2
    fail "processes of the application were left behind"
fi
echo "quit cleanly"
