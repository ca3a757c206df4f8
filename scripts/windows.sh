#!/usr/bin/env bash
# The Windows build, proved under Wine: installs what is missing (mingw-w64, Wine), cross-builds
# hendle-cli.exe and the tests that need no pseudo-terminal into build/windows, runs those tests
# under Wine (the serial driver's traffic tests over two COM ports joined by scripts/com-pair.py,
# and a third whose line stalls),
# then updates the Linux simulator from 1.50 to 1.58 with hendle-cli.exe through a COM port that
# Wine maps to the simulator's pseudo-terminal, cuts the power in the middle of an update and has
# a second run finish it, and last updates two simulators at once in one run (COM8 and COM9, with
# events). Prints a summary; exits non-zero when anything failed.
# The simulator is built in build/release as scripts/run.sh builds it, unless HENDLE_SIM names a
# hendle-sim already built (scripts/test.sh passes its own).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh --windows

build=build/windows
native=build/release
mkdir -p "$build"

# Debian's wine64 package puts its loader outside the PATH, its server beside it.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
# The prefix (Wine's C: drive and registry) is the build's own, the one CTest's runs use too
# (cmake/mingw-w64.cmake); Wine's diagnostics, its display and its offers to install Mono and
# Gecko are all off.
export WINEPREFIX="$root/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

results=()
failed=0
pass() { results+=("PASS  $1"); echo "windows.sh: PASS: $1"; }
fail() { results+=("FAIL  $1"); echo "windows.sh: FAIL: $1" >&2; failed=1; }
summary() {
  echo
  echo "== Windows build under Wine: summary =="
  for r in "${results[@]}"; do echo "  $r"; done
  if [ "$failed" -eq 0 ]; then echo "  all passed"; else echo "  SOMETHING FAILED"; fi
}

bench=$(mktemp -d "${TMPDIR:-/tmp}/hendle-windows.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  # The server kept alive below; -k ends only this prefix's.
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -f "$WINEPREFIX"/dosdevices/com7 "$WINEPREFIX"/dosdevices/com8 "$WINEPREFIX"/dosdevices/com9 \
    "$WINEPREFIX"/dosdevices/com10
  rm -rf "$bench"
}
trap cleanup EXIT

# A Windows path for a Linux one: Wine's Z: drive is the Linux root.
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# Maps COM<n> of the prefix to the device behind link (Wine opens what the link points at; the
# real /dev/pts/N, not a link to it).
map_com() { ln -sfn "$(readlink -f "$2")" "$WINEPREFIX/dosdevices/com$1"; }

wait_for() {  # wait_for PATH PID LOG: until PATH exists, or fail when PID ends first
  for _ in $(seq 1 200); do
    [ -e "$1" ] && return 0
    if ! kill -0 "$2" 2>/dev/null; then cat "$3" >&2; return 1; fi
    sleep 0.05
  done
  return 1
}

# --- The prefix: made once, quietly (the first start of Wine takes a while). ---
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows.sh: making the Wine prefix in $WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w 2>/dev/null || true
fi
[ -d "$WINEPREFIX/dosdevices" ] || { fail "Wine prefix"; summary; exit 1; }
# One server for the whole run: started anew for each test program it would cost seconds a test.
# A first program, with nothing of ours on its standard streams, starts Wine's own services, which
# then live as long as the server: a test program that started them would leave them holding its
# output open, and whoever reads that output (CTest, the build's test discovery) waits for them.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

# --- The cross-build: tests without optimisation beyond -O1, no sanitizers. ---
start=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 >/dev/null
if cmake --build "$build"; then
  pass "cross-build of hendle-cli.exe and the tests ($((SECONDS - start)) s)"
else
  fail "cross-build"
  summary
  exit 1
fi

# --- The tests under Wine, with two joined COM ports for the driver's traffic tests. ---
python3 scripts/com-pair.py "$bench/pairA" "$bench/pairB" "$bench/stalled" >"$bench/pair.txt" 2>&1 &
pids+=($!)
if wait_for "$bench/stalled" "${pids[-1]}" "$bench/pair.txt"; then
  map_com 8 "$bench/pairA"
  map_com 9 "$bench/pairB"
  map_com 10 "$bench/stalled"
  export HENDLE_TEST_COM_PAIR="COM8 COM9 COM10"
else
  fail "joined COM ports for the driver's tests"
fi
# One test at a time: the driver's traffic tests share the two joined ports.
start=$SECONDS
if (cd "$build" && ctest --output-on-failure --timeout 300 >"$bench/ctest.txt" 2>&1); then
  pass "tests under Wine: $(grep -o '[0-9]*% tests passed.*' "$bench/ctest.txt" | head -n 1) ($((SECONDS - start)) s)"
else
  cat "$bench/ctest.txt"
  fail "tests under Wine: $(grep -o '[0-9]*% tests passed.*' "$bench/ctest.txt" | head -n 1)"
fi
skipped=$(grep -c "Skipped\|SKIPPED" "$bench/ctest.txt" || true)
[ "$skipped" -eq 0 ] || fail "$skipped tests under Wine were skipped"
tail -n 3 "$bench/ctest.txt"

# --- The simulator: Linux, on a pseudo-terminal. ---
sim=${HENDLE_SIM:-}
if [ -z "$sim" ]; then
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHENDLE_TESTS=OFF >/dev/null
  cmake --build "$native" --target hendle-sim >/dev/null
  sim="$native/sim/hendle-sim"
fi
cli="$build/cli/hendle-cli.exe"

