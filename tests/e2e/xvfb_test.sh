#!/usr/bin/env bash
# Runs one end-to-end test binary inside its own X server. The server takes the first free display
# itself (-displayfd) and tells its number once it accepts clients, so several of these tests run
# at once without racing for a display. A run that hangs (seen, rarely, inside the window system's
# own map handshake on a loaded machine) is cut off and run again on a fresh server, up to
# VELL_XVFB_RUNS times in all (two by default); a test that fails is reported as it is. The server
# goes with the script however it ends.
set -u
binary="$1"
limit="${VELL_XVFB_RUN_SECONDS:-120}"
runs="${VELL_XVFB_RUNS:-2}"
dir=$(mktemp -d)
server=
run=

# Ends a child: asked first, then killed when it has not gone in five seconds.
stop() {
  local pid="$1" i state
  kill "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    state=$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) || break
    [ "$state" = Z ] && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  [ -n "$run" ] && stop "$run"
  [ -n "$server" ] && stop "$server"
  run= server=
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

for attempt in $(seq "$runs"); do
  rm -f "$dir/display"
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/server.log" 2>&1 &
  server=$!
  # The number comes when the server is ready; end of file when it could not start.
  display=
  read -r -t 60 display <"$dir/display"
  if [ -z "$display" ]; then
    if kill -0 "$server" 2>/dev/null; then
      echo "xvfb test: the X server (Xvfb) did not take a display within 60 s:" >&2
    else
      echo "xvfb test: the X server (Xvfb) did not start:" >&2
    fi
    cat "$dir/server.log" >&2
    exit 1
  fi
  # In the background, so that a signal to this script ends the run and the server at once.
  DISPLAY=":$display" timeout --kill-after=10 "$limit" "$binary" &
  run=$!
  wait "$run"
  status=$?
  run=
  stop "$server"
  server=
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] && exit "$status"
  echo "xvfb test: run $attempt did not finish in ${limit} s" >&2
done
exit "$status"
