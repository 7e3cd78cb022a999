#!/bin/sh
# Feeds 2147483649 adults and the sentinel through a pipe, made on the fly,
# and keeps only the tail of the prompts: the count must not wrap at 32 bits.
set -eu
program=$1
tail=$( { yes 'a 18' | head -n 2147483649; echo '*'; } | "$program" | tail -c 64)
expected='Nome (*=fine): I maggiorenni sono = 2147483649'
case $tail in
  *"$expected") echo "count_past_32_bits: ok" ;;
  *) echo "count_past_32_bits: the output ended in: $tail" >&2; exit 1 ;;
esac
