#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the updater's command-line tool.
# Arguments are passed on to hendle-cli; without any, it writes the carried firmware image out
# as a TI-Text listing and reports its name, family and version.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHENDLE_TESTS=OFF >/dev/null
cmake --build "$build" --target hendle-cli

if [ $# -eq 0 ]; then
  mkdir -p out
  set -- --dump-image "out/HDC 1.58 C.txt"
fi
exec "$build/cli/hendle-cli" "$@"
