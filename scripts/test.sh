#!/usr/bin/env bash
# Installs what is missing, builds the optimised and the sanitizer builds, and runs every test
# in both (the fuzz targets run briefly in their own clang build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs="${VELL_JOBS:-$(nproc)}"
status=0
for preset in default asan; do
  bash scripts/build.sh "$preset"
done
echo "== tests (optimised build)"
(cd build && ctest --output-on-failure -j "$jobs") || status=1
echo "== tests (address and undefined-behaviour sanitizers)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/../tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs") || status=1
if [ -f fuzz/CMakeLists.txt ] && ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  bash scripts/build.sh fuzz
  echo "== fuzz targets"
  (cd build-fuzz && ctest --output-on-failure -j "$jobs") || status=1
fi
exit $status
