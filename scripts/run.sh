#!/usr/bin/env bash
# Sets up a fresh machine, builds the standalone application and the VST3 plug-in, and starts the
# application. The VST3 bundle is left in build/Meraxtor_artefacts/Release/VST3/Meraxtor.vst3.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
# The update check asks the server named here; it stays on this machine unless MERAXTOR_SERVER_ROOT
# names the maker's address (a release build leaves the option at its default, the maker's https root).
"$here/scripts/build.sh" "$here/build" -DMERAXTOR_BUILD_TESTS=OFF \
    -DMERAXTOR_SERVER_ROOT="${MERAXTOR_SERVER_ROOT:-http://127.0.0.1:9}" -- Meraxtor_Standalone Meraxtor_VST3
artefacts="$here/build/Meraxtor_artefacts/Release"
echo "VST3 plug-in: $artefacts/VST3/Meraxtor.vst3"
echo "Standalone:   $artefacts/Standalone/Meraxtor"
if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: set one (or run under xvfb-run) to see the application's window." >&2
    exit 1
fi
exec "$artefacts/Standalone/Meraxtor" "$@"
