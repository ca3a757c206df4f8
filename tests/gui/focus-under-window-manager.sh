#!/usr/bin/env bash
# The feedback form's box under a real window manager (openbox on a virtual X display), with real
# keys sent to whatever window the desktop has focused, as an operator's keyboard does: Help > Send
# Feedback, Enter with the name empty, Enter on "Missing Information". The focus must be back in the
# form, and the next Enter must ask for the name again, never start an update behind the form (the
# log would name the update's first step).
#
#   focus-under-window-manager.sh HENDLE_UPDATER SOURCE_FOLDER
#
# Needs Xvfb, openbox, xdotool (scripts/install-deps.sh --window-manager) and PHP for the stand-in
# web service the form checks before it opens.
set -euo pipefail
updater=$1
root=$2

# shellcheck source=scripts/lib/scratch-display.sh
source "$root/scripts/lib/scratch-display.sh"
scratch_begin focus-under-window-manager
fail() {
  echo "focus-under-window-manager: $*" >&2
  echo "--- the updater's log:" >&2
  tail -n 20 "$work/work/Hendle Firmware Updater.errors.txt" >&2 2>/dev/null || true
  exit 1
}

scratch_display
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
openbox >"$work/openbox.txt" 2>&1 &
pids+=($!)
sleep 1

web_host=$(bash "$root/scripts/web-stub.sh" --store "$work/feedback" --pid-file "$work/web-stub.pid")
"$updater" --port /nonexistent/hendle-focus --work-folder "$work/work" --web-host "$web_host" >"$work/window.txt" 2>&1 &
pids+=($!)
log="$work/work/Hendle Firmware Updater.errors.txt"

wait_window() {  # title: waits up to 20 s for a visible window of exactly that title
  for _ in $(seq 1 200); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "no window \"$1\""
}
active() { xdotool getactivewindow getwindowname 2>/dev/null || true; }
wait_active() {  # title
  for _ in $(seq 1 50); do
    [ "$(active)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "\"$1\" does not have the focus; \"$(active)\" has"
}
# Keys go where the desktop put the focus: nothing here chooses a window for them.
key() { xdotool key --delay 100 "$@"; }

wait_window "Hendle Firmware Updater"
wait_window "Data Erase Warning"
wait_active "Data Erase Warning"
key Return
wait_active "Hendle Firmware Updater"
key alt+h f
wait_window "Send Feedback to Velmora"
wait_active "Send Feedback to Velmora"
key Return
wait_window "Missing Information"
wait_active "Missing Information"
key Return
sleep 1
echo "focus-under-window-manager: \"Missing Information\" closed"
wait_active "Send Feedback to Velmora"
key Return
wait_window "Missing Information"
sleep 1
if grep -qs "Update step:" "$log"; then fail "an update started behind the feedback form"; fi
# The desktop's focus on the main window all the same: Enter there starts nothing and brings the form
# (and its box) to the front.
key Return
sleep 0.5
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Hendle Firmware Updater$' | head -n 1)" 2>/dev/null || true
key Return
sleep 1
if grep -qs "Update step:" "$log"; then fail "Enter on the main window started an update behind the feedback form"; fi
echo "focus-under-window-manager: the form keeps the focus and nothing started behind it"
