#!/usr/bin/env bash
# Fuzzes everything the updater reads from outside (fuzz/README.md): builds the libFuzzer targets
# with clang in build/fuzz and runs them.
#
#   bash scripts/fuzz.sh [SECONDS]   each target for SECONDS (default 60), one after the other
#   bash scripts/fuzz.sh --regress   each target once over its seeds and fuzz/regressions/
#   bash scripts/fuzz.sh --smoke     what CI runs: --regress, then three seconds of each target
#
# FUZZ_TARGETS="loader sdi12" limits a run to those targets; FUZZ_ARGS adds libFuzzer options.
# Inputs that crash a target are kept in fuzz/findings/<target>/; the corpus each target grows is
# kept in build/fuzz/corpus/<target>/. The exit status is 1 when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=fuzz
seconds=60
case "${1:-}" in
  --regress) mode=regress ;;
  --smoke) mode=smoke ;;
  "") ;;
  *[!0-9]*) echo "usage: bash scripts/fuzz.sh [SECONDS | --regress | --smoke]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

bash scripts/install-deps.sh --fuzz

build=build/fuzz
# -O1 and a unity build make it in half the time -O2 took (about 1 minute against 2.5 on a 2-core
# machine).
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DHENDLE_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_all hendle-fwgen

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] && targets+=("$(basename "$bin" | sed 's/^fuzz_//')")
  done
fi

# Seeds: the committed ones, and those made from the project's own fixtures.
seeds="$build/seeds"
for t in "${targets[@]}"; do
  rm -rf "${seeds:?}/$t"
  mkdir -p "$seeds/$t"
  if [ -d "fuzz/corpus/$t" ]; then cp fuzz/corpus/"$t"/* "$seeds/$t/" 2>/dev/null || true; fi
done
if [ -d "$seeds/ti_text" ]; then
  images=$(mktemp -d)
  ASAN_OPTIONS=detect_leaks=0 "$build/firmware/hendle-fwgen" --family HQ --version 1.58 --hver C --out "$images" >/dev/null
  for f in "$images"/*.txt; do
    { basename "$f"; cat "$f"; } >"$seeds/ti_text/generated-$(basename "$f" .txt | tr ' ' '_')"
  done
  rm -rf "$images"
fi
golden=tests/session/golden
if [ -d "$seeds/settings_file" ]; then
  { printf '\016'; cat "$golden/hendle.settings.txt"; } >"$seeds/settings_file/golden-hendle"
  { printf '\003'; cat "$golden/orlan.settings.txt"; } >"$seeds/settings_file/golden-orlan"
  { printf '\012'; cat "$golden/sensor.settings.txt"; } >"$seeds/settings_file/golden-sensor"
fi
if [ -d "$seeds/record_sets" ]; then
  { printf '\001'; cat "$golden/orlan.settings.txt"; } >"$seeds/record_sets/golden-orlan-users"
  { printf '\000'; cat "$golden/hendle.settings.txt"; } >"$seeds/record_sets/golden-hendle-equations"
fi

dict_for() {
  case "$1" in
    ti_text | settings_file | record_sets | update_record | sim_announcement | version_document | signature_file) echo "$root/fuzz/files.dict" ;;
    *) echo "$root/fuzz/replies.dict" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
regress() {
  local t=$1 bin=$root/$build/fuzz/fuzz_$1
  local inputs=("$root/$seeds/$t")
  [ -d "fuzz/regressions/$t" ] && inputs+=("$root/fuzz/regressions/$t")
  echo "== $t: seeds and regression inputs"
  if ! (cd "$root/$build" && "$bin" -runs=0 "${inputs[@]}" >"$root/$build/$t.regress.log" 2>&1); then
    tail -n 40 "$root/$build/$t.regress.log"
    failed+=("$t (regression)")
  fi
}
fuzz() {
  local t=$1 secs=$2 bin=$root/$build/fuzz/fuzz_$1
  local corpus=$root/$build/corpus/$t findings=$root/fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  local extra=()
  [ -d "fuzz/regressions/$t" ] && extra+=("$root/fuzz/regressions/$t")
  echo "== $t: fuzzing for ${secs}s"
  # -max_len keeps mutations small even where a seed is a whole firmware file.
  # shellcheck disable=SC2086
  if ! (cd "$findings" && nice -n 10 "$bin" -max_total_time="$secs" -max_len=16384 -timeout=10 \
          -dict="$(dict_for "$t")" -artifact_prefix="$findings/" -print_final_stats=1 ${FUZZ_ARGS:-} \
          "$corpus" "$root/$seeds/$t" "${extra[@]}" >"$root/$build/$t.fuzz.log" 2>&1); then
    tail -n 60 "$root/$build/$t.fuzz.log"
    echo "== $t: FAILED; the input is in $findings/"
    failed+=("$t")
  else
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$root/$build/$t.fuzz.log" | tr -s ' ' | sed 's/^/   /'
  fi
}

for t in "${targets[@]}"; do
  case "$mode" in
    regress) regress "$t" ;;
    smoke) regress "$t"; fuzz "$t" 3 ;;
    fuzz) fuzz "$t" "$seconds" ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets passed"
