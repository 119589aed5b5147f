#!/usr/bin/env bash
# A program that dies by a signal with the editor open must not leave its web view behind: the
# framework's web-view child (the program itself, or the plug-in's helper, started with
# --juce-gtkwebkitfork-child) and WebKit's processes below it end by themselves within 5 s of
# their parent's death, and the helper program that a plug-in writes to the temporary folder for
# its child does not stay there. Run it under tests/run-with-display.sh.
#
#   tests/editor/orphaned-webview.sh <KILL|TERM> <command> [arguments...]
#
# The command must open the editor and keep it open. Every process it starts carries a marker in
# its environment, which survives the parent's death (orphans are found by it, not by parent or
# session).
set -uo pipefail

if [ $# -lt 2 ] || [ ! -x "$2" ]; then
    echo "usage: $0 <KILL|TERM> <command> [arguments...]" >&2
    exit 2
fi
signal=$1
shift

marker="MERAXTOR_ORPHAN_MARKER=$$-$RANDOM-$RANDOM"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Live processes whose environment holds the marker, one pid a line (zombies are gone already).
marked() {
    local environ pid
    for environ in $(grep -lsxzF "$marker" /proc/[0-9]*/environ); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" =~ ^[^Z] ]] && echo "$pid"
    done
}
marked_with() { local pid; for pid in $(marked); do ps -o args= -p "$pid" 2>/dev/null | grep -q -- "$1" && echo "$pid"; done; }

env "$marker" "$@" >"$log" 2>&1 &
parent=$!

fail() {
    echo "orphaned web view ($signal): $*" >&2
    tail -n 20 "$log" >&2
    kill -KILL "$parent" $(marked) 2>/dev/null
    exit 1
}

# The editor is open once WebKit's web process runs the page below the framework's child.
for _ in $(seq 300); do
    kill -0 "$parent" 2>/dev/null || fail "the program ended before its editor opened"
    [ -n "$(marked_with --juce-gtkwebkitfork-child)" ] && [ -n "$(marked_with WebKitWebProcess)" ] && break
    sleep 0.2
done
[ -n "$(marked_with WebKitWebProcess)" ] || fail "no web view started"
sleep 2
echo "before the signal:"
ps -o pid,ppid,stat,args -p "$(marked | paste -sd,)"
helpers=$(for pid in $(marked); do ps -o args= -p "$pid" | awk '$1 ~ /_juce_linux_subprocess$/ { print $1 }'; done)

kill "-$signal" "$parent"
wait "$parent" 2>/dev/null
start=$SECONDS

left=
for _ in $(seq 50); do
    left=$(marked)
    [ -z "$left" ] && break
    sleep 0.1
done
if [ -n "$left" ]; then
    echo "left $((SECONDS - start)) s after SIG$signal of $parent:" >&2
    ps -o pid,ppid,stat,pcpu,args -p "$(echo $left | tr ' ' ',')" >&2
    kill -KILL $left 2>/dev/null
    exit 1
fi
for helper in $helpers; do
    if [ -e "$helper" ]; then
        echo "the helper program $helper is left after SIG$signal" >&2
        rm -f "$helper"
        exit 1
    fi
done
echo "no web-view process${helpers:+ and no helper program} left after SIG$signal"
