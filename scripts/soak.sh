#!/usr/bin/env bash
# The real program through a working day, under the sanitizers: builds VelmoraPharmacy with
# AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own, starts the
# development server with the demo pharmacy, the program under Xvfb and a second till of
# the pharmacy that sells and takes payments on its own; links as the demo owner and drives
# every section by keyboard (the three sections without a function key by a click on the
# sidebar) round after round through the program's own sync cycles; then ends the program
# as a logout would and says how many rounds it made, whether the program stayed alive and
# how many sanitizer reports were written.
#
#   scripts/soak.sh [MINUTES]          (default 10)
#   SOAK_DIR=/some/dir   where the run keeps its files (default: a new folder under /tmp)
#   SOAK_BUILD=/some/dir the sanitizer build (default: build-soak beside the sources)
#   SOAK_PORT=8931       the development server's port (its admin interface: the next one)
#
# Screenshots of every tenth round go to $SOAK_DIR/shots. Exit status: 0 when the program
# lived through every round, ended cleanly and no report was written; 1 otherwise.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MINUTES="${1:-10}"
PORT="${SOAK_PORT:-8931}"
BUILD="${SOAK_BUILD:-$ROOT/build-soak}"
RUN="${SOAK_DIR:-$(mktemp -d /tmp/velmora-soak.XXXXXX)}"
mkdir -p "$RUN"/{server,home,till,san,shots}

"$ROOT/scripts/setup.sh"
if ! command -v xdotool >/dev/null || ! command -v Xvfb >/dev/null; then
  SUDO=""; [ "$(id -u)" != 0 ] && SUDO="sudo"
  $SUDO apt-get install -y --no-install-recommends xdotool xvfb
fi

echo "soak: building the program with the sanitizers in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DVELMORA_SANITIZE=ON -DVELMORA_SERVER_SY="http://127.0.0.1:$PORT" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target VelmoraPharmacy velmora-devserver velmora-other-till runner_screen_grab

APP="$BUILD/runner/VelmoraPharmacy"
SERVER="$BUILD/devserver/velmora-devserver"
TILL="$BUILD/tools/soak/velmora-other-till"
GRAB="$BUILD/runner/tests/runner_screen_grab"
SUPP="$ROOT/scripts/sanitizers/lsan.supp"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# Every report goes to a file of its own in $RUN/san, named after the process that wrote
# it (program, till, server) and its process id.
# Started in the background, it becomes the process itself (exec), so $! is its id.
sanitized() {
  local who="$1"; shift
  exec env ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:log_path=$RUN/san/$who-asan" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$RUN/san/$who-ubsan" \
    LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0" "$@"
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if answers "$PORT"; then
  echo "soak: something already answers on port $PORT; choose another with SOAK_PORT." >&2
  exit 1
fi
sanitized server "$SERVER" --demo --port "$PORT" --data "$RUN/server" >"$RUN/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do answers "$PORT" && break; sleep 0.2; done
answers "$PORT" || { echo "soak: the development server did not start (see $RUN/server.log)" >&2; exit 1; }

# A display of its own.
DISPLAY_NO=""
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then DISPLAY_NO=$n; break; fi
done
[ -n "$DISPLAY_NO" ] || { echo "soak: no free X display" >&2; exit 1; }
Xvfb ":$DISPLAY_NO" -screen 0 1600x900x24 -nolisten tcp >"$RUN/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$DISPLAY_NO"
for _ in $(seq 1 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# The program's per-user folders (its store, its secrets) inside the run.
export HOME="$RUN/home" XDG_DATA_HOME="$RUN/home/.local/share" XDG_CONFIG_HOME="$RUN/home/.config" \
  XDG_CACHE_HOME="$RUN/home/.cache" XDG_RUNTIME_DIR="$RUN/home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
sanitized program "$APP" >"$RUN/program.log" 2>&1 &
APP_PID=$!
pids+=("$APP_PID")

alive() { kill -0 "$APP_PID" 2>/dev/null; }
shot() { ASAN_OPTIONS=detect_leaks=0 "$GRAB" "$RUN/shots/$1.png" >/dev/null 2>&1 || true; }
pause() { sleep "${1:-0.6}"; }
key() { xdotool key --delay 60 "$@"; }
typed() { xdotool type --delay 40 "$1"; }
# The window of the program (the first frame shows it).
WIN=""
for _ in $(seq 1 300); do
  WIN="$(xdotool search --onlyvisible --class VelmoraPharmacy 2>/dev/null | head -n1 || true)"
  [ -n "$WIN" ] && break
  alive || break
  sleep 0.2
done
[ -n "$WIN" ] || { echo "soak: the program's window did not show (see $RUN/program.log)" >&2; exit 1; }
xdotool windowmove "$WIN" 0 0 windowsize "$WIN" 1366 820 windowfocus "$WIN" || true
pause 2

# The store the program writes: its stage is read from there.
DB="$XDG_DATA_HOME/Velmora/VelmoraPharmacy/velmora-pharmacy.db"
kv() { python3 - "$DB" "$1" <<'PY' 2>/dev/null || true
import sqlite3, sys
try:
    c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=2)
    r = c.execute("SELECT v FROM kv WHERE k = ?", (sys.argv[2],)).fetchone()
    print(r[0] if r else "")
except Exception:
    print("")
PY
}
count() { python3 - "$DB" "$1" <<'PY' 2>/dev/null || echo 0
import sqlite3, sys
c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=2)
print(c.execute(sys.argv[2]).fetchone()[0])
PY
}

echo "soak: linking as the demo owner"
shot setup
typed "owner@velmora.test"; key Return; pause 0.3
typed "${VELMORA_DEMO_PASSWORD:-demo1234}"; key Return
linked=0
for _ in $(seq 1 900); do
  alive || break
  if [ -n "$(kv link)" ] && [ -z "$(kv first_sync)" ] && [ "$(count 'SELECT COUNT(*) FROM ph_sales')" -gt 0 ]; then
    linked=1; break
  fi
  sleep 0.5
done
[ "$linked" = 1 ] || { echo "soak: linking did not finish (see $RUN/program.log)" >&2; shot link-failed; exit 1; }
pause 3
shot linked
echo "soak: linked; a second till of the pharmacy starts selling"
sanitized till "$TILL" "http://127.0.0.1:$PORT" manager@velmora.test "${VELMORA_DEMO_PASSWORD:-demo1234}" "$RUN/till" 20 >"$RUN/till.log" 2>&1 &
pids+=($!)

# The sidebar's entries without a function key, by their place in the 1366 x 820 window
# (the sidebar is the right-hand 240 pixels; its entries are 36 pixels apart).
click_entry() { xdotool mousemove --window "$WIN" 1250 "$1" click 1; }
# An item with stock for many more sales, chosen again every round.
barcode() { count "SELECT barcode FROM ph_items WHERE barcode <> '' AND deleted_at IS NULL AND stock_units >= 5 * MAX(1, pack_units) ORDER BY stock_units DESC LIMIT 1"; }

# One round: every section used as on a normal day. Each step ends with the focus where a
# cashier would leave it; Escape goes back from a page pushed by the step.
step() { [ "${SOAK_STEP_SHOTS:-0}" = 1 ] && [ "$rounds" = 0 ] && shot "step-$1"; return 0; }
round() {
  key F1; pause; step home
  key F2; pause                                     # the counter: a sale by barcode, paid in full
  typed "$(barcode)"; key Return; pause 0.4
  typed "pan"; pause 0.8; key Escape; pause 0.3
  key F12; pause 1.2; step sold; key Return; pause 0.6 # the sale-done dialog closes with Enter
  key ctrl+Delete; pause 0.4; key Return; pause 0.3 # a cart left by a refusal goes (Enter confirms)
  key F3; pause                                     # items: search, the first item's page, back
  typed "a"; pause 0.8; key Down; key Return; pause 1; step item; key Escape; pause 0.4
  key ctrl+a BackSpace; pause 0.3
  key F4; pause; step purchases                     # purchases
  key F5; pause 1.5; step orders                    # warehouse ordering
  key F6; pause; step sales                         # sales history: a sale's dialog, closed
  xdotool mousemove --window "$WIN" 500 "$SALES_ROW" click 1; pause 1; step sale; key Escape; pause 0.4
  key F7; pause                                     # customers: search, a statement, back
  typed "a"; pause 0.8; key Down; key Return; pause 1; step statement; key Escape; pause 0.4
  key ctrl+a BackSpace; pause 0.3
  key F8; pause; step suppliers                     # suppliers
  key F9; pause; step reports                       # reports
  click_entry "$ENTRY_TILL"; pause; step till       # الصندوق
  click_entry "$ENTRY_EXPENSES"; pause; step expenses # المصاريف
  click_entry "$ENTRY_SETTINGS"; pause; step settings # الإعدادات
}
SALES_ROW="${SOAK_SALES_ROW:-330}"
ENTRY_TILL="${SOAK_ENTRY_TILL:-399}"
ENTRY_EXPENSES="${SOAK_ENTRY_EXPENSES:-435}"
ENTRY_SETTINGS="${SOAK_ENTRY_SETTINGS:-507}"

echo "soak: driving every section for $MINUTES minutes"
start=$(date +%s)
end=$((start + MINUTES * 60))
rounds=0
sales_before="$(count 'SELECT COUNT(*) FROM ph_sales')"
DEVICE="$(python3 -c 'import json,sys; print(int(json.loads(sys.argv[1])["device_id"]))' "$(kv link)" 2>/dev/null || echo 0)"
counter_sales() { count "SELECT COUNT(*) FROM ph_sales WHERE number / 100000 = $DEVICE"; }
own_before="$(counter_sales)"
while [ "$(date +%s)" -lt "$end" ] && alive; do
  round
  alive || break
  rounds=$((rounds + 1))
  [ $((rounds % 10)) = 1 ] && shot "round-$rounds"
done
elapsed=$(( ($(date +%s) - start) / 60 ))
was_alive=0; alive && was_alive=1
sales_after="$(count 'SELECT COUNT(*) FROM ph_sales')"
own_after="$(counter_sales)"
shot last

# Ended as a logout would end it: the sanitizers check for leaks at its exit.
status="not running"
if [ "$was_alive" = 1 ]; then
  kill -TERM "$APP_PID"
  for _ in $(seq 1 600); do alive || break; sleep 0.2; done
  if alive; then status="still running after SIGTERM"; kill -KILL "$APP_PID"; else
    set +e; wait "$APP_PID"; code=$?; set -e
    status="ended with status $code"
  fi
fi
reports=$(find "$RUN/san" -type f | wc -l)

echo "soak: $rounds rounds in $elapsed minutes; every section used every round"
echo "soak: sales in the program's store: $sales_before before, $sales_after after; $((own_after - own_before)) of them rung up at its counter, the rest pulled from the other till"
echo "soak: the program was $([ "$was_alive" = 1 ] && echo alive || echo NOT alive) at the end; $status"
echo "soak: sanitizer reports written: $reports (in $RUN/san)"
echo "soak: files of this run in $RUN (program.log, till.log, server.log, shots/)"
for f in "$RUN"/san/*; do [ -f "$f" ] && { echo "---- $f"; head -n 30 "$f"; }; done
[ "$was_alive" = 1 ] && [ "$reports" = 0 ] && [ "${status#ended with status 0}" != "$status" ]
