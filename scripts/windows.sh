#!/usr/bin/env bash
# The Windows build, proved under Wine: installs what is missing (mingw-w64, Wine), cross-builds
# hendle-cli.exe and the tests that need no pseudo-terminal into build/windows, runs those tests
# under Wine (the serial driver's traffic tests over two COM ports joined by scripts/com-pair.py,
# and a third whose line stalls),
# then, at the same time, updates the Linux simulator from 1.50 to 1.58 with hendle-cli.exe through
# a COM port that Wine maps to the simulator's pseudo-terminal, cuts the power in the middle of
# another update and has a second run finish it, and updates two simulators at once in one run
# (COM8 and COM9, with events). Prints a summary; exits non-zero when anything failed.
# The simulator is built in build/release as scripts/run.sh builds it, unless HENDLE_SIM names a
# hendle-sim already built (scripts/test.sh passes its own).
#
#   bash scripts/windows.sh            all of it
#   bash scripts/windows.sh --build    only the cross-build
#   bash scripts/windows.sh --run      only what runs under Wine, over an earlier cross-build
# (scripts/test.sh builds first, then runs this under Wine while the native tests run: the updates
# under Wine spend most of their time waiting.)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

phase=all
case "${1:-}" in
  --build) phase=build ;;
  --run) phase=run ;;
  "") ;;
  *) echo "usage: bash scripts/windows.sh [--build | --run]" >&2; exit 2 ;;
esac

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
    "$WINEPREFIX"/dosdevices/com10 "$WINEPREFIX"/dosdevices/com11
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

# --- The cross-build: tests without optimisation beyond -O1, no sanitizers, a unity build. ---
if [ "$phase" != run ]; then
  start=$SECONDS
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
  if cmake --build "$build"; then
    pass "cross-build of hendle-cli.exe and the tests ($((SECONDS - start)) s)"
  else
    fail "cross-build"
    summary
    exit 1
  fi
  if [ "$phase" = build ]; then
    summary
    exit 0
  fi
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
# Tests that failed without printing anything at all: Wine did not start their program (gtest
# prints its banner first), which happens now and then under load. Empty when any failed test
# printed something.
never_started() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; out = 0; lines = 0; next }
    /^Output:$/ { out = 1; next }
    out && /^-+$/ { next }
    out && /^<end of output>$/ { out = 0; next }
    out { lines++ }
    /^Test Failed\.$/ { failed++; if (lines == 0) silent[name] = 1 }
    END { n = 0; for (t in silent) n++; if (n == failed) for (t in silent) print t }
  ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null
}
if (cd "$build" && ctest --output-on-failure --timeout 300 >"$bench/ctest.txt" 2>&1); then
  pass "tests under Wine: $(grep -o '[0-9]*% tests passed.*' "$bench/ctest.txt" | head -n 1) ($((SECONDS - start)) s)"
elif [ -n "$(never_started)" ] &&
     (cd "$build" && ctest --rerun-failed --output-on-failure --timeout 300 >"$bench/ctest-again.txt" 2>&1); then
  pass "tests under Wine: all passed, $(never_started | wc -l) of them on a second start after Wine did not start them ($(never_started | tr '\n' ' '))"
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

# The three updates below run at the same time, each on its own COM ports, and each tells its
# outcome in a file of its own: under Wine an update spends most of its minute waiting.
note() { echo "$2" >>"$bench/$1.result"; }

