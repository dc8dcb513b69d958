#!/usr/bin/env bash
# Configures and builds one preset: default (optimised) or asan (address + undefined sanitizers).
# Further arguments name the targets to build (all when none is given).
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths relative to the checkout, so ccache (when installed) serves every clone of it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
preset="${1:-default}"
dir=build
case "$preset" in
  default) dir=build ;;
  asan) dir=build-asan ;;
  fuzz) dir=build-fuzz ;;
  *) echo "unknown preset $preset" >&2; exit 2 ;;
esac
# A sanitizer folder configured before it moved to clang is configured anew.
if [ "$preset" = asan ] && [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake --preset "$preset" >/dev/null
fi
jobs="${VELL_JOBS:-$(nproc)}"
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
