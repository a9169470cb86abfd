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
# The asan preset leaves out the Wine end-to-end tests (they run the
# Windows build, already tested above) and the size limits.
ctest --preset asan -j "$jobs"

echo "== fuzz targets, a bounded run each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz
