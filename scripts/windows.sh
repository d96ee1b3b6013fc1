#!/usr/bin/env bash
# The Windows package, built on this Debian machine:
#   scripts/windows.sh        installs what is missing, builds the Windows libraries once
#                             (cached outside the build), cross-builds the program and its
#                             tests into build-windows/ and writes the installer
#                             build-windows/VelmoraPharmacy-Setup-<version>.exe
#   scripts/windows.sh package  the program alone (no tests) and its installer
#   scripts/windows.sh test   the core and screen test programs under Wine, as ctest reports
#   scripts/windows.sh e2e    install, link, sale, sync, single instance and the silent update
#                             of the installed program under Wine in Xvfb
# BUILD_DIR (default build-windows) and VELMORA_WINDOWS_CACHE (default
# ~/.cache/velmora-windows) move the folders; JOBS (default 8) caps parallel compiles.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-windows}"
CACHE="${VELMORA_WINDOWS_CACHE:-$HOME/.cache/velmora-windows}"
JOBS="${JOBS:-8}"
export JOBS
MODE="${1:-build}"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  cmake ninja-build pkg-config dpkg-dev tcl
  g++-mingw-w64-x86-64-posix
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n
  qcoro-qt6-dev qtkeychain-qt6-dev libsqlite3-dev libgtest-dev libcpp-httplib-dev
  wine wine64 nsis xvfb xauth xdotool poppler-utils imagemagick
)
# The source packages whose Windows builds fill the cache.
SOURCES=(qt6-base qcoro qtkeychain sqlite3 googletest cpp-httplib)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "windows: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}" \
      || { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; }
  fi
  # apt-get source needs deb-src entries: the same archives and suites as the binary ones.
  if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
    echo "windows: adding source entries for the suites in use"
    local list=/etc/apt/sources.list.d/velmora-windows-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$list" >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
        | $SUDO tee /etc/apt/sources.list.d/velmora-windows-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
  fi
}

# The cache's key: the versions of the source packages and compilers, and the scripts that build it.
cache_key() {
  {
    for s in "${SOURCES[@]}"; do apt-cache showsrc "$s" | sed -n 's/^Version: //p' | head -n1; done
    dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev qt6-base-dev-tools
    cat "$ROOT/scripts/windows/deps.sh" "$ROOT/cmake/mingw-w64.cmake"
  } | sha256sum | cut -c1-16
}

install_packages
"$ROOT/scripts/setup.sh" >/dev/null # the fonts, and the Linux build's packages for the devserver
PREFIX="$CACHE/$(cache_key)"
if [ ! -e "$PREFIX/.stamps/httplib" ]; then
  start=$(date +%s)
  "$ROOT/scripts/windows/deps.sh" "$PREFIX"
  echo "windows: the libraries took $(( $(date +%s) - start )) s"
fi
echo "windows: libraries in $PREFIX"
# Qt's Arabic catalogue: .qm files are the same on every platform (Debian's qt6-translations-l10n).
mkdir -p "$PREFIX/translations"
cp -u /usr/share/qt6/translations/qtbase_ar.qm /usr/share/qt6/translations/qt_ar.qm "$PREFIX/translations/"
[ "$MODE" = deps ] && exit 0

# ---- The program, cross-built ---------------------------------------------------
HOST_CMAKE="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/cmake"
VERSION="${VELMORA_VERSION:-$(sed -n 's/^project(VelmoraPharmacy VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")}"
build_program() {
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DVELMORA_WINDOWS_PREFIX="$PREFIX" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE" \
    -DCMAKE_BUILD_TYPE=Release -DVELMORA_VERSION="$VERSION" -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    ${VELMORA_CMAKE_ARGS:-} >/dev/null
  cmake --build "$BUILD" -j "$JOBS" ${1:+--target "$@"}
}

