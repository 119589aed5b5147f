#!/usr/bin/env bash
# The editor in the standalone application: the application starts on the display it is given
# (run it under tests/run-with-display.sh), its window shows the page, and a screenshot of the
# window is left in the artefact folder. The page must have drawn: many colours, little of the
# editor's plain background.
#
#   tests/editor/standalone-editor.sh <standalone-app> <artefact-folder>
set -uo pipefail

if [ $# -ne 2 ] || [ ! -x "$1" ]; then
    echo "usage: $0 <standalone-app> <artefact-folder>" >&2
    exit 2
fi
app=$1
artefacts=$2
shot=$artefacts/standalone-editor.png
mkdir -p "$artefacts"
rm -f "$shot"

"$app" >"$HOME/app.log" 2>&1 &
app_pid=$!
fail() {
    echo "standalone editor: $*" >&2
    tail -n 20 "$HOME/app.log" >&2
    kill -KILL "$app_pid" 2>/dev/null
    exit 1
}

window=
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended early"
    window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Meraxtor$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window named Meraxtor"

# The page loads within a second or two; give it time to draw its first frames.
sleep 6
import -window "$window" "$shot" || fail "no screenshot of window $window"

colours=$(convert "$shot" -format %k info:)
# The share of the editor's background colour #17180f in the picture, in percent.
background=$(convert "$shot" -fill black +opaque '#17180f' -fill white -opaque '#17180f' -format '%[fx:int(100*mean)]' info:)
echo "screenshot $shot: $colours colours, ${background}% background"
[ "$colours" -gt 256 ] || fail "the window shows no page ($colours colours)"
[ "$background" -lt 50 ] || fail "the window is mostly the editor's background"

kill -INT "$app_pid"
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the application did not quit"
wait "$app_pid"
