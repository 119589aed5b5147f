#!/usr/bin/env bash
# Builds Steinberg's VST3 validator from the upstream tarballs of Debian's vst3sdk source package.
#
#   scripts/build-validator.sh <download-dir> <install-prefix>
#
# <download-dir> holds vst3sdk_<version>.orig.tar.gz and its component tarballs
# (.orig-base, .orig-cmake, .orig-pluginterfaces, .orig-public-sdk, ...). They are unpacked the way a
# multi-tarball source package is: the main tarball at the top, each component into its own folder.
# Only what the `validator` target needs is configured: no VSTGUI, no plug-in or hosting samples,
# no utilities. The binary ends up as <install-prefix>/bin/validator.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <download-dir> <install-prefix>" >&2
    exit 2
fi
dl=$(cd "$1" && pwd)
prefix=$2
jobs=$(nproc)

fail() { echo "build-validator: $*" >&2; exit 1; }

find_one() {
    local pattern=$1 found
    found=$(find "$dl" -maxdepth 1 -name "$pattern" | sort | tail -n 1)
    [ -n "$found" ] || fail "no tarball matching $pattern in $dl"
    printf '%s\n' "$found"
}

main_tarball=$(find_one 'vst3sdk_*.orig.tar.*')

# Component tarball name -> folder the SDK's top CMakeLists.txt expects (its git submodule paths).
# vstgui4 is not needed by the validator and stays packed.
declare -A components=(
    [base]=base
    [cmake]=cmake
    [pluginterfaces]=pluginterfaces
    [public-sdk]=public.sdk
)

src=$dl/vst3sdk
build=$dl/vst3sdk-build
log=$dl/build-validator.log
rm -rf "$src" "$build"
mkdir -p "$src"

# Every tarball has a single top folder (vst3sdk-<version>/), which is stripped.
tar -xf "$main_tarball" -C "$src" --strip-components=1
for comp in "${!components[@]}"; do
    tarball=$(find_one "vst3sdk_*.orig-$comp.tar.*")
    dest=$src/${components[$comp]}
    mkdir -p "$dest"
    tar -xf "$tarball" -C "$dest" --strip-components=1
done
[ -f "$src/public.sdk/samples/vst-hosting/validator/CMakeLists.txt" ] || fail "unexpected SDK layout in $src"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

run_quiet() {
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "failed: $*"
    fi
}

: >"$log"
run_quiet cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF \
    -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
    -DSMTG_ADD_VST3_UTILITIES=OFF \
    -DSMTG_RUN_VST_VALIDATOR=OFF \
    "${launcher[@]}"
run_quiet cmake --build "$build" --target validator -j "$jobs"

binary=$(find "$build" -type f -name validator -perm -u+x | head -n 1)
[ -n "$binary" ] || fail "validator binary not found in $build"
mkdir -p "$prefix/bin"
install -m 0755 "$binary" "$prefix/bin/validator"

# The validator's own self test: proves the binary runs on this machine.
run_quiet "$prefix/bin/validator" -selftest
rm -rf "$src" "$build"