# The program as installed: the executable, data/app.dll, the DLLs they load, the
# plugins (the Windows platform, its style, the TLS backend for HTTPS), Qt's Arabic
# texts and a qt.conf that keeps Qt's look-ups beside the executable. The fonts are
# embedded in app.dll as Qt resources.
MINGW_RUNTIME="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
deploy_program() {
  local out="$BUILD/deploy"
  rm -rf "$out" && mkdir -p "$out/data" "$out/plugins/platforms" "$out/plugins/styles" "$out/plugins/tls" "$out/translations"
  cp "$BUILD/runner/VelmoraPharmacy.exe" "$out/"
  cp "$BUILD/runner/data/app.dll" "$out/data/"
  for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6PrintSupport libqt6keychain; do cp "$PREFIX/bin/$dll.dll" "$out/"; done
  cp "$MINGW_RUNTIME/libstdc++-6.dll" "$MINGW_RUNTIME/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$out/"
  cp "$PREFIX/plugins/platforms/qwindows.dll" "$out/plugins/platforms/"
  cp "$PREFIX/plugins/styles/qwindowsvistastyle.dll" "$out/plugins/styles/"
  cp "$PREFIX/plugins/tls/qschannelbackend.dll" "$out/plugins/tls/"
  cp "$PREFIX/translations/qtbase_ar.qm" "$PREFIX/translations/qt_ar.qm" "$out/translations/"
  printf '[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n' > "$out/qt.conf"
  x86_64-w64-mingw32-strip "$out"/*.exe "$out"/*.dll "$out"/data/*.dll "$out"/plugins/*/*.dll
}

package_program() {
  SETUP="$BUILD/VelmoraPharmacy-Setup-$VERSION.exe"
  makensis -V2 -DVERSION="$VERSION" -DDEPLOY="$BUILD/deploy" -DOUTFILE="$SETUP" \
    -DICON="$ROOT/runner/windows/velmora.ico" "$ROOT/scripts/windows/installer.nsi"
  echo "windows: $SETUP ($(du -h "$SETUP" | cut -f1); the program installed: $(du -sh "$BUILD/deploy" | cut -f1))"
}

# Wine: a prefix of the build's own, quiet, with the Qt and MinGW DLLs on its search path.
unix_to_wine() { echo "Z:$1" | sed 's|/|\\|g'; }
setup_wine() {
  export WINEPREFIX="${WINEPREFIX_OVERRIDE:-$1}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The C runtime reads TZ in its own form; Wine takes the zone from the system instead.
  unset TZ
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    echo "windows: making the Wine prefix $WINEPREFIX"
    timeout 300 wineboot -i >/dev/null 2>&1 || true
    timeout 300 wineserver -w || true
  fi
}

if [ "$MODE" = build ] || [ "$MODE" = package ]; then
  start=$(date +%s)
  if [ "$MODE" = package ]; then build_program VelmoraPharmacy app; else build_program; fi
  deploy_program
  package_program
  echo "windows: built and packaged in $(( $(date +%s) - start )) s"
  exit 0
fi

# ---- Tests under Wine ----------------------------------------------------------------
# Every test program of the Windows build runs under Wine through ctest (the build's
# CMAKE_CROSSCOMPILING_EMULATOR is wine), with the usual ctest arguments after "test".
# The screen tests start their QApplication on the offscreen platform from their own
# main (Wine does not pass QT_* variables on). The suites that need the development
# server start it inside the test program, as on Linux: cpp-httplib builds for MinGW
# and listens on loopback under Wine. The PDF readers of the tests are Linux's poppler
# tools: Wine starts Linux programs, but connects no pipe to them and does not wait for
# their end, so the tests hand them files and wait for the output file to appear.
# Left out under Wine, and why:
#  - the benchmarks: Google Benchmark is not built for Windows (speed is measured on Linux);
#  - Qt's PDF module: it comes with QtWebEngine, which MinGW cannot build, so the print
#    tests read their PDFs through poppler alone on Windows.
wine_path() {
  echo "$(unix_to_wine "$PREFIX/bin");$(unix_to_wine "$MINGW_RUNTIME");$(unix_to_wine /usr/x86_64-w64-mingw32/lib)"
}
if [ "$MODE" = test ]; then
  shift
  build_program
  setup_wine "$BUILD/wine-tests"
  export WINEPATH="$(wine_path)"
  # The Wine server and Wine's own services (services.exe, winedevice.exe, ...) outlive the
  # program that starts them and keep its output open: ctest would wait for them and charge
  # the whole run to that one test. Started here, away from ctest's pipes, and kept until
  # the end, they leave every test its own time.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  trap 'timeout 30 wineserver -k 2>/dev/null || true' EXIT
  timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  cd "$BUILD"
  rc=0
  ctest -j "${TEST_JOBS:-6}" --output-on-failure "$@" || rc=$?
  exit $rc
