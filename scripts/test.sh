#!/usr/bin/env bash
# Installs what is missing, builds the optimised and the sanitizer builds, and runs every test
# in both. The sanitizer build (clang) also carries the fuzz targets, which run briefly there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs="${VELL_JOBS:-$(nproc)}"
# The tests spend about a quarter of their time waiting (for a window, a child process, a timer),
# so half as many again run as there are jobs.
test_jobs=$((jobs + (jobs + 1) / 2))
status=0
for preset in default asan; do
  bash scripts/build.sh "$preset"
done
echo "== tests (optimised build)"
(cd build && ctest --output-on-failure -j "$test_jobs") || status=1
echo "== tests and fuzz targets (address and undefined-behaviour sanitizers)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/../tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$test_jobs") || status=1
exit $status
