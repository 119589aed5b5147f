#!/usr/bin/env bash
# The development folder is for development builds only: configuring the project with the setting
# must fail for every release build type, in any spelling of its name, and succeed for Debug, where
# the folder reaches the resource provider's compilation.
# Usage: dev-folder-guard.sh CMAKE GENERATOR SOURCE_DIR SCRATCH_DIR [cmake options...]
set -uo pipefail
cmake=$1
generator=$2
source=$3
scratch=$4
shift 4

rm -rf "$scratch"
mkdir -p "$scratch/WebUI"
failures=0

configure() {
    local type=$1 folder=$2
    rm -rf "$folder"
    "$cmake" -S "$source" -B "$folder" -G "$generator" -DCMAKE_BUILD_TYPE="$type" \
        -DMERAXTOR_BUILD_TESTS=OFF -DMERAXTOR_WEBUI_DEV_FOLDER="$scratch/WebUI" "$@" >"$folder.log" 2>&1
}

# build type | expected: refused or accepted
while read -r type expected; do
    folder="$scratch/build-$type"
    if configure "$type" "$folder" "$@"; then
        outcome=accepted
    else
        outcome=refused
    fi

    if [ "$outcome" != "$expected" ]; then
        echo "FAIL: a $type build with a development folder was $outcome (expected $expected); see $folder.log"
        failures=$((failures + 1))
        continue
    fi

    if [ "$outcome" = refused ] && ! grep -q "MERAXTOR_WEBUI_DEV_FOLDER is set" "$folder.log"; then
        echo "FAIL: a $type build was refused for another reason; see $folder.log"
        failures=$((failures + 1))
    fi

    if [ "$outcome" = accepted ] && ! grep -rqs "MERAXTOR_WEBUI_DEV_FOLDER=" "$folder"/build.ninja "$folder"/CMakeFiles; then
        echo "FAIL: the $type build does not pass the development folder to the compiler"
        failures=$((failures + 1))
    fi

    echo "$type: $outcome"
done <<'EOF'
Release refused
release refused
RELEASE refused
MinSizeRel refused
minsizerel refused
RelWithDebInfo refused
relwithdebinfo refused
Debug accepted
EOF

[ "$failures" -eq 0 ] && rm -rf "$scratch"
exit "$failures"
