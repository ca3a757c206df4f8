#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts a simulated Hendle reader running
# firmware 1.50 and updates it to the carried 1.58.
#
# With a display (DISPLAY or WAYLAND_DISPLAY), the window hendle-updater opens on the simulated
# reader, which paces every byte at the line rate so the window shows a real update's timing;
# press Start (or Ctrl+F) and watch. Without one (or with --cli first), hendle-cli updates it,
# showing its progress and answering the updater's questions with OK (--yes). Further arguments go
# to the program. Exits with its status. The window's version check and feedback form talk to the
# stand-in web service (scripts/web-stub.sh) on a loopback port, which keeps each feedback sent in
# build/demo-feedback.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=auto
if [ "${1:-}" = "--cli" ]; then
  mode=cli
  shift
fi

# A display this session can reach: Wayland, a remote X display, or a local X server's socket.
display_available() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  case "$DISPLAY" in
    :*) local n=${DISPLAY#:}; n=${n%%.*}; [ -S "/tmp/.X11-unix/X$n" ] ;;
    *) return 0 ;;
  esac
}
if [ "$mode" = auto ]; then
  if display_available; then mode=window; else mode=cli; fi
fi

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHENDLE_TESTS=OFF >/dev/null
if [ "$mode" = window ]; then
  cmake --build "$build" --target hendle-updater hendle-sim
else
  cmake --build "$build" --target hendle-cli hendle-sim
fi

bench=$(mktemp -d "${TMPDIR:-/tmp}/hendle-demo.XXXXXX")
sim_pid=""
web_pid_file="$bench/web-stub.pid"
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  [ -f "$web_pid_file" ] && bash scripts/web-stub.sh --stop "$web_pid_file" >/dev/null 2>&1 || true
  rm -rf "$bench"
}
trap cleanup EXIT

port="$bench/ttyHendle"
pacing=()
[ "$mode" = window ] && pacing=(--baud-emulation)
"$build/sim/hendle-sim" --port "$port" --family HQ --version 1.50 --state "$bench/hendle-state.json" \
  "${pacing[@]}" >"$bench/sim.txt" 2>&1 &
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
if [ "$mode" = window ]; then
  mkdir -p build/demo-feedback
  web_host=$(bash scripts/web-stub.sh --store "$PWD/build/demo-feedback" --pid-file "$web_pid_file")
  echo "run.sh: the stand-in web service answers at $web_host; feedback goes to build/demo-feedback"
  echo "run.sh: the window opens on the simulated Hendle; press Start to update it"
  "$build/gui/hendle-updater" --port "$port" --work-folder "$bench/work" --web-host "$web_host" "$@" || status=$?
else
  "$build/cli/hendle-cli" --port "$port" --work-folder "$bench/work" --yes "$@" || status=$?
fi
exit "$status"
