# shellcheck shell=bash
# Sourced by the scripts that start windows on an Xvfb of their own: makes a scratch folder
# ($scratch) and points HOME and the XDG folders into it, because the web view writes its caches
# there; stop_xvfb ends the Xvfb whose pid the script keeps in $xvfb_pid. The script removes
# $scratch in its exit trap.
scratch=$(mktemp -d)
xvfb_pid=
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
}

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
    XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
