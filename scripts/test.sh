#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layer order, builds everything with
# AddressSanitizer and UBSan, runs the fuzz targets' smoke and the tests, then the Windows build
# under Wine (scripts/windows.sh: its tests, an update and a cut and resume through a COM port).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The layer order first: an include against it fails the run before anything is built.
bash scripts/check-layers.sh --self-test
bash scripts/check-layers.sh

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHENDLE_SANITIZE=ON >/dev/null
cmake --build "$build"

# The fuzz targets' smoke: each over its seeds and regression inputs, then five seconds of
# fuzzing (clang, build/fuzz). Its result is told after the tests, whose summary stays last.
fuzz_status=0
bash scripts/fuzz.sh --smoke || fuzz_status=$?

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

# The same source built for Windows, proved under Wine. Its summary comes after the native tests'.
windows_status=0
HENDLE_SIM="$build/sim/hendle-sim" bash scripts/windows.sh || windows_status=$?

if [ "$fuzz_status" -ne 0 ]; then
  echo "test.sh: the fuzz smoke failed (see above)" >&2
  exit "$fuzz_status"
fi
if [ "$windows_status" -ne 0 ]; then
  echo "test.sh: the Windows build under Wine failed (see its summary above)" >&2
  exit "$windows_status"
fi
