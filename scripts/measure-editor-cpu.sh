#!/usr/bin/env bash
# What the open editor costs while nothing plays: starts the standalone application on an Xvfb of
# its own, lets the page settle, and sums the CPU time that the application, its web-view child
# and WebKit's processes (everything in the application's session) spend over a window of
# silence, read from /proc/<pid>/stat. The X server's share is printed apart. A measurement, not a
# test; give it cores of its own:
#
#   scripts/measure-editor-cpu.sh [-a app] [-d display] [-c cores] [-r runs] [-s seconds] [-w settle]
#
# Defaults: the Release standalone of build/, display :212, cores 12,13, 3 runs of 10 s after
# 12 s of settling (the waveform's history fills in the first 10 s of polling; a shorter -w
# measures the end of that filling too). Prints one line per run in percent of one core.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
app=$here/build/Meraxtor_artefacts/Release/Standalone/Meraxtor
display=:212
cores=12,13
runs=3
seconds=10
settle=12
while getopts a:d:c:r:s:w: opt; do
    case $opt in
        a) app=$OPTARG ;;
        d) display=$OPTARG ;;
        c) cores=$OPTARG ;;
        r) runs=$OPTARG ;;
        s) seconds=$OPTARG ;;
        w) settle=$OPTARG ;;
        *) exit 2 ;;
    esac
done
[ -x "$app" ] || { echo "no application at $app" >&2; exit 2; }

# shellcheck source=tests/scratch-session.sh
. "$here/tests/scratch-session.sh"
export DISPLAY=$display
app_pid=
stop_app() {
    [ -n "$app_pid" ] || return 0
    end_session "$app_pid" INT
    app_pid=
}
cleanup() {
    stop_app
    stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

start_xvfb "$cores" 1920x1200x24

ticks=$(getconf CLK_TCK)
# "pid utime+stime name" for each process of a session (the command name may hold spaces:
# fields are counted after its closing parenthesis).
session_ticks() {
    local pid name
    for pid in $(ps -o pid= -s "$1" 2>/dev/null); do
        [ -r "/proc/$pid/stat" ] || continue
        name=$(tr -d ' ' <"/proc/$pid/comm" 2>/dev/null)
        sed -E 's/^[0-9]+ \(.*\) //' "/proc/$pid/stat" 2>/dev/null | awk -v p="$pid" -v n="$name" '{ print p, $12 + $13, n }'
    done
}
pid_ticks() { sed -E 's/^[0-9]+ \(.*\) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

for run in $(seq "$runs"); do
    setsid taskset -c "$cores" "$app" >"$scratch/app.log" 2>&1 &
    app_pid=$!
    wait_for_web_process "$app_pid" "$scratch/app.log"
    sleep "$settle"
    session_ticks "$app_pid" >"$scratch/before"
    x0=$(pid_ticks "$xvfb_pid")
    t0=$(date +%s.%N)
    sleep "$seconds"
    session_ticks "$app_pid" >"$scratch/after"
    x1=$(pid_ticks "$xvfb_pid")
    t1=$(date +%s.%N)
    awk -v tk="$ticks" -v t0="$t0" -v t1="$t1" -v x0="$x0" -v x1="$x1" -v run="$run" '
        NR == FNR { before[$1] = $2; next }
        {
            d = $2 - ($1 in before ? before[$1] : 0)
            sum += d
            part[$3] += d
        }
        END {
            span = t1 - t0
            for (n in part)
                parts = parts sprintf("%s%s %.1f", (parts == "" ? "" : ", "), n, 100 * part[n] / tk / span)
            printf "run %d: application + web view %.1f %% of one core over %.1f s (%s; X server %.1f)\n",
                run, 100 * sum / tk / span, span, parts, 100 * (x1 - x0) / tk / span
        }' "$scratch/before" "$scratch/after"
    stop_app
done
