#!/usr/bin/env bash
# Installs what is missing, builds the game, its sample scenario and its two companion tools and
# starts the game; with no argument it plays the sample scenario built beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh default tessaro09sys sample_scenario kiv5_userdataman kiv5_settings
exec build/app/tessaro09sys "$@"
