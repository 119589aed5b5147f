#!/usr/bin/env bash
# What the open editor costs while music plays, as a user has it: a VST3 host built on JUCE's own
# hosting (MeraxtorEditorHostTests --play-with-editor) shows the editor on an Xvfb of its own and
# feeds the plug-in drum-like bursts and a tone at real time. Every 5 s the CPU time of each part
# is read from /proc/<pid>/task/*/stat: the host without its audio thread, the host's audio
# thread, the web-view child, each WebKit process and the X server; a line per window, in percent
# of one core, and a summary: the first 10 s and the steady state from 20 s on. "editor" is
# everything except the host's audio thread and the X server. A measurement, not a test; give it
# cores of its own:
#
#   scripts/measure-hosted-editor-cpu.sh [-b build] [-c cores] [-d display] [-r runs] [-s seconds]
#                                        [-z zoom percent] [-p perf.data] [-e NAME=VALUE]... [-q]
#
# Defaults: the host of build/, cores 12-14, display :219, 1 run of 30 s, zoom 100 %.
# -p records a call-graph profile of the web process (perf record -g) from 20 s to the end of the
# run into the given file; `perf report -i FILE --no-children --sort dso,symbol` reads it.
# -e sets an environment variable for the host and the web view (repeatable); -q feeds silence
# instead of music (what polling alone costs).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build
cores=12-14
display=:219
runs=1
seconds=30
zoom=100
perf_out=
envs=()
signal=music
while getopts b:c:d:r:s:z:p:e:q opt; do
    case $opt in
        b) build=$OPTARG ;;
        c) cores=$OPTARG ;;
        d) display=$OPTARG ;;
        r) runs=$OPTARG ;;
        s) seconds=$OPTARG ;;
        z) zoom=$OPTARG ;;
        p) perf_out=$OPTARG ;;
        e) envs+=("$OPTARG") ;;
        q) signal=silence ;;
        *) exit 2 ;;
    esac
done
host=$build/tests/editor/MeraxtorEditorHostTests_artefacts/Release/MeraxtorEditorHostTests
[ -x "$host" ] || host=$build/tests/editor/MeraxtorEditorHostTests_artefacts/Debug/MeraxtorEditorHostTests
[ -x "$host" ] || host=$(find "$build" -type f -name MeraxtorEditorHostTests -perm -u+x | head -n 1)
[ -x "$host" ] || { echo "no host under $build (build the MeraxtorEditorHostTests target)" >&2; exit 2; }

# shellcheck source=tests/scratch-session.sh
. "$here/tests/scratch-session.sh"
export DISPLAY=$display
host_pid=
perf_pid=
stop_host() {
    [ -n "$perf_pid" ] && { kill -INT "$perf_pid" 2>/dev/null; wait "$perf_pid" 2>/dev/null; perf_pid=; }
    [ -n "$host_pid" ] || return 0
    end_session "$host_pid" TERM
    host_pid=
}
cleanup() {
    stop_host
    stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

start_xvfb "$cores" 2560x2100x24

ticks=$(getconf CLK_TCK)
# One line per thread of the host's session: "part ticks", part being host, audio, child, the
# WebKit process's name, or other.
snapshot() {
    local pid comm part task tcomm
    for pid in $(ps -o pid= -s "$host_pid" 2>/dev/null); do
        comm=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
        if [ "$pid" = "$host_pid" ]; then part=host
        elif [[ $comm == WebKit* ]]; then part=$(tr -d ' ' <<<"$comm")
        else part=child
        fi
        for task in /proc/"$pid"/task/*; do
            tcomm=$(cat "$task/comm" 2>/dev/null) || continue
            local p=$part
            [ "$part" = host ] && [ "$tcomm" = "host audio" ] && p=audio
            sed -E 's/^[0-9]+ \(.*\) //' "$task/stat" 2>/dev/null | awk -v p="$p" -v t="${task##*/}" '{ print p, t, $12 + $13 }'
        done
    done
    sed -E 's/^[0-9]+ \(.*\) //' "/proc/$xvfb_pid/stat" | awk '{ print "X", 0, $12 + $13 }'
}

for run in $(seq "$runs"); do
    (
        for e in ${envs[@]+"${envs[@]}"}; do export "${e?}"; done
        exec setsid taskset -c "$cores" "$host" --play-with-editor "$zoom" "$signal"
    ) >"$scratch/host.log" 2>&1 &
    host_pid=$!
    # the windows count from the moment the web process appears
    wait_for_web_process "$host_pid" "$scratch/host.log"
    web_pid=$(ps -o pid=,comm= -s "$host_pid" | awk '/WebKitWebProces/ { print $1; exit }')
    echo "run $run ($signal, zoom $zoom %, cores $cores${envs[*]:+, ${envs[*]}}), percent of one core per window:"
    printf '%8s %7s %7s %7s %7s %7s %7s %7s\n' window editor host audio child web network X
    snapshot >"$scratch/s0"
    t0=$(date +%s.%N)
    for ((w = 0; w < seconds; w += 5)); do
        if [ -n "$perf_out" ] && [ "$w" -eq 20 ]; then
            perf record -q -g -p "$web_pid" -o "$perf_out" >"$scratch/perf.log" 2>&1 &
            perf_pid=$!
        fi
        sleep 5
        snapshot >"$scratch/s1"
        t1=$(date +%s.%N)
        awk -v tk="$ticks" -v span="$(echo "$t1 - $t0" | bc)" -v w="$w" '
            NR == FNR { before[$1 " " $2] = $3; next }
            { d = $3 - (($1 " " $2) in before ? before[$1 " " $2] : 0); part[$1] += d }
            END {
                f = 100 / tk / span
                editor = part["host"] + part["child"]
                for (p in part) if (p ~ /^WebKit/) editor += part[p]
                printf "%3d-%-4d %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f\n", w, w + 5, editor * f, part["host"] * f,
                    part["audio"] * f, part["child"] * f, part["WebKitWebProces"] * f, part["WebKitNetworkPr"] * f, part["X"] * f
            }' "$scratch/s0" "$scratch/s1" | tee -a "$scratch/windows"
        mv "$scratch/s1" "$scratch/s0"
        t0=$t1
    done
    stop_host
    # the first 10 s and the steady state from 20 s on, as means of their windows
    awk '{ split($1, w, "-"); if (w[2] <= 10) { a += $2; na++ } if (w[1] >= 20) { b += $2; nb++ } }
        END { printf "editor: first 10 s %.1f %%, from 20 s %s\n", na ? a / na : 0, nb ? sprintf("%.1f %%", b / nb) : "(run longer)" }' "$scratch/windows"
    rm -f "$scratch/windows"
done
