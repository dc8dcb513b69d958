#!/usr/bin/env bash
# Runs one end-to-end test binary inside its own X server. A run that hangs (seen, rarely, inside
# the window system's own map handshake on a loaded machine) is cut off and run once more on a
# fresh server; a test that fails is reported as it is.
set -u
binary="$1"
limit="${VELL_XVFB_RUN_SECONDS:-120}"
for attempt in 1 2; do
  timeout --kill-after=10 "$limit" xvfb-run -a -s "-screen 0 1280x1024x24" "$binary"
  status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] && exit "$status"
  echo "xvfb test: run $attempt did not finish in ${limit} s" >&2
done
exit "$status"
