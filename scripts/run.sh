#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts a simulated Hendle reader running
# firmware 1.50 and updates it to the carried 1.58 with hendle-cli, showing its progress.
# Questions are answered OK (--yes). Arguments are passed on to hendle-cli. Exits with the
# updater's status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHENDLE_TESTS=OFF >/dev/null
cmake --build "$build" --target hendle-cli hendle-sim

bench=$(mktemp -d "${TMPDIR:-/tmp}/hendle-demo.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$bench"
}
trap cleanup EXIT

port="$bench/ttyHendle"
"$build/sim/hendle-sim" --port "$port" --family HQ --version 1.50 --state "$bench/hendle-state.json" \
  >"$bench/sim.txt" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -e "$port" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    cat "$bench/sim.txt" >&2
    echo "run.sh: the simulated Hendle did not start" >&2
    exit 1
  fi
  sleep 0.05
done
cat "$bench/sim.txt"

status=0
"$build/cli/hendle-cli" --port "$port" --work-folder "$bench/work" --yes "$@" || status=$?
exit "$status"
