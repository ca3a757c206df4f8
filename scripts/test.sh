#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layer order, builds everything with
# AddressSanitizer and UBSan, cross-builds for Windows, then runs the fuzz targets' smoke, the
# tests and the quick sweep (every family, every kind of fault, in virtual time) while the Windows
# build is proved under Wine (scripts/windows.sh: its tests, an update and a cut and resume
# through a COM port, two instruments at once).
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything any part below needs, in one go.
bash scripts/install-deps.sh --fuzz --windows

# The layer order first: an include against it fails the run before anything is built.
bash scripts/check-layers.sh --self-test
bash scripts/check-layers.sh

# The test build: clang (faster than GCC on this code with the sanitizers: 8.6 against 12 minutes
# on a 2-core machine), a unity build and precompiled test headers (3.4 minutes together).
build=build/test
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DHENDLE_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
cmake --build "$build"

# The same source built for Windows; what runs under Wine runs beside the native tests, since
# the updates there mostly wait on the line. Its summary comes after the native tests'.
windows_status=0
bash scripts/windows.sh --build || windows_status=$?
windows_log=$build/windows-run.log
windows_pid=""
if [ "$windows_status" -eq 0 ]; then
  HENDLE_SIM="$build/sim/hendle-sim" bash scripts/windows.sh --run >"$windows_log" 2>&1 &
  windows_pid=$!
fi

# The fuzz targets' smoke: each over its seeds and regression inputs, then three seconds of
# fuzzing (clang, build/fuzz).
fuzz_status=0
bash scripts/fuzz.sh --smoke || fuzz_status=$?

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tests_status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || tests_status=$?

# The quick sweep, optimised in its own build folder (scripts/sweep.sh).
sweep_status=0
bash scripts/sweep.sh --quick || sweep_status=$?

if [ -n "$windows_pid" ]; then
  wait "$windows_pid" || windows_status=$?
  cat "$windows_log"
fi

[ "$fuzz_status" -eq 0 ] || echo "test.sh: the fuzz smoke failed (see above)" >&2
[ "$tests_status" -eq 0 ] || echo "test.sh: the tests failed (see above)" >&2
[ "$sweep_status" -eq 0 ] || echo "test.sh: the sweep found violations (see above)" >&2
[ "$windows_status" -eq 0 ] || echo "test.sh: the Windows build under Wine failed (see its summary above)" >&2
for status in "$tests_status" "$sweep_status" "$fuzz_status" "$windows_status"; do
  [ "$status" -eq 0 ] || exit "$status"
done
