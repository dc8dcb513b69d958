#!/usr/bin/env bash
# Installs what is missing, builds the game and its sample scenario and starts the game; with no
# argument it plays the sample scenario built beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh default tessaro09sys sample_scenario
exec build/app/tessaro09sys "$@"