# start_sim NAME COM STATE [options]: starts a simulated Hendle at 1.50 on $bench/NAME and maps COM
# to it; its process id goes to $bench/NAME.pid.
start_sim() {
  local name=$1 com=$2 state=$3
  shift 3
  rm -f "$bench/$name"
  "$sim" --port "$bench/$name" --family HQ --version 1.50 --state "$state" "$@" >"$bench/$name-sim.txt" 2>&1 &
  local pid=$!
  echo "$pid" >"$bench/$name.pid"
  wait_for "$bench/$name" "$pid" "$bench/$name-sim.txt" || return 1
  map_com "$com" "$bench/$name"
}
stop_sim() {
  local pid
  pid=$(cat "$bench/$1.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; fi
  wait "$pid" 2>/dev/null || true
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
# run_cli LABEL COM FOLDER [ARG...]: hendle-cli.exe updates whatever is on COM; its output goes
# to $bench/LABEL.txt.
run_cli() {
  local status=0 label=$1 com=$2 folder=$3
  shift 3
  timeout 300 "$wine" "$cli" --port "COM$com" --yes --work-folder "$(winpath "$bench")\\$folder" "$@" \
    >"$bench/$label.txt" 2>&1 </dev/null || status=$?
  tail -n 4 "$bench/$label.txt"
  return "$status"
}

# --- An update through COM7. ---
plain_update() {
  local start=$SECONDS status=0
  if ! start_sim plain 7 "$bench/update.json"; then
    note plain "FAIL  the simulated Hendle did not start"
    return
  fi
  run_cli update 7 work || status=$?
  stop_sim plain
  if [ "$status" -eq 0 ] && runs_158 "$bench/update.json"; then
    note plain "PASS  hendle-cli.exe updated the simulated Hendle 1.50 -> 1.58 through COM7 ($((SECONDS - start)) s)"
  else
    cat "$bench/update.txt"
    note plain "FAIL  update through COM7 (hendle-cli.exe exit $status)"
  fi
}

# --- A power cut during the flash writes (COM11), then a second run that finishes the update. ---
cut_and_resume() {
  local start=$SECONDS status=0 cut_line mode
  if ! start_sim cut 11 "$bench/cut.json" --cut-at write:40; then
    note cut "FAIL  the simulated Hendle with a cut did not start"
    return
  fi
  run_cli cut-first 11 cut-work || status=$?
  stop_sim cut
  cut_line=$(grep -o "power cut after.*" "$bench/cut-sim.txt" || true)
  mode=$(state_field "$bench/cut.json" mode)
  if [ "$status" -eq 0 ] || [ -z "$cut_line" ] || [ "$mode" != loader ]; then
    cat "$bench/cut-first.txt" "$bench/cut-sim.txt"
    note cut "FAIL  the cut (hendle-cli.exe exit $status, sim: ${cut_line:-no cut}, mode ${mode:-?})"
    return
  fi
  note cut "PASS  the first run failed at the cut ($cut_line; the instrument waits in its loader)"
  status=0
  # Waiting in its loader the Hendle cannot show whose it is: the run names its update.
  if start_sim cut 11 "$bench/cut.json"; then
    run_cli cut-resume 11 cut-work --finish HQ2407135 || status=$?
  else
    status=1
  fi
  stop_sim cut
  if [ "$status" -eq 0 ] && grep -q "Finishing the interrupted update" "$bench/cut-resume.txt" \
    && runs_158 "$bench/cut.json"; then
    note cut "PASS  a second hendle-cli.exe run finished the interrupted update ($((SECONDS - start)) s)"
  else
    cat "$bench/cut-resume.txt"
    note cut "FAIL  resume after the cut (hendle-cli.exe exit $status)"
  fi
}

# --- Two readers at once through COM8 and COM9, with events for a line controller. ---
two_at_once() {
  local start=$SECONDS status=0 results_ok
  for n in 8 9; do
    start_sim "line$n" "$n" "$bench/line$n.json" || { note line "FAIL  the simulated Hendle on COM$n did not start"; return; }
  done
  timeout 300 "$wine" "$cli" --port COM8 --port COM9 --yes --events json \
    --work-folder "$(winpath "$bench")\\line-work" >"$bench/line-events.txt" 2>"$bench/line.txt" </dev/null || status=$?
  stop_sim line8
  stop_sim line9
  tail -n 4 "$bench/line.txt"
  results_ok=$(grep -c '"event":"result","outcome":"updated","ok":true' "$bench/line-events.txt" || true)
  if [ "$status" -eq 0 ] && [ "$results_ok" -eq 2 ] && runs_158 "$bench/line8.json" && runs_158 "$bench/line9.json" \
    && [ -f "$bench/line-work/ports/COM8_/Hendle Firmware Updater.errors.txt" ] \
    && [ -f "$bench/line-work/ports/COM9_/Hendle Firmware Updater.errors.txt" ]; then
    note line "PASS  hendle-cli.exe updated two simulated Hendles at once through COM8 and COM9, each in its own folder ($((SECONDS - start)) s)"
  else
    cat "$bench/line.txt" "$bench/line-events.txt"
    note line "FAIL  two readers at once (hendle-cli.exe exit $status, $results_ok results updated)"
  fi
}

start=$SECONDS
plain_update &
flows=($!)
cut_and_resume &
flows+=($!)
two_at_once &
flows+=($!)
pids+=("${flows[@]}")
wait "${flows[@]}" || true
for flow in plain cut line; do
  while IFS= read -r line; do
    case "$line" in
      PASS*) pass "${line#PASS  }" ;;
      *) fail "${line#FAIL  }" ;;
    esac
  done <"$bench/$flow.result" 2>/dev/null || fail "the $flow flow told nothing"
done
echo "windows.sh: the three updates took $((SECONDS - start)) s together"

summary
exit "$failed"
