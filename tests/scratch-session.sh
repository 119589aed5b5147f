# shellcheck shell=bash
# Sourced by the scripts that start windows on an Xvfb of their own: makes a scratch folder
# ($scratch) and points HOME and the XDG folders into it, because the web view writes its caches
# there; start_xvfb CORES SCREEN starts an Xvfb on $display pinned to CORES and waits until it
# answers, stop_xvfb ends it; end_session PID SIGNAL ends a program started under setsid and
# everything left in its session; wait_for_web_process PID LOG waits until WebKit's web process
# runs in PID's session (or fails with the end of LOG when PID ends first). The script removes
# $scratch in its exit trap.
scratch=$(mktemp -d)
xvfb_pid=
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
}
start_xvfb() {
    taskset -c "$1" Xvfb "$display" -screen 0 "$2" -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        DISPLAY=$display xdpyinfo >/dev/null 2>&1 && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start: $(cat "$scratch/xvfb.log")" >&2
    exit 1
}
end_session() {
    local left
    left=$(ps -o pid= -s "$1" 2>/dev/null)
    kill "-$2" "$1" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$left" ] && kill -KILL $left 2>/dev/null
    wait "$1" 2>/dev/null
}

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
    XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
wait_for_web_process() {
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || { echo "the program ended early: $(tail -n 5 "$2")" >&2; exit 1; }
        ps -o comm= -s "$1" | grep -q WebKitWebProces && return 0
        sleep 0.1
    done
    echo "no web process appeared" >&2
    exit 1
}
