#!/usr/bin/env bash
# Makes the Debian package: installs what is missing, builds the installed programs in a Release
# build without the tests, runs cpack, checks the package (scripts/check-package.sh) and prints
# its path. The package is only read, never installed here.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --package

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHENDLE_TESTS=OFF >/dev/null
# Only the installed programs (and what they are made from); cpack installs what is built.
targets=(hendle-cli hendle-sign hendle-sim)
if grep -q '^window=ON$' "$build/packaging-parts.txt"; then targets+=(hendle-updater); fi
cmake --build "$build" -j 2 --target "${targets[@]}"

rm -f "$build"/hendle-updater_*.deb
(cd "$build" && cpack -G DEB >cpack.txt 2>&1) || { cat "$build/cpack.txt" >&2; exit 1; }
deb=$(ls "$build"/hendle-updater_*.deb)

bash scripts/check-package.sh --build "$build" --deb "$deb" --strict
echo "$(pwd)/$deb"