# start_sim STATE [options]: starts the simulated Hendle at 1.50 on $bench/ttyHendle and maps COM7
# to it.
sim_pid=""
start_sim() {
  local state=$1
  shift
  rm -f "$bench/ttyHendle"
  "$sim" --port "$bench/ttyHendle" --family HQ --version 1.50 --state "$state" "$@" >"$bench/sim.txt" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  wait_for "$bench/ttyHendle" "$sim_pid" "$bench/sim.txt" || return 1
  map_com 7 "$bench/ttyHendle"
  cat "$bench/sim.txt"
}
stop_sim() {
  if kill -0 "$sim_pid" 2>/dev/null; then kill -TERM "$sim_pid"; fi
  wait "$sim_pid" 2>/dev/null || true
}
# What the state file says the instrument is: its identity, mode and whether its code is good.
state_field() { sed -n "s/.*\"$2\": *\"\{0,1\}\([^\",}]*\).*/\1/p" "$1" | head -n 1; }
runs_158() {
  local identity mode good
  identity=$(state_field "$1" identity)
  mode=$(state_field "$1" mode)
  good=$(state_field "$1" code_good)
  echo "windows.sh: the instrument: \"$identity\", $mode, code good: $good"
  [[ "$identity" == *1.58* ]] && [ "$mode" = application ] && [ "$good" = true ]
}
# run_cli LABEL: hendle-cli.exe updates whatever is on COM7; its output goes to $bench/LABEL.txt.
run_cli() {
  local status=0
  timeout 300 "$wine" "$cli" --port COM7 --yes --work-folder "$(winpath "$bench")\\work" \
    >"$bench/$1.txt" 2>&1 </dev/null || status=$?
  tail -n 4 "$bench/$1.txt"
  return "$status"
}

# --- An update through COM7. ---
start=$SECONDS
if start_sim "$bench/update.json"; then
  status=0
  run_cli update || status=$?
  stop_sim
  if [ "$status" -eq 0 ] && runs_158 "$bench/update.json"; then
    pass "hendle-cli.exe updated the simulated Hendle 1.50 -> 1.58 through COM7 ($((SECONDS - start)) s)"
  else
    cat "$bench/update.txt"
    fail "update through COM7 (hendle-cli.exe exit $status)"
  fi
else
  fail "the simulated Hendle did not start"
fi

# --- A power cut during the flash writes, then a second run that finishes the update. ---
start=$SECONDS
mkdir -p "$bench/cut"
if start_sim "$bench/cut.json" --cut-at write:40; then
  status=0
  run_cli cut-first || status=$?
  wait "$sim_pid" 2>/dev/null || true
  cut_line=$(grep -o "power cut after.*" "$bench/sim.txt" || true)
  mode=$(state_field "$bench/cut.json" mode)
  if [ "$status" -ne 0 ] && [ -n "$cut_line" ] && [ "$mode" = loader ]; then
    pass "the first run failed at the cut ($cut_line; the instrument waits in its loader)"
    status=0
    start_sim "$bench/cut.json" && run_cli cut-resume || status=$?
    stop_sim
    if [ "$status" -eq 0 ] && grep -q "Finishing the interrupted update" "$bench/cut-resume.txt" \
      && runs_158 "$bench/cut.json"; then
      pass "a second hendle-cli.exe run finished the interrupted update ($((SECONDS - start)) s)"
    else
      cat "$bench/cut-resume.txt"
      fail "resume after the cut (hendle-cli.exe exit $status)"
    fi
  else
    cat "$bench/cut-first.txt" "$bench/sim.txt"
    fail "the cut (hendle-cli.exe exit $status, sim: ${cut_line:-no cut}, mode ${mode:-?})"
  fi
else
  fail "the simulated Hendle with a cut did not start"
fi

# --- Two readers at once through COM8 and COM9, with events for a line controller. ---
start=$SECONDS
line_pids=()
for n in 8 9; do
  rm -f "$bench/line$n"
  "$sim" --port "$bench/line$n" --family HQ --version 1.50 --state "$bench/line$n.json" >"$bench/line$n-sim.txt" 2>&1 &
  line_pids+=($!)
  pids+=($!)
  wait_for "$bench/line$n" "$!" "$bench/line$n-sim.txt" && map_com "$n" "$bench/line$n"
done
status=0
timeout 300 "$wine" "$cli" --port COM8 --port COM9 --yes --events json \
  --work-folder "$(winpath "$bench")\\line-work" >"$bench/line-events.txt" 2>"$bench/line.txt" </dev/null || status=$?
for pid in "${line_pids[@]}"; do
  if kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; fi
  wait "$pid" 2>/dev/null || true
done
tail -n 4 "$bench/line.txt"
results_ok=$(grep -c '"event":"result","outcome":"updated","ok":true' "$bench/line-events.txt" || true)
if [ "$status" -eq 0 ] && [ "$results_ok" -eq 2 ] && runs_158 "$bench/line8.json" && runs_158 "$bench/line9.json" \
  && [ -f "$bench/line-work/ports/COM8_/Hendle Firmware Updater.errors.txt" ] \
  && [ -f "$bench/line-work/ports/COM9_/Hendle Firmware Updater.errors.txt" ]; then
  pass "hendle-cli.exe updated two simulated Hendles at once through COM8 and COM9, each in its own folder ($((SECONDS - start)) s)"
else
  cat "$bench/line.txt" "$bench/line-events.txt"
  fail "two readers at once (hendle-cli.exe exit $status, $results_ok results updated)"
fi

summary
exit "$failed"
