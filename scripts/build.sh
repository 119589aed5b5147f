#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh BUILD_DIR [cmake options...] [-- targets...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
shift
opts=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        shift
        targets=("$@")
        break
    fi
    opts+=("$1")
    shift
done
export CCACHE_DIR=${CCACHE_DIR:-/var/cache/meraxtor-ccache}
mkdir -p "$CCACHE_DIR"
ccache --max-size=20G >/dev/null 2>&1 || true
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMERAXTOR_DEPS_PREFIX="${MERAXTOR_DEPS_PREFIX:-/opt/meraxtor-deps}" ${opts[@]+"${opts[@]}"} >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
else
    cmake --build "$build" -j "$(nproc)"
fi
