#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== native build"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

echo "== Windows cross build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

echo "== native tests"
ctest --preset native -j "$jobs"

echo "== lzhpack at its size limits (2 GiB inputs, sparse files; about 6 minutes)"
ctest --preset large

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# The Wine end-to-end tests run the Windows build, already tested above.
# -LE takes the place of the preset's filter, so it leaves out the size
# limits (label large) too.
ctest --preset asan -j "$jobs" -LE 'e2e|large'

echo "== fuzz targets, a bounded run each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz
