#!/usr/bin/env bash
# Starts the local development server with demo data on 127.0.0.1:8787 (unless
# one already answers there) and opens the program. Without a display the
# program runs under Xvfb. Usage: scripts/start.sh [BUILD_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-${BUILD_DIR:-$ROOT/build}}"
APP="$BUILD/runner/VelmoraPharmacy"
SERVER="$BUILD/devserver/velmora-devserver"
GRAB="$BUILD/runner/tests/runner_screen_grab"
PORT=8787

if [ ! -x "$APP" ]; then
  echo "start: $APP is not built; run ./run.sh first." >&2
  exit 1
fi

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }

server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

if answers; then
  echo "start: a development server already answers on 127.0.0.1:$PORT; the program uses it."
elif [ -x "$SERVER" ]; then
  # Its data stays in the build folder, so a device linked in one run is still known in the next.
  log="$BUILD/velmora-devserver.log"
  "$SERVER" --demo --port "$PORT" --data "$BUILD/devserver-data" >"$log" 2>&1 &
  server_pid=$!
  # A new data folder first gets the demo pharmacy's shop made: give it time on a busy machine.
  for _ in $(seq 1 300); do
    answers && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if answers; then
    echo "start: development server on http://127.0.0.1:$PORT (log: $log)"
    sed -n '/demo accounts/,$p' "$log"
  else
    echo "start: the development server did not start; see $log. The program starts without it."
    server_pid=""
  fi
else
  echo "start: the development server is not built yet ($SERVER); the program starts without it."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "start: no display and no xvfb-run (package xvfb); cannot open the window." >&2
    exit 1
  fi
  echo "start: no display: the program runs under Xvfb (xvfb-run -a), where nobody sees its window."
  # The display's name and key are only known inside xvfb-run: say there how to take a screenshot.
  # shellcheck disable=SC2016
  xvfb-run -a -s "-screen 0 1600x900x24" bash -c '
    echo "start: Xvfb display $DISPLAY; a screenshot: DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY $1 shot.png"
    echo "start: close the program with Ctrl+C."
    "$0"' "$APP" "$GRAB"
else
  "$APP"
fi
