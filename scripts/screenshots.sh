#!/usr/bin/env bash
# Takes pictures of the real window on a virtual X display (Xvfb): idle after start-up, during an
# update of a simulated Hendle paced at its line rate, a question (an instrument whose firmware
# is newer than the carried image), the about box, and with the stand-in web service the start-up
# version check's offer of a newer version and the feedback form. Writes them to docs/images/ (or the folder
# given) for the README; a person can run it to look at the window without a screen.
#
#   bash scripts/screenshots.sh [FOLDER]
#
# HENDLE_BUILD names a build folder that already holds hendle-updater and hendle-sim (default:
# build/release, configured and built here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/images}
mkdir -p "$out"
out=$(cd "$out" && pwd)

bash scripts/install-deps.sh --screenshots

build=${HENDLE_BUILD:-build/release}
if [ -z "${HENDLE_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHENDLE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target hendle-updater hendle-sim

# shellcheck source=scripts/lib/scratch-display.sh
source "$root/scripts/lib/scratch-display.sh"
scratch_begin screenshots

scratch_display
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done

# The screen has no window manager: the window and its message boxes sit where Qt centres them.
# A picture is the whole screen cut to what is drawn on it.
shot() {
  sleep 0.5
  import -display "$display" -window root "$work/screen.png"
  convert "$work/screen.png" -trim +repage "$out/$1.png"
  echo "screenshots: $out/$1.png"
}
wait_window() {  # title, seconds
  xdotool search --sync --onlyvisible --name "$1" >/dev/null 2>&1 &
  local waiter=$!
  for _ in $(seq 1 $(($2 * 10))); do
    kill -0 "$waiter" 2>/dev/null || return 0
    sleep 0.1
  done
  kill "$waiter" 2>/dev/null || true
  echo "screenshots: no window \"$1\" within $2 s" >&2
  return 1
}
# Keys go to the window that has the focus, and without a window manager nothing gives it one:
# focus the named window (a message box, or the main window) first.
press() {  # title, keys...
  local title=$1 id
  shift
  id=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
  [ -n "$id" ] || { echo "screenshots: no window \"$title\" to press $* in" >&2; return 1; }
  xdotool windowfocus --sync "$id" key --delay 150 "$@"
}
main="Hendle Firmware Updater"
start_sim() {  # name, version
  "$build/sim/hendle-sim" --port "$work/$1" --family HQ --version "$2" --state "$work/$1.json" \
    --baud-emulation >"$work/$1.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [ -e "$work/$1" ] && return 0; sleep 0.05; done
  cat "$work/$1.txt" >&2
  return 1
}
# The web service is the stand-in on a loopback port; its version document names the carried
# version until part 3 makes a newer one.
mkdir -p "$work/docs/versionfinder" "$work/feedback"
echo "1.58 https://www.velmora.com/software/hendle-firmware-updater" >"$work/docs/versionfinder/Hendle-C-Firmware.txt"
web_host=$(bash scripts/web-stub.sh --docs "$work/docs" --store "$work/feedback" --pid-file "$work/web-stub.pid")
start_window() {  # port ("" for none: the window chooses as on its first start)
  local port=()
  [ -n "$1" ] && port=(--port "$1")
  "$build/gui/hendle-updater" "${port[@]}" --work-folder "$work/work" --web-host "$web_host" \
    >"$work/window.txt" 2>&1 &
  window_pid=$!
  pids+=($window_pid)
  wait_window "Hendle Firmware Updater" 20
  # The data-erase warning follows the window at once; the pictures start after it.
  wait_window "Data Erase Warning" 10 && press "Data Erase Warning" Return
}

# 1. The first start (no port saved or named: the simulated reader is chosen), an update under
# way, its end (the list names the new version), the about box, the diagnostic log, the update
# history and its settings written back.
start_sim reader 1.50
start_window ""
shot window-idle
press "$main" ctrl+f
# The upload, most of an update's time, is under way after about ten seconds at the line rate.
sleep 14
shot window-updating
# A paced update takes about 35 s; its end is in the status line and in the log.
for _ in $(seq 1 360); do
  grep -qs "Finished updating device" "$work/work/$main.errors.txt" && break
  sleep 0.5
done
shot window-done
press "$main" alt+h Up Return
wait_window "About $main" 10
shot window-about
press "About $main" Return
# Help menu from the bottom: About, Check for Newer Firmware Version, Send Feedback, Show Log.
press "$main" alt+h Up Up Up Up Return
wait_window "Diagnostic Log" 10
shot window-log
press "Diagnostic Log" Escape
# File > Update History: the update just made, with the settings it archived.
press "$main" alt+f h
wait_window "Update History" 10
shot window-history
# Its settings written back to the reader: the question, then the status line.
press "Update History" alt+r
wait_window "Restore Settings" 10
shot window-restore-question
press "Restore Settings" Return
for _ in $(seq 1 120); do
  grep -qs "were written back to your" "$work/work/$main.errors.txt" && break
  sleep 0.5
done
shot window-restored
press "$main" ctrl+q
wait "$window_pid" 2>/dev/null || true

# The help at a scale factor of 2 on the same 1024x768 screen: it scrolls, and OK stays on it.
QT_SCALE_FACTOR=2 start_window "$work/reader"
press "$main" F1
wait_window "Help" 10
shot window-help-scale2
press "Help" Return
press "$main" ctrl+q
wait "$window_pid" 2>/dev/null || true

# 2. A question: the instrument's firmware is newer than the carried image.
start_sim newer 1.60
start_window "$work/newer"
press "$main" ctrl+f
wait_window "Newer Firmware" 30
shot window-question
press "Newer Firmware" Escape
sleep 1
press "$main" ctrl+q
wait "$window_pid" 2>/dev/null || true

# 3. The web service names a newer version: the start-up check offers it; then the feedback form.
echo "1.60 https://www.velmora.com/software/hendle-updater-1.60.exe" >"$work/docs/versionfinder/Hendle-C-Firmware.txt"
start_sim third 1.50
start_window "$work/third"
wait_window "New Version Available" 20
shot window-new-version
press "New Version Available" Escape
sleep 1
# Help menu from the bottom: About, Check for Newer Firmware Version, Send Feedback to Velmora...
press "$main" alt+h Up Up Up Return
wait_window "Send Feedback to Velmora" 20
press "Send Feedback to Velmora" ctrl+a
xdotool type --delay 40 "Ann Lee"
press "Send Feedback to Velmora" Tab Tab
xdotool type --delay 40 "ann.lee@survey.example"
shot window-feedback
press "Send Feedback to Velmora" Escape
press "$main" ctrl+q
wait "$window_pid" 2>/dev/null || true
