#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on its built-in default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh default tessaro09sys
exec build/app/tessaro09sys "$@"
