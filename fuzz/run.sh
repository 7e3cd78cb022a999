#!/usr/bin/env bash
# Fuzzes the program through standard input with AFL++ for SECONDS seconds
# (60 when not given), starting from the small inputs in fuzz/seeds/. Prints
# the runs done and the crashes and hangs found, keeps each finding in
# fuzz/findings/, and exits 1 on any crash or hang; a run longer than a second
# counts as a hang.
#
# Usage: fuzz/run.sh [SECONDS]
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
findings=$here/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# With the undefined-behaviour sanitizer, so that an overflow shows as a crash.
# The address sanitizer would cost ten times the runs here; the tests run on
# a build with it.
export AFL_USE_UBSAN=1 AFL_QUIET=1
cmake -S "$here/.." -B "$work/build" -DCMAKE_CXX_COMPILER=afl-clang-fast++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF > "$work/build.log"
cmake --build "$work/build" >> "$work/build.log"
program=$work/build/maggiorenni

# A seed that already crashes or hangs is a finding too; the fuzzer itself
# would only set it aside.
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
mkdir -p "$work/found"
for seed in "$here"/seeds/*; do
  status=0
  timeout 1 "$program" < "$seed" > /dev/null 2>&1 || status=$?
  case $status in
    0 | 1) ;;
    124) cp "$seed" "$work/found/hangs-seed-$(basename "$seed")" ;;
    *) cp "$seed" "$work/found/crashes-seed-$(basename "$seed")" ;;
  esac
done

AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 \
  afl-fuzz -i "$here/seeds" -o "$work/out" -t 1000 -V "$seconds" -- "$program" \
  > "$work/afl.log" 2>&1 || { tail -n 20 "$work/afl.log" >&2; exit 2; }

for kind in crashes hangs; do
  for file in "$work/out/default/$kind"/id:*; do
    [ -e "$file" ] && cp "$file" "$work/found/$kind-$(basename "$file" | tr ':,' '-_')"
  done
done
crashes=$(find "$work/found" -name 'crashes-*' | wc -l)
hangs=$(find "$work/found" -name 'hangs-*' | wc -l)
runs=$(awk '$1 == "execs_done" { print $3 }' "$work/out/default/fuzzer_stats")
echo "fuzzed for $seconds s: $runs runs, $crashes crashes, $hangs hangs"
if [ "$crashes" -gt 0 ] || [ "$hangs" -gt 0 ]; then
  mkdir -p "$findings"
  cp "$work/found"/* "$findings"/
  echo "findings kept in $findings"
  exit 1
fi
