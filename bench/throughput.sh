#!/usr/bin/env bash
# Times the program on a large input file beside mawk and gawk writing the same
# bytes, wc -w reading the same file, and a floor: a few lines of C that read
# the input in large blocks and write the same bytes, the cost of the input and
# output alone. Alternates them round by round, and reports the program's peak
# resident memory at two input sizes.
#
# Usage: bench/throughput.sh [PROGRAM [ENTRIES [ROUNDS [BEFORE]]]]
#   PROGRAM  the built program (default: build/maggiorenni)
#   ENTRIES  entries in the large input, the one that is timed (default
#            5000000); the small input, with a tenth as many, only serves to
#            show that memory does not grow with the input
#   ROUNDS   timed rounds, each command once a round (default 11)
#   BEFORE   another build of the program, such as the one before a change,
#            timed beside it on the same input (default: none)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build/maggiorenni}")
entries=${2:-5000000}
rounds=${3:-11}
before=${4:+$(realpath "$4")}
yardstick=$here/same-output.awk

for tool in mawk gawk wc cc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "throughput.sh: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_input() {
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "persona%d %d\n", i, i % 90; print "*" }' > "$2"
}
big=$work/big.txt
small=$work/small.txt
make_input "$entries" "$big"
make_input $((entries / 10)) "$small"

floor=$work/floor
cc -O2 -o "$floor" "$here/floor.c"

# The comparison only holds while the others write the very same bytes.
"$program" < "$big" > "$work/program.out"
for awk in mawk gawk; do
  "$awk" -f "$yardstick" "$big" > "$work/$awk.out"
  cmp "$work/program.out" "$work/$awk.out"
done
"$floor" < "$big" | cmp "$work/program.out" -

names=(maggiorenni mawk gawk "wc -w" floor)
commands=(
  "'$program' < '$big' > /dev/null"
  "mawk -f '$yardstick' '$big' > /dev/null"
  "gawk -f '$yardstick' '$big' > /dev/null"
  "wc -w '$big' > /dev/null"
  "'$floor' < '$big' > /dev/null"
)
if [ -n "$before" ]; then
  "$before" < "$big" | cmp "$work/program.out" -
  names+=(before)
  commands+=("'$before' < '$big' > /dev/null")
fi

# One line "index seconds" a run, every command once a round.
times=$work/times
for ((round = 0; round < rounds; round++)); do
  if command -v hyperfine >/dev/null; then
    hyperfine --runs 1 --style none --export-csv "$work/round.csv" "${commands[@]}" > /dev/null 2>&1
    awk -F, 'NR > 1 { print NR - 2, $2 }' "$work/round.csv" >> "$times"
  else
    for i in "${!commands[@]}"; do
      start=$(date +%s%N)
      sh -c "${commands[$i]}"
      echo "$i $(( $(date +%s%N) - start ))e-9" >> "$times"
    done
  fi
done

median() { awk -v i="$1" '$1 == i { print $2 + 0 }' "$times" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
base=$(median 0)
echo "$entries entries, $(wc -c < "$big") bytes of input, median of $rounds rounds ($(command -v hyperfine >/dev/null && echo hyperfine || echo shell loop))"
printf '%-12s %10s %14s\n' command seconds "x maggiorenni"
for i in "${!names[@]}"; do
  t=$(median "$i")
  printf '%-12s %10.3f %14.2f\n' "${names[$i]}" "$t" "$(awk -v t="$t" -v b="$base" 'BEGIN { print t / b }')"
done
awk -v b="$base" -v f="$(median 4)" 'BEGIN { printf "maggiorenni takes %.2f times the floor\n", b / f }'

peak() { /usr/bin/time -f %M "$program" < "$1" 2>&1 > /dev/null | tail -n 1; }
big_kb=$(peak "$big")
small_kb=$(peak "$small")
awk -v b="$big_kb" -v s="$small_kb" -v n="$entries" 'BEGIN {
  printf "peak resident memory: %.2f MB at %d entries, %.2f MB at %d, difference %.2f MB\n", b / 1024, n, s / 1024, n / 10, (b - s) / 1024
}'
