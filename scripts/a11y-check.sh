#!/usr/bin/env bash
# Reads the real window through the accessibility bus (AT-SPI), as a screen reader on Linux does:
# starts hendle-updater on a virtual X display (Xvfb) with a session bus of its own and the
# toolkit's accessibility bridge on, opens its windows one after another (scripts/a11y-check.py
# says which), lists every control a reader stops at with its name and description, then updates
# a simulated Hendle and lists what the status line told the readers meanwhile (each status once,
# the first one too), opens "Update Again?", and on a second reader cut in its upload the
# failure's box, the quit question and the choice of whose update it is, which it answers with a
# reader's own toggle. Exits 1, listing them, when a control has no name (a drop-down list no
# label), a status was not told or told twice, or a box or the choice could not be used from the
# bus.
#
#   bash scripts/a11y-check.sh [--tree]
#
#   --tree   print every node of each window, not only the stops
#
# HENDLE_BUILD names a build folder that already holds hendle-updater and hendle-sim (default:
# build/release, configured and built here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh --a11y

build=${HENDLE_BUILD:-build/release}
if [ -z "${HENDLE_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHENDLE_TESTS=OFF >/dev/null
  cmake --build "$build" --target hendle-updater hendle-sim
fi
program=$(cd "$build/gui" && pwd)/hendle-updater
sim=$(cd "$build/sim" && pwd)/hendle-sim
for p in "$program" "$sim"; do [ -x "$p" ] || { echo "a11y-check: no $p" >&2; exit 2; }; done

# shellcheck source=scripts/lib/scratch-display.sh
source "$root/scripts/lib/scratch-display.sh"
scratch_begin a11y-check

scratch_display
# The bridge talks to the accessibility bus whether or not a reader has asked for it.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# A Hendle of an older firmware, at no line rate of its own: the update is quick.
"$sim" --port "$work/reader" --family HQ --version 1.50 --state "$work/reader.json" >"$work/sim.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e "$work/reader" ] && break; sleep 0.05; done
[ -e "$work/reader" ] || { cat "$work/sim.txt" >&2; echo "a11y-check: no simulated instrument" >&2; exit 2; }

# The stand-in web service, so that the feedback form opens.
mkdir -p "$work/feedback"
web_host=$(bash scripts/web-stub.sh --store "$work/feedback" --pid-file "$work/web-stub.pid")

# The session bus starts the accessibility bus and its registry on demand, and ends them with it.
# Debian's python3 is the one with the bus's client library.
dbus-run-session -- /usr/bin/python3 scripts/a11y-check.py --program "$program" --work "$work" --port "$work/reader" \
  --web-host "$web_host" --sim "$sim" "$@" 2> >(grep -v -e 'Failed to set fd limit' -e 'Activating service' \
    -e 'Successfully activated service' -e 'SpiRegistry daemon is running' -e 'X connection to' >&2)
