#!/usr/bin/env bash
# Reports, on this machine, what a user waits for against what the protocol makes unavoidable:
#   1. a whole update of the simulated reader at line rate, stage by stage, beside each stage's
#      floor (hendle-bench);
#   2. loading and dumping a 1 MB TI-Text file with hendle-cli, beside srec_cat doing the same
#      conversion (time and peak memory);
#   3. hendle-cli's peak memory during a whole update of hendle-sim (as scripts/run.sh runs it);
#   4. 1, 8 and 64 simulated readers updated at once by one hendle-cli, at line rate, side by
#      side, with the ratio of each to one alone (the bar: 64 within 1.05 times one).
# It only reports: timings vary on a shared machine, so nothing here fails on a figure. Installs
# what is missing and builds like scripts/run.sh. Arguments go to hendle-bench (e.g. --runs 5).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHENDLE_TESTS=OFF >/dev/null
cmake --build "$build" --target hendle-bench hendle-cli hendle-sim hendle-fwgen

work=$(mktemp -d "${TMPDIR:-/tmp}/hendle-bench.XXXXXX")
sim_pid=""
line_pids=()
cleanup() {
  for pid in $sim_pid "${line_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

cli="$build/cli/hendle-cli"
repeats=5

# Runs a command $repeats times; prints the best and the median wall time in ms and the largest
# peak resident memory in KB. The command's own output goes to $work/last.txt.
measure() {
  local times=() peak=0 kb start end
  for _ in $(seq 1 "$repeats"); do
    start=$EPOCHREALTIME
    if ! /usr/bin/time -f '%M' -o "$work/rss.txt" "$@" >"$work/last.txt" 2>&1; then
      echo "bench.sh: failed: $*" >&2
      cat "$work/last.txt" >&2
      return 1
    fi
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
    kb=$(tail -n 1 "$work/rss.txt")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v peak="$peak" \
    '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
       printf "%9.1f %9.1f %9.1f", t[1], m, peak / 1024 }'
}

echo "== 1. A whole update of the simulated Hendle at line rate"
echo
"$build/bench/hendle-bench" "$@"

echo
echo "== 2. A 1 MB TI-Text file: loaded and written out again ($repeats runs each)"
echo
mkdir -p "$work/fw"
"$build/firmware/hendle-fwgen" --family HQ --version 1.58 --pad-to 1048576 --out "$work/fw" >/dev/null
file="$work/fw/HQ 1.58.txt"
printf '%-52s %9s %9s %9s\n' "" "best ms" "median" "peak MB"
printf '%-52s %s\n' "hendle-cli --rep --firmware FILE --dump-image OUT" \
  "$(measure "$cli" --rep --firmware "$file" --dump-image "$work/dump.txt" --work-folder "$work/cli")"
printf '%-52s %s\n' "srec_cat FILE -ti_txt -o OUT -ti_txt" \
  "$(measure srec_cat "$file" -ti_txt -o "$work/srec.txt" -ti_txt)"
printf '%-52s %s\n' "hendle-cli at rest (no file, no port)" \
  "$(measure "$cli" --work-folder "$work/cli")"
echo
echo "FILE: $(stat -c %s "$file") bytes, $(grep -c '^@' "$file") records; hendle-cli's listing" \
  "$(stat -c %s "$work/dump.txt") bytes, srec_cat's $(stat -c %s "$work/srec.txt") bytes."

echo
echo "== 3. hendle-cli's peak memory during a whole update of hendle-sim (as scripts/run.sh runs it)"
echo
port="$work/ttyHendle"
"$build/sim/hendle-sim" --port "$port" --family HQ --version 1.50 --state "$work/hendle-state.json" \
  >"$work/sim.txt" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -e "$port" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    cat "$work/sim.txt" >&2
    echo "bench.sh: the simulated Hendle did not start" >&2
    exit 1
  fi
  sleep 0.05
done
start=$EPOCHREALTIME
if ! /usr/bin/time -f '%M' -o "$work/rss.txt" "$cli" --port "$port" --work-folder "$work/update" --yes \
    >"$work/update.txt" 2>&1; then
  cat "$work/update.txt" >&2
  echo "bench.sh: the update of the simulated Hendle failed" >&2
  exit 1
fi
end=$EPOCHREALTIME
awk -v kb="$(tail -n 1 "$work/rss.txt")" -v a="$start" -v b="$end" \
  'BEGIN { printf "hendle-cli: peak %.1f MB resident; the update took %.1f s (unpaced, as run.sh runs it)\n", kb / 1024, b - a }'

echo
echo "== 4. 1, 8 and 64 readers updated at once, at line rate, side by side"
echo
# Starts a paced simulated reader on $work/line/NAME; its pid joins line_pids.
start_paced_reader() {
  "$build/sim/hendle-sim" --port "$work/line/$1" --family HQ --version 1.50 --state "$work/line/$1.json" \
    --baud-emulation >"$work/line/$1.txt" 2>&1 &
  line_pids+=($!)
  for _ in $(seq 1 100); do
    [ -e "$work/line/$1" ] && return 0
    sleep 0.05
  done
  cat "$work/line/$1.txt" >&2
  echo "bench.sh: the simulated reader $1 did not start" >&2
  exit 1
}
# Updates the readers named, all in one run; prints the seconds it took.
update_line() {
  local args=() start end
  for name in "$@"; do args+=(--port "$work/line/$name"); done
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%M' -o "$work/line/rss.txt" "$cli" "${args[@]}" --work-folder "$work/line/work" --yes \
      >"$work/line/update.txt" 2>&1; then
    cat "$work/line/update.txt" >&2
    echo "bench.sh: the update of $* failed" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}
mkdir -p "$work/line"
start_paced_reader alone
one=$(update_line alone)
printf "%3d at once: %6.1f s\n" 1 "$one"
for count in 8 64; do
  names=()
  for i in $(seq 1 "$count"); do
    start_paced_reader "n$count-$i"
    names+=("n$count-$i")
  done
  rm -rf "$work/line/work"
  took=$(update_line "${names[@]}")
  awk -v n="$count" -v t="$took" -v one="$one" -v kb="$(tail -n 1 "$work/line/rss.txt")" 'BEGIN {
    printf "%3d at once: %6.1f s (ratio %.2f to one alone; hendle-cli peak %.1f MB resident)\n", n, t, t / one, kb / 1024 }'
done
