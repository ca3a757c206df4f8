#!/usr/bin/env bash
# The sweep: every family's update with a fault at every point (a cut after each loader and
# application command, the host dying at each step, a stop at each call to the operator, line
# noise, the update's own files damaged, a second instrument on the same working folder), in
# virtual time, checked on the simulated instruments after every run.
#
#   bash scripts/sweep.sh [--quick] [--family CODE] [--jobs N] [--plain-values]
#   bash scripts/sweep.sh --replay CASE [--keep] [--plain-values]
#
# --quick takes a sample of every kind of fault in every family (over 2,000 scenarios); without
# it, every point of every family. Each scenario's instruments (the variant they play, the
# settings they hold) are drawn from its case id; --plain-values keeps their texts to plain
# printable characters within the updater's sizes. Each violation is printed with the command
# that replays it; the last line is "sweep: N scenarios, F families, V violations", and the exit
# status is 1 when V is above 0. It installs what is missing and builds hendle-sweep optimised in build/sweep, or uses
# the build folder HENDLE_SWEEP_BUILD names when it holds one (scripts/test.sh hands it its test
# build).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${HENDLE_SWEEP_BUILD:-}
if [ -z "$build" ]; then
  bash scripts/install-deps.sh
  build=build/sweep
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
fi
cmake --build "$build" --target hendle-sweep
# The scenarios' folders on a memory file system where the system has one: their files are written
# and synced thousands of times over, and a disk's syncs are most of a sweep's time. TMPDIR, when
# set, still decides.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
exec "$build/tests/sweep/hendle-sweep" "$@"
