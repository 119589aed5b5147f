#!/usr/bin/env bash
# Runs a command that opens windows on an Xvfb of its own, so that cases run side by side never
# share keyboard focus or window stacking (MERAXTOR_SHARED_DISPLAY=1 uses DISPLAY instead). HOME and the XDG folders point into a scratch folder, because the web
# view writes its caches there. Every process the command leaves behind in its session is ended.
#
#   tests/run-with-display.sh <command> [arguments...]
set -uo pipefail

# shellcheck source=tests/scratch-session.sh
. "$(dirname "${BASH_SOURCE[0]}")/scratch-session.sh"
cleanup() {
    stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

if [ "${MERAXTOR_SHARED_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    exec 3>"$scratch/display"
    Xvfb -displayfd 3 -screen 0 2560x2160x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$scratch/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start: $(cat "$scratch/xvfb.log")" >&2; exit 1; }
        sleep 0.1
    done
    [ -s "$scratch/display" ] || { echo "Xvfb reported no display" >&2; exit 1; }
    export DISPLAY=":$(head -n 1 "$scratch/display")"
fi

# A session of its own, so that the web view's helper processes can be found and ended with it.
setsid "$@" &
pid=$!
wait "$pid"
status=$?

# Helpers still alive (zombies excluded: they are gone already) count as a failure.
left_behind() { ps -o pid=,stat= -s "$pid" 2>/dev/null | awk '$2 !~ /^Z/ { print $1 }'; }
for _ in $(seq 50); do
    [ -z "$(left_behind)" ] && break
    sleep 0.1
done
remaining=$(left_behind)
if [ -n "$remaining" ]; then
    echo "processes left behind:" >&2
    ps -o pid,stat,args -p "$(echo $remaining | tr ' ' ',')" >&2
    kill -KILL $remaining 2>/dev/null
    [ $status -eq 0 ] && status=1
fi
exit $status
