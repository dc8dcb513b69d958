#!/usr/bin/env bash
# Configures and builds one preset: default (optimised) or asan (address + undefined sanitizers).
# Further arguments name the targets to build (all when none is given).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
dir=build
case "$preset" in
  default) dir=build ;;
  asan) dir=build-asan ;;
  fuzz) dir=build-fuzz ;;
  *) echo "unknown preset $preset" >&2; exit 2 ;;
esac
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake --preset "$preset" >/dev/null
fi
jobs="${VELL_JOBS:-$(nproc)}"
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