fi

# ---- Installed and updated as a pharmacy would ----------------------------------------
# Under Wine in Xvfb: the installer runs silently; the installed program links to a Linux
# velmora-devserver on 127.0.0.1:8787 (the build's server address) with the demo owner,
# sells one item by barcode and syncs; a second start ends and brings the first forward;
# the server offers a newer version (an installer built here as VERSION_NEXT), which the
# program downloads, checks, backs up for and runs silently; the new version starts on
# the same data and signs in. The program is driven through its end-to-end driver
# (runner/e2e_driver.h), which only exists while VELMORA_E2E_DRIVER is set: the installer
# and the program it starts inherit it. Every wait has a limit (E2E_LIMIT, default 1800 s,
# bounds the whole run); a step that does not come true fails with what was seen.
# Screenshots go to $SHOTS, the logs stay in build-windows/e2e.
if [ "$MODE" = e2e ]; then
  VERSION_NEXT="${VERSION_NEXT:-$(echo "$VERSION" | awk -F. '{ print $1 "." $2 "." $3 + 1 }')}"
  SHOTS="${SHOTS:-$BUILD/e2e-shots}"
  E2E="$BUILD/e2e"
  LINUX_BUILD="${LINUX_BUILD_DIR:-$ROOT/build}"
  PORT=8787
  RUN_START=$(date +%s)
  STEP_START=$RUN_START
  step() {
    local now; now=$(date +%s)
    printf 'e2e: %-66s %s [%d s]\n' "$1" "$2" $((now - STEP_START))
    STEP_START=$now
  }
  fail() {
    step "$1" "FAILED${2:+: $2}"
    [ -n "${E2E_DISPLAY:-}" ] && timeout 30 import -display "$DISPLAY" -window root "$SHOTS/failed.png" 2>/dev/null
    echo "e2e: logs in $E2E"
    exit 1
  }
  # Runs "$2..." until it succeeds, for at most $1 seconds.
  wait_for() {
    local end=$(( $(date +%s) + $1 )); shift
    until "$@"; do
      [ "$(date +%s)" -lt "$end" ] || return 1
      sleep 0.5
    done
  }

  log="$BUILD/e2e-build.log"
  { build_program VelmoraPharmacy app && deploy_program && package_program; } > "$log" 2>&1 \
    || fail "the program $VERSION and its installer" "see $log"
  SETUP_NOW="$SETUP"
  BUILD_DIR="$BUILD/next" VELMORA_VERSION="$VERSION_NEXT" "$0" package >> "$log" 2>&1 \
    || fail "the installer of $VERSION_NEXT" "see $log"
  SETUP_NEXT="$BUILD/next/VelmoraPharmacy-Setup-$VERSION_NEXT.exe"
  [ -s "$SETUP_NEXT" ] || fail "the installer of $VERSION_NEXT" "no $SETUP_NEXT"
  { [ -d "$LINUX_BUILD" ] || cmake -S "$ROOT" -B "$LINUX_BUILD" -G Ninja; } >> "$log" 2>&1 \
    && cmake --build "$LINUX_BUILD" --target velmora-devserver >> "$log" 2>&1 || fail "the Linux development server" "see $log"
  step "built $(basename "$SETUP_NOW") and $(basename "$SETUP_NEXT"), the Linux server" ok

  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
    fail "127.0.0.1:$PORT is free" "something already answers there; stop it first"
  fi
  rm -rf "$E2E" && mkdir -p "$E2E/server" "$SHOTS"
  pids=()
  cleanup() {
    [ -n "${WINEPREFIX:-}" ] && timeout 30 wineserver -k 2>/dev/null
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  }
  trap cleanup EXIT
  # The whole run is bounded too: past the limit, the run ends as failed.
  ( trap 'kill $s 2>/dev/null; exit 0' TERM; sleep "${E2E_LIMIT:-1800}" & s=$!; wait $s && kill -TERM $$ ) 2>/dev/null &
  pids+=($!)
  trap 'fail "the whole run within ${E2E_LIMIT:-1800} s" "out of time"' TERM

  "$LINUX_BUILD/devserver/velmora-devserver" --demo --port "$PORT" --data "$E2E/server" > "$E2E/server.log" 2>&1 &
  pids+=($!)
  wait_for 60 grep -q "listening on" "$E2E/server.log" || fail "development server" "$(tail -n 3 "$E2E/server.log")"
  step "development server with the demo pharmacies on :$PORT" ok
  admin="http://127.0.0.1:$((PORT + 1))/admin"
  # The sales the server holds for al-shifa ("?" when it does not answer).
  sales_on_server() {
    curl -s --max-time 10 "$admin/rows?workspace=al-shifa&table=ph_sales" \
      | python3 -c 'import json,sys; print(json.load(sys.stdin)["count"])' 2>/dev/null || echo "?"
  }

  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$E2E/display" 2>/dev/null &
  pids+=($!)
  wait_for 10 test -s "$E2E/display" || fail "Xvfb" "no display"
  export DISPLAY=":$(cat "$E2E/display")"
  E2E_DISPLAY="$DISPLAY"
  # Wine links the profile's Documents (and Desktop, Music, ...) to $HOME: a home of the
  # run's own keeps the backups in it.
  mkdir -p "$E2E/home" && export HOME="$E2E/home"
  setup_wine "$E2E/wine"
  DRIVE_C="$WINEPREFIX/drive_c"
  WINUSER="$(id -un)"
  PROGRAM_DIR="$DRIVE_C/users/$WINUSER/AppData/Local/Programs/Velmora Pharmacy"
  PROGRAM='C:\users\'"$WINUSER"'\AppData\Local\Programs\Velmora Pharmacy\VelmoraPharmacy.exe'
  BACKUPS="$DRIVE_C/users/$WINUSER/Documents/Velmora Backups/Pharmacy"
  DRIVER="$DRIVE_C/velmora-e2e"
  export VELMORA_E2E_DRIVER='C:\velmora-e2e'
  step "Xvfb on $DISPLAY, a Wine prefix of the run's own" ok

  # 1. Silent install.
  timeout 300 wine "$SETUP_NOW" /S || fail "silent install (/S) of $VERSION" "the installer ended with $?"
  timeout 60 wineserver -w || fail "silent install" "Wine still busy after a minute"
  [ -x "$PROGRAM_DIR/VelmoraPharmacy.exe" ] && [ -f "$PROGRAM_DIR/data/app.dll" ] && [ -f "$PROGRAM_DIR/Uninstall.exe" ] \
    || fail "silent install" "no program in $PROGRAM_DIR"
  menu="$(find "$DRIVE_C" -path '*Start Menu/Programs/Velmora Pharmacy/Velmora Pharmacy.lnk' | head -n1)"
  [ -n "$menu" ] || fail "silent install" "no Start-menu entry"
  step "silent install (/S) of $VERSION: program, uninstaller, Start menu" ok

  # The driver: one command at a time, under a tag of its own, its answer read back
  # ("timeout" after $2 seconds, default 10).
  drive() {
    local tag answer end=$(( $(date +%s) + ${2:-10} ))
    tag="#$(date +%s%N)"
    mkdir -p "$DRIVER"
    printf '%s %s\n' "$tag" "$1" > "$DRIVER/command.tmp" && mv -f "$DRIVER/command.tmp" "$DRIVER/command.txt"
    while [ "$(date +%s)" -lt "$end" ]; do
      # Taken away whole: a late answer to an earlier command is dropped, ours stays.
      if mv -f "$DRIVER/answer.txt" "$DRIVER/answer.read" 2>/dev/null; then
        answer="$(cat "$DRIVER/answer.read")"
        case "$answer" in "$tag "*) echo "${answer#"$tag "}"; return 0 ;; esac
      fi
      sleep 0.1
    done
    rm -f "$DRIVER/command.txt"
    echo "timeout"
  }
  # Asks $1 until it answers "ok..." (printed), for at most $2 seconds.
  until_ok() {
    local end=$(( $(date +%s) + $2 )) answer=""
    while [ "$(date +%s)" -lt "$end" ]; do
      answer="$(drive "$1" 5)"
      case "$answer" in ok*) echo "$answer"; return 0 ;; esac
      sleep 0.5
    done
    echo "$answer"; return 1
  }
  shot() { timeout 30 import -display "$DISPLAY" -window root "$SHOTS/$1.png" || echo "e2e: (no screenshot $1)"; }
  start_program() { (cd "$PROGRAM_DIR" && exec wine "$PROGRAM" > "$E2E/program-$1.log" 2>&1) & }
  # The installed program's processes in this run's Wine prefix.
  program_pids() {
    local d cmd
    for d in /proc/[0-9]*; do
      cmd="$(tr '\0' '\n' 2>/dev/null < "$d/cmdline")" || continue
      case "${cmd%%$'\n'*}" in *'Velmora Pharmacy\VelmoraPharmacy.exe') ;; *) continue ;; esac
      grep -qxF "WINEPREFIX=$WINEPREFIX" < <(tr '\0' '\n' 2>/dev/null < "$d/environ") || continue
      echo "${d#/proc/}"
    done
    true
  }
  no_program() { [ -z "$(program_pids)" ]; }
  sql() { # sql DATABASE QUERY ARGS...: the first column of the first row, read only
    python3 - "$@" <<'PY'
import sqlite3, sys
c = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
row = c.execute(sys.argv[2], sys.argv[3:]).fetchone()
print(row[0] if row else "")
PY
  }
  sign_in() {
    drive "type lockEmail owner@velmora.test" >/dev/null
    drive "type lockPassword demo1234" >/dev/null
    drive "click signInButton" >/dev/null
  }
  # Signed in: the lock screen has gone and F2 opens the counter.
  at_counter() {
    [ "$(drive 'find lockPassword' 5)" = no ] && [ "$(drive 'find setupScreen' 5)" = no ] || { sleep 1; return 1; }
    [ "$(drive 'find posSearch' 5)" = ok ] && return 0
    drive "key - F2" 5 >/dev/null
    sleep 1
    return 1
  }

  # 2. The installed program starts and links with the demo owner.
  start_program 1
  until_ok "find setupEmail" 120 >/dev/null || fail "the installed program shows the setup screen" "$(tail -n 3 "$E2E/program-1.log")"
  sleep 2; shot setup
  step "the installed program starts on the setup screen" ok
  drive "type setupEmail owner@velmora.test" >/dev/null
  drive "type setupPassword demo1234" >/dev/null
  drive "click linkButton" >/dev/null
  # The first download ends on the home page; F2 opens the counter.
  wait_for 300 at_counter || fail "link with owner@velmora.test" "the setup screen says: $(drive 'text progressLine' 5)"
  step "linked with owner@velmora.test, first download done, the counter open" ok

  # 3. One item sold by its barcode, then synced: the server has the sale once.
  db="$(find "$DRIVE_C/users/$WINUSER/AppData" -name velmora-pharmacy.db | head -n1)"
  [ -n "$db" ] || fail "the pharmacy's database" "none under AppData"
  barcode="$(sql "$db" "SELECT barcode FROM ph_items WHERE is_active = 1 AND deleted_at IS NULL AND barcode <> ''
                         AND stock_units >= 4 * pack_units ORDER BY stock_units DESC LIMIT 1")" || true
  [ -n "$barcode" ] || fail "an item with a barcode in stock"
  before="$(sales_on_server)"
  [ "$before" != "?" ] || fail "the server's sales" "no answer"
  drive "type posSearch $barcode" >/dev/null
  drive "key posSearch Return" >/dev/null
  until_ok "find _CartRow" 30 >/dev/null || fail "scan $barcode" "no cart line"
  sleep 1; shot counter-cart
  drive "key posSearch F12" >/dev/null
  number="$(until_ok "text saleNumber" 30)" || fail "sale of $barcode" "no sale-done dialog ($number)"
  sale_no="$(echo "$number" | grep -o '[0-9]\+' | tail -n1)" || true
  [ -n "$sale_no" ] || fail "sale of $barcode" "no number in \"$number\""
  step "sold one item by barcode $barcode (sale $sale_no)" ok
  drive "click donePrint" >/dev/null
  if wait_for 20 test -s "$DRIVER/printed-1.pdf"; then
    cp "$DRIVER/printed-1.pdf" "$SHOTS/receipt.pdf"
    timeout 60 pdftoppm -png -r 150 -singlefile "$SHOTS/receipt.pdf" "$SHOTS/receipt" || echo "e2e: (no PNG of the receipt)"
    step "the receipt printed (kept as PDF: $SHOTS/receipt.pdf)" ok
  else
    fail "the receipt printed" "no PDF in $DRIVER"
  fi
  drive "click doneNewSale" >/dev/null
  server_has() { [ "$(sales_on_server)" = "$1" ]; }
  wait_for 120 server_has $((before + 1)) || fail "sync" "server sales $before -> $(sales_on_server)"
  sleep 25 # more sync cycles: the same sale must not arrive again
  after="$(sales_on_server)"
  [ "$after" = $((before + 1)) ] || fail "sync" "server sales $before -> $after"
  step "synced: the server has the sale exactly once ($before -> $after)" ok

  # 4. A second start ends at once and brings the first forward.
  first="$(program_pids)"
  drive "minimize" >/dev/null
  sleep 1
  code=0
  (cd "$PROGRAM_DIR" && exec timeout 60 wine "$PROGRAM" > "$E2E/program-second.log" 2>&1) || code=$?
  state="$(until_ok "window" 10)" || true
  [ "$code" -eq 0 ] && [ "$(program_pids)" = "$first" ] && case "$state" in *minimized=0*) true ;; *) false ;; esac \
    || fail "single instance" "exit $code, running: $(program_pids | xargs), $state"
  step "a second start ends (exit 0) and brings the first forward" "ok (${state#ok })"

  # 5. The server offers the newer version; the program installs it silently.
  curl -s --max-time 60 -X POST "$admin/publish" \
    -d "{\"version\":\"$VERSION_NEXT\",\"notes\":\"e2e\",\"installer\":\"$SETUP_NEXT\"}" >/dev/null \
    || fail "the server offers $VERSION_NEXT" "the admin interface does not answer"
  offered="$(curl -s --max-time 10 "http://127.0.0.1:$PORT/api/desktop/latest" | python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])' 2>/dev/null)" || true
  [ "$offered" = "$VERSION_NEXT" ] || fail "the server offers $VERSION_NEXT" "it offers \"$offered\""
  step "the server offers $VERSION_NEXT ($(du -h "$SETUP_NEXT" | cut -f1))" ok
  # The program asks at every sign-in: it is closed and started again, then signed in.
  drive "close" >/dev/null
  wait_for 60 no_program || fail "the program ends when its window closes" "still running: $(program_pids | xargs)"
  start_program 2
  until_ok "find lockPassword" 120 >/dev/null || fail "the program starts again on the lock screen"
  pharmacy="$(until_ok "text linkLine" 10)" || fail "the lock screen names the linked pharmacy" "$pharmacy"
  sign_in
  until_ok "find updateNow" 90 >/dev/null || fail "the update offer" "no update strip"
  step "started again, signed in; the update strip offers $VERSION_NEXT" ok
  shot update-offer
  old="$(program_pids)"
  drive "click updateNow" >/dev/null
  # It downloads, checks the digest, backs up, starts the installer and ends; the installer
  # waits until the program and its files are free, installs and starts the new version.
  gone() { ! kill -0 "$old" 2>/dev/null; }
  wait_for 300 gone || fail "the program ends for the update" "still running; the strip says: $(drive 'text updateText' 5)"
  downloaded="$DRIVE_C/users/$WINUSER/Temp/Velmora-Pharmacy-$VERSION_NEXT.exe"
  cmp -s "$downloaded" "$SETUP_NEXT" || fail "the installer downloaded" "$downloaded differs or is missing"
  backup="$(ls "$BACKUPS"/*-before-update.db 2>/dev/null | head -n1)" || true
  [ -n "$backup" ] || fail "a backup before the update" "none in $BACKUPS"
  [ "$(sql "$backup" "SELECT count(*) FROM ph_sales WHERE number = CAST(? AS INTEGER)" "$sale_no")" = 1 ] \
    || fail "a backup before the update" "sale $sale_no is not in $backup"
  step "downloaded, verified; the program ended; $(basename "$backup") has sale $sale_no" ok
  # Until a program started after the old one answers its version (whichever it is).
  answered=""
  new_answers() {
    local pid
    pid="$(program_pids | head -n1)"
    [ -n "$pid" ] && [ "$pid" != "$old" ] || return 1
    answered="$(drive version 5)"
    case "$answered" in ok*) return 0 ;; *) return 1 ;; esac
  }
  wait_for 240 new_answers || true
  if [ "$answered" != "ok $VERSION_NEXT" ]; then
    installed="$(strings -el "$PROGRAM_DIR/VelmoraPharmacy.exe" | grep -m1 -x '[0-9]*\.[0-9]*\.[0-9]*')" || true
    fail "the installer puts $VERSION_NEXT in place and starts it" \
      "running: $(program_pids | xargs) (was $old), it answers \"$answered\", the installed program is $installed"
  fi
  for f in VelmoraPharmacy.exe data/app.dll Qt6Core.dll plugins/platforms/qwindows.dll; do
    cmp -s "$PROGRAM_DIR/$f" "$BUILD/next/deploy/$f" || fail "the installed files are $VERSION_NEXT's" "$f differs"
  done
  registered() { grep -q "\"DisplayVersion\"=\"$VERSION_NEXT\"" "$WINEPREFIX/user.reg"; }
  wait_for 90 registered || fail "the uninstall entry says $VERSION_NEXT"
  step "installed silently; $VERSION_NEXT runs (files, uninstall entry, its own answer)" ok

  # 6. The new version on the same data: the same pharmacy, the sale there, signing in.
  shown="$(until_ok "text linkLine" 120)" || fail "$VERSION_NEXT starts on the lock screen" "$shown"
  [ "$shown" = "$pharmacy" ] || fail "$VERSION_NEXT is linked to the same pharmacy" "\"${shown#ok }\" after \"${pharmacy#ok }\""
  sleep 1; shot after-update-lock
  sign_in
  wait_for 90 at_counter || fail "$VERSION_NEXT signs in" "not at the counter (see $SHOTS/failed.png)"
  drive "key - F6" >/dev/null
  until_ok "row salesList $sale_no" 60 >/dev/null || fail "$VERSION_NEXT shows the sale" "sale $sale_no is not in today's sales log"
  [ "$(sql "$db" "SELECT count(*) FROM ph_sales WHERE number = CAST(? AS INTEGER)" "$sale_no")" = 1 ] \
    || fail "$VERSION_NEXT keeps the database" "sale $sale_no is not in $db"
  sleep 2; shot after-update
  step "$VERSION_NEXT on the same data: $(echo "${shown#ok }" | sed 's/<[^>]*>//g')" ok
  step "$VERSION_NEXT signed in; sale $sale_no is in its sales log and its database" ok
  echo "e2e: all steps passed in $(( $(date +%s) - RUN_START )) s; screenshots in $SHOTS"
  exit 0
fi

echo "usage: scripts/windows.sh [build|test|e2e|deps]" >&2
exit 2
