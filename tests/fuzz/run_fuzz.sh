#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for a bounded time on a copy of its
# committed corpus (the repository is not modified). Any finding (crash,
# sanitizer report, broken promise, timeout, memory blow-up) fails the run;
# its input is kept under the printed folder.
#   tests/fuzz/run_fuzz.sh [seconds per target, default 35] [build dir]
#                          [targets at once, default one per processor]
# Each target has its own process, corpus copy and time; running them side
# by side only shortens the wait when cores are free. The reports come in
# target order once all have ended.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-35}
bin=${2:-build/fuzz}/tests/fuzz
at_once=${3:-$(nproc)}
work=$(mktemp -d /tmp/lzhfuzz-run.XXXXXX)
targets="header run huffman lh5 diff"

# fuzz TARGET: its bounded run; the exit status is libFuzzer's.
fuzz() {
  local target=$1
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp tests/fuzz/corpus/$target/* "$work/$target/corpus/" 2>/dev/null || true
  nice -n 10 "$bin/fuzz_$target" -dict=tests/fuzz/lzh.dict \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target/findings/" -print_final_stats=1 \
    "$work/$target/corpus" > "$work/$target/log" 2>&1
}

running=0
for target in $targets; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  ( status=0; fuzz "$target" || status=$?; echo "$status" > "$work/$target/status" ) &
  running=$((running + 1))
done
wait

status=0
for target in $targets; do
  echo "== fuzz_$target for ${seconds}s"
  if [ "$(cat "$work/$target/status" 2>/dev/null)" != 0 ]; then
    echo "fuzz_$target found a fault; see $work/$target/log and findings/"
    tail -30 "$work/$target/log"
    status=1
    continue
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$work/$target/log" || true
  grep -E 'DONE' "$work/$target/log" | tail -1 || true
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"
