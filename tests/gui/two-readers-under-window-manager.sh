#!/usr/bin/env bash
# Two readers on one station, driven as an operator drives the real window: a virtual X display
# with a window manager (openbox), two hendle-sim readers on ports in bench-left and bench-right,
# real keys sent to whatever window the desktop has focused. Each reader's state file is the
# judge, compared before and after:
#
#   1. Both updates are cut in the upload (two records wait, one per port).
#   2. Both readers power up again in their loaders. On the left port the window offers Finish
#      Update; the choice lists both updates, the other port's marked so. The arrows choose
#      nothing, Space ticks the left reader's own update, Enter finishes it: the left reader runs
#      the new firmware with its own serial number, name, contrast and calibration.
#   3. The same on the right port, for the right reader's own update.
#   4. Start again on the right port: "Update Again?" (Cancel the default); Enter cancels, and
#      the reader is as it was.
#   5. The right reader is moved to the left port: the guard follows the reader, not the port
#      ("Update Again?" is asked there too), and Cancel leaves it as it was.
#
#   two-readers-under-window-manager.sh HENDLE_UPDATER HENDLE_SIM SOURCE_FOLDER
#
# Needs Xvfb, openbox and xdotool (scripts/install-deps.sh --window-manager). SHOTS=DIR keeps
# pictures of the screen at the port choices, the choice of whose update and a failure.
set -euo pipefail
updater=$1
simulator=$2
root=$3

# shellcheck source=scripts/lib/scratch-display.sh
source "$root/scripts/lib/scratch-display.sh"
scratch_begin two-readers
log="$work/work/Hendle Firmware Updater.errors.txt"
fail() {
  echo "two-readers: $*" >&2
  [ -n "${SHOTS:-}" ] && import -display "$display" -window root "$SHOTS/failed.png" 2>/dev/null
  echo "--- the updater's log:" >&2
  tail -n 30 "$log" >&2 2>/dev/null || true
  exit 1
}
step() { echo "two-readers: $*"; }

scratch_display
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
openbox >"$work/openbox.txt" 2>&1 &
pids+=($!)
sleep 1

