#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine:
# Debian packages, JUCE 8.0.6 built from Debian trixie's source package into a prefix
# outside the clone, Highway's source (bookworm's package, compiled into the plug-in by its
# build), Steinberg's VST3 validator from trixie's vst3sdk source package, and the page tests'
# npm packages. Idempotent: finished steps leave a stamp and are skipped.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JUCE_VERSION=8.0.6+ds-2
VST3SDK_VERSION=${VST3SDK_VERSION:-3.7.10.14+~4.13.3-4}
HWY_VERSION=1.0.3-3+deb12u1
DEPS=${MERAXTOR_DEPS_PREFIX:-/opt/meraxtor-deps}
JUCE_PREFIX=$DEPS/juce-8.0.6
VALIDATOR_PREFIX=$DEPS/vst3-validator
# cmake/Highway.cmake looks for the source here.
HWY_SOURCE=$DEPS/highway-1.0.3
WORK=$DEPS/work
jobs=$(nproc)

log() { printf '[setup] %s\n' "$*"; }

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
    build-essential cmake ninja-build pkg-config g++ dpkg-dev ccache patch xz-utils
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-openssl-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
    libxcursor-dev libxcomposite-dev libgl-dev libjpeg-dev libpng-dev
    zlib1g-dev libebur128-dev libexpat1-dev
    xvfb xauth x11-apps x11-utils xdotool imagemagick
    chromium clang-format python3 openssl curl procps util-linux
    clang libclang-rt-14-dev
    fonts-liberation fonts-liberation2 fonts-dejavu-core fonts-dseg
)

install_packages() {
    # Node.js and npm are taken from the machine when present; Debian's are installed otherwise.
    command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        log "Debian packages present"
        return
    fi
    log "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    local aptlog
    aptlog=$(mktemp)
    if ! { sudo_if_needed apt-get update -qq && sudo_if_needed apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$aptlog" 2>&1; then
        cat "$aptlog" >&2
        rm -f "$aptlog"
        return 1
    fi
    rm -f "$aptlog"
}

# A private apt state that can see the source packages of trixie and of bookworm without touching
# the system's: each deb-src stanza is derived from the machine's own first Debian stanza.
# Usage: apt_private DIR SUITE PACKAGE=VERSION (downloads the source package into DIR)
apt_private() {
    local dir=$WORK/apt suite=$2
    local part=$dir/parts/$suite-src.sources
    mkdir -p "$dir/parts" "$dir/lists/partial" "$dir/cache/archives/partial"
    if [ ! -f "$part" ]; then
        local src=/etc/apt/sources.list.d/debian.sources
        if [ -f "$src" ]; then
            awk -v suite="$suite" 'BEGIN{RS=""; FS="\n"} NR==1 {
                    for (i = 1; i <= NF; i++) {
                        if ($i ~ /^Types:/) print "Types: deb-src";
                        else if ($i ~ /^Suites:/) print "Suites: " suite;
                        else if ($i ~ /^#/) continue;
                        else print $i;
                    }
                }' "$src" > "$part.new"
        else
            # one-line sources.list form: take the first "deb" line's URI
            local uri
            uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list)
            printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                "$uri" "$suite" > "$part.new"
        fi
        mv "$part.new" "$part"
        sudo_if_needed apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/parts" \
            -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o APT::Sandbox::User=root update
    fi
    (cd "$1" && apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/parts" \
        -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o APT::Sandbox::User=root \
        source --download-only "$3")
}

# Downloads SUITE's source package PACKAGE=VERSION into a fresh DIR and unpacks it, with Debian's
# patches applied, into DEST (replacing what was there).
# Usage: unpack_source DIR SUITE PACKAGE VERSION DEST
unpack_source() {
    local dl=$1 suite=$2 package=$3 version=$4 dest=$5
    rm -rf "$dl" && mkdir -p "$dl"
    apt_private "$dl" "$suite" "$package=$version"
    rm -rf "$dest"
    dpkg-source --no-check --no-copy -x "$dl/${package}_$version.dsc" "$dest" >/dev/null
}

build_juce() {
    if [ -f "$JUCE_PREFIX/.meraxtor-complete" ]; then
        log "JUCE present at $JUCE_PREFIX"
        return
    fi
    log "fetching and building JUCE $JUCE_VERSION"
    local dl=$WORK/juce-src
    unpack_source "$dl" trixie juce "$JUCE_VERSION" "$dl/juce"
    # Debian hard-codes its own module path into the installed config; undo that for a prefix install.
    (cd "$dl/juce" && patch -s -R -p1 < debian/patches/debian_cmake.patch)
    export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
    cmake -S "$dl/juce" -B "$dl/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DJUCE_BUILD_EXTRAS=OFF -DJUCE_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$JUCE_PREFIX" >/dev/null
    cmake --build "$dl/build" -j "$jobs" >/dev/null
    rm -rf "$JUCE_PREFIX"
    cmake --install "$dl/build" >/dev/null
    touch "$JUCE_PREFIX/.meraxtor-complete"
    rm -rf "$dl"
}

# Highway's headers and its few run-time sources, unpacked (with Debian's patches) from the one
# source package whose version the stamp records; the build compiles the sources itself, with its
# own compiler and sanitizers, into the plug-in, so no libhwy is needed at run time.
fetch_highway() {
    if [ "$(cat "$HWY_SOURCE/.meraxtor-complete" 2>/dev/null)" = "$HWY_VERSION" ]; then
        log "Highway source present at $HWY_SOURCE"
        return
    fi
    log "fetching Highway $HWY_VERSION's source"
    local dl=$WORK/highway-src
    unpack_source "$dl" bookworm highway "$HWY_VERSION" "$HWY_SOURCE"
    echo "$HWY_VERSION" > "$HWY_SOURCE/.meraxtor-complete"
    rm -rf "$dl"
}

build_validator() {
    if [ -f "$VALIDATOR_PREFIX/.meraxtor-complete" ]; then
        log "VST3 validator present at $VALIDATOR_PREFIX"
        return
    fi
    log "fetching and building the VST3 validator"
    local dl=$WORK/vst3sdk-src
    rm -rf "$dl" && mkdir -p "$dl"
    # Only the upstream tarballs are needed; the archive may lack the .dsc or Debian's own tarball,
    # which makes apt-get fail after it has fetched the rest. What counts is that the tarballs arrived.
    apt_private "$dl" trixie "vst3sdk${VST3SDK_VERSION:+=$VST3SDK_VERSION}" 2>/dev/null ||
        log "apt-get source reported missing files; checking the upstream tarballs"
    local comp
    for comp in orig orig-base orig-cmake orig-pluginterfaces orig-public-sdk; do
        if ! compgen -G "$dl/vst3sdk_*.$comp.tar.*" >/dev/null; then
            log "missing vst3sdk upstream tarball: $comp"
            return 1
        fi
    done
    "$here/scripts/build-validator.sh" "$dl" "$VALIDATOR_PREFIX"
    touch "$VALIDATOR_PREFIX/.meraxtor-complete"
    rm -rf "$dl"
}

install_node_modules() {
    if [ -f "$here/tests/page/package.json" ]; then
        if [ ! -d "$here/tests/page/node_modules/playwright-core" ]; then
            log "installing page-test packages"
            (cd "$here/tests/page" && npm ci --no-audit --no-fund --loglevel=error)
        fi
    fi
}

install_packages
build_juce
fetch_highway
build_validator
install_node_modules
log "done"
