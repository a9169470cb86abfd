#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Installs what is missing.
#
# Two lanes run at once (README, "Running the tests"): the product's lane
# (native and Windows builds, the native tests with the Wine scenarios side
# by side, lzhpack at its size limits) and the sanitizer and fuzz lane,
# whose long build takes at a lower priority the cores the first leaves
# idle.
# Each phase's output is kept in build/test-logs/PHASE.log and shown whole
# when the phase ends, with its time; a table of the phases ends the run.
# The exit status is non-zero when any phase failed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/times
start=$SECONDS

# phase NAME COMMAND...: runs COMMAND into $logs/NAME.log, then shows the
# log whole (the lanes' outputs never interleave) and records the time.
phase() {
  local name=$1 began=$SECONDS status=0
  shift
  "$@" > "$logs/$name.log" 2>&1 || status=$?
  local took=$((SECONDS - began)) verdict=ok
  [ "$status" -eq 0 ] || verdict="FAILED (exit $status)"
  {
    flock 9
    echo "== $name: $verdict, ${took} s"
    cat "$logs/$name.log"
    printf '%-14s %6d s  %s\n' "$name" "$took" "$verdict" >> "$logs/times"
  } 9> "$logs/.print"
  return "$status"
}

build() {
  cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"
}

# niced COMMAND...: COMMAND (a function too) at nice 10.
niced() {
  ( renice -n 10 -p "$BASHPID" > /dev/null && "$@" )
}

phase install-deps bash scripts/install-deps.sh

product_lane() {
  phase native-build build native &&
  phase windows-build build windows &&
  # The Wine scenarios mostly wait on Wine: more of them at once than
  # cores (tests/e2e/CMakeLists.txt says what each has of its own).
  phase native-tests ctest --preset native -j $((2 * jobs)) &&
  # lzhpack on 2 GiB inputs (sparse files), one test at a time.
  phase large ctest --preset large
}

checks_lane() {
  # Only the test programs and what they run; the preset leaves out the
  # Wine scenarios (they test the Windows build) and the size limits.
  phase asan-build niced build asan &&
  phase asan-tests ctest --preset asan -j "$jobs" &&
  phase fuzz-build build fuzz &&
  # A bounded run of each fuzz target, one per core at a time (at nice
  # 10, as run_fuzz.sh has always run them).
  phase fuzz-runs ctest --preset fuzz
}

product_lane & product=$!
checks_lane & checks=$!
status=0
wait "$product" || status=1
wait "$checks" || status=1

echo "== phases (seconds; the lanes overlap)"
cat "$logs/times"
printf '%-14s %6d s\n' total $((SECONDS - start))
exit "$status"