declare -A reader
bench() { echo "$work/sims/bench-$1"; }
# Powers the reader of a bench up on a port (its own bench's unless named), with extra options.
power_up() {  # side [port-side] [options...]
  local side=$1 port_side=${2:-$1}
  shift; [ $# -gt 0 ] && shift
  mkdir -p "$(bench "$side")" "$(bench "$port_side")"
  "$simulator" --port "$(bench "$port_side")/port" --family HQ --version 1.50 \
    --state "$(bench "$side")/state.json" "$@" >>"$work/sim-$side.txt" 2>&1 &
  reader[$side]=$!
  pids+=($!)
  for _ in $(seq 1 100); do [ -e "$(bench "$port_side")/port" ] && return 0; sleep 0.05; done
  fail "the $side reader did not come up"
}
power_down() {  # side
  kill -TERM "${reader[$1]}" 2>/dev/null || true
  wait "${reader[$1]}" 2>/dev/null || true
}
# Waits for a reader that lost its power at its cut.
cut_down() {  # side
  for _ in $(seq 1 300); do kill -0 "${reader[$1]}" 2>/dev/null || return 0; sleep 0.1; done
  fail "the $1 reader was not cut"
}
# What a reader is (its state file without its clock), kept as name in the scratch folder.
keep_state() {  # side name
  python3 - "$(bench "$1")/state.json" "$work/$2.json" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
json.dump({k: d[k] for k in ("identity", "code_good", "settings", "data_records", "flash")}, open(sys.argv[2], "w"),
          sort_keys=True)
EOF
}
same_state() {  # side name: whether the reader is still what name kept
  keep_state "$1" now
  cmp -s "$work/now.json" "$work/$2.json"
}
# The right reader is another instrument: its own serial number, name, contrast and measurements.
power_up right "" --cut-at write:40
power_down right
python3 - "$(bench right)/state.json" <<'EOF'
import json, sys
path = sys.argv[1]
d = json.load(open(path))
d["settings"]["serial_number"] = "HQ2407999"
d["settings"]["name"] = "HQ-RIGHT"
d["settings"]["contrast"] = 3
json.dump(d, open(path, "w"))
EOF
power_up left "" --cut-at write:40
power_up right "" --cut-at write:40
keep_state left before-left
keep_state right before-right

"$updater" --work-folder "$work/work" --web-host http://127.0.0.1:9 >"$work/window.txt" 2>&1 &
pids+=($!)

wait_window() {  # title pattern: waits up to 60 s for a visible window of that title
  for _ in $(seq 1 600); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "no window \"$1\""
}
active() { xdotool getactivewindow getwindowname 2>/dev/null || true; }
wait_active() {  # title
  for _ in $(seq 1 100); do
    [ "$(active)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "\"$1\" does not have the focus; \"$(active)\" has"
}
key() { xdotool key --delay 150 "$@"; }
main_title="Hendle Firmware Updater"
# Lines the log has now: what comes after them is the next run's.
mark() { wc -l <"$log" 2>/dev/null || echo 0; }
since() { tail -n +"$(($1 + 1))" "$log" 2>/dev/null; }
wait_log() {  # mark pattern what
  for _ in $(seq 1 600); do
    since "$1" | grep -q "$2" && return 0
    sleep 0.1
  done
  fail "$3"
}
# The port list: left before right (its path sorts first), the board's own ports above them.
choose_port() {  # left|right [alone]
  wait_active "$main_title"
  [ -n "${SHOTS:-}" ] && import -display "$display" -window root "$SHOTS/choose-$1-$(date +%s%N).png"
  # Alt+P takes the keys to the port list; End there is its last row, the right reader's, and
  # the left reader's is the one above it (or the last, with one reader connected).
  key alt+p End
  [ "$1" = left ] && [ "${2:-}" != alone ] && key Up
  sleep 0.5
  [ -n "${SHOTS:-}" ] && import -display "$display" -window root "$SHOTS/chosen-$1-$(date +%s%N).png"
  true
}

wait_window "^Data Erase Warning\$"
wait_active "Data Erase Warning"
key Return
wait_active "$main_title"

step "1. both updates are cut in the upload"
for side in left right; do
  choose_port "$side"
  at=$(mark)
  key Return
  if [ "$side" = right ]; then
    # The left reader's update is not this reader's: it is put aside for its own instrument, and
    # the box says so.
    wait_window "^Settings File Kept\$"
    wait_active "Settings File Kept"
    key Return
  fi
  cut_down "$side"
  wait_window "Error|Not Finished"
  key Return
  wait_active "$main_title"
  since "$at" | grep -q "Update step: upload" || fail "the $side update did not reach its upload"
done

step "2. the left reader, back in its loader, finishes its own update"
power_up left
power_up right
# The window looks for new ports once a second.
sleep 2.5
choose_port left
at=$(mark)
key Return
wait_window "^Unfinished Updates\$"
wait_active "Unfinished Updates"
[ -n "${SHOTS:-}" ] && import -display "$display" -window root "$SHOTS/choice-left.png"
# Down and Up move the focus only; Space ticks the line under it, the left reader's own update.
key Down Up space
[ -n "${SHOTS:-}" ] && import -display "$display" -window root "$SHOTS/choice-left-ticked.png"
key Return
sleep 1
[ -n "${SHOTS:-}" ] && import -display "$display" -window root "$SHOTS/choice-left-after.png"
wait_log "$at" "Finished updating device" "the left reader's update was not finished"
sleep 1

step "3. the right reader finishes its own"
choose_port right
at=$(mark)
key Return
wait_window "^Unfinished Updates\$"
wait_active "Unfinished Updates"
key space Return
wait_log "$at" "Finished updating device" "the right reader's update was not finished"
sleep 1

keep_state left after-left
keep_state right after-right
if python3 - "$work" <<'EOF'
import json, os, sys
bl, al, br, ar = (json.load(open(os.path.join(sys.argv[1], name + ".json")))
                  for name in ("before-left", "after-left", "before-right", "after-right"))
problems = []
for side, before, after, serial in (("left", bl, al, "HQ2407135"), ("right", br, ar, "HQ2407999")):
    if after["identity"] != "HQ 1.58" or not after["code_good"]:
        problems.append(f"{side}: runs {after['identity']}, code good {after['code_good']}")
    for key in ("serial_number", "name", "contrast", "calibration", "adc15", "adc30"):
        if after["settings"].get(key) != before["settings"].get(key):
            problems.append(f"{side}: {key} {before['settings'].get(key)!r} became {after['settings'].get(key)!r}")
    if after["settings"].get("serial_number") != serial:
        problems.append(f"{side}: carries serial number {after['settings'].get('serial_number')}")
if al["flash"] != ar["flash"]:
    problems.append("the two readers' flash differs after the same update")
for p in problems:
    print("two-readers: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
then :; else fail "a reader is not what its own update makes of it"; fi

step "4. Start again on the right port asks, and Enter cancels"
choose_port right
at=$(mark)
key Return
wait_window "^Update Again\\?\$"
wait_active "Update Again?"
key Return
wait_active "$main_title"
sleep 1
same_state right after-right || fail "the right reader changed after Update Again? was cancelled"
since "$at" | grep -q "Update step: capture\|Update step: erase" && fail "an update ran after Update Again? was cancelled"

step "5. the right reader on the left port: the question follows it"
power_down left
power_down right
power_up right left
sleep 2.5
choose_port left alone
at=$(mark)
key Return
wait_window "^Update Again\\?\$"
wait_active "Update Again?"
key Escape
wait_active "$main_title"
sleep 1
same_state right after-right || fail "the right reader changed on the left port"
same_state left after-left || fail "the left reader's state file changed while it was off"
step "both readers carry their own settings, and nothing was loaded twice"
