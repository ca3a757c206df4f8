#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layer order, builds everything with
# AddressSanitizer and UBSan, then runs the fuzz targets' smoke, the tests and the quick sweep
# (every family, every kind of fault, in virtual time) while the same source is cross-built for
# Windows and proved under Wine (scripts/windows.sh: its tests, an update and a cut and resume
# through a COM port, two instruments at once).
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each part took, for the summary at the end.
timings=()
phase_start=$SECONDS
took() {
  timings+=("$(printf '%5d s  %s' $((SECONDS - phase_start)) "$1")")
  phase_start=$SECONDS
}

# Everything any part below needs, in one go.
bash scripts/install-deps.sh --fuzz --windows --window-manager --a11y
took "installing what was missing"

# The layer order first: an include against it fails the run before anything is built.
bash scripts/check-layers.sh --self-test
bash scripts/check-layers.sh

# The test build: clang (faster than GCC on this code with the sanitizers: 8.6 against 12 minutes
# on a 2-core machine), a unity build and precompiled test headers (3.4 minutes together).
build=build/test
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DHENDLE_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
cmake --build "$build"
took "the test build"

# The same source built for Windows and proved under Wine, beside everything below: the updates
# under Wine mostly wait on the line. At a lower priority, so that the tests that time the window
# and the line keep the processor they need. Its output and summary come at the end.
windows_log=$build/windows.log
HENDLE_SIM="$build/sim/hendle-sim" nice -n 10 bash scripts/windows.sh >"$windows_log" 2>&1 &
windows_pid=$!

# The fuzz targets' smoke: each over its seeds and regression inputs, then three seconds of
# fuzzing (clang, build/fuzz).
fuzz_status=0
bash scripts/fuzz.sh --smoke || fuzz_status=$?
took "the fuzz smoke (its build included)"

# Twice as many tests at once as there are processors: many of them wait on a line or a window.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tests_status=0
(cd "$build" && ctest --output-on-failure -j "$(($(nproc) * 2))" --timeout 600) || tests_status=$?
took "the tests"

# The quick sweep, optimised in its own build folder (scripts/sweep.sh).
sweep_status=0
bash scripts/sweep.sh --quick || sweep_status=$?
took "the quick sweep (its build included)"

windows_status=0
wait "$windows_pid" || windows_status=$?
took "waiting for the Windows build under Wine"
cat "$windows_log"

echo
echo "== test.sh: how long each part took =="
for t in "${timings[@]}"; do echo "  $t"; done

[ "$fuzz_status" -eq 0 ] || echo "test.sh: the fuzz smoke failed (see above)" >&2
[ "$tests_status" -eq 0 ] || echo "test.sh: the tests failed (see above)" >&2
[ "$sweep_status" -eq 0 ] || echo "test.sh: the sweep found violations (see above)" >&2
[ "$windows_status" -eq 0 ] || echo "test.sh: the Windows build under Wine failed (see its summary above)" >&2
for status in "$tests_status" "$sweep_status" "$fuzz_status" "$windows_status"; do
  [ "$status" -eq 0 ] || exit "$status"
done
