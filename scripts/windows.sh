#!/usr/bin/env bash
# The Windows package, built on this Debian machine:
#   scripts/windows.sh        installs what is missing, builds the Windows libraries once
#                             (cached outside the build), cross-builds the program and its
#                             tests into build-windows/ and writes the installer
#                             build-windows/VelmoraPharmacy-Setup-<version>.exe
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
  cmake --build "$BUILD" -j "$JOBS"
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
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
}

if [ "$MODE" = build ] || [ "$MODE" = package ]; then
  start=$(date +%s)
  build_program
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
# tools (Wine starts Linux programs), fed through standard input.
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
  cd "$BUILD"
  exec ctest -j "${TEST_JOBS:-6}" --output-on-failure "$@"
fi

# ---- Installed and updated as a pharmacy would ----------------------------------------
# Under Wine in Xvfb: the installer runs silently; the installed program links to a Linux
# velmora-devserver on 127.0.0.1:8787 (the build's server address) with the demo owner,
# sells one item by barcode and syncs; a second start ends and brings the first forward;
# the server offers a newer version (an installer built here as VERSION_NEXT), which the
# program downloads, checks, backs up for and runs silently; the new version starts on
# the same data. The program is driven through its end-to-end driver (runner/e2e_driver.h),
# which only exists while VELMORA_E2E_DRIVER is set; screenshots go to $SHOTS.
if [ "$MODE" = e2e ]; then
  VERSION_NEXT="${VERSION_NEXT:-$(echo "$VERSION" | awk -F. '{ print $1 "." $2 "." $3 + 1 }')}"
  SHOTS="${SHOTS:-$BUILD/e2e-shots}"
  E2E="$BUILD/e2e"
  LINUX_BUILD="${LINUX_BUILD_DIR:-$ROOT/build}"
  PORT=8787
  step() { printf 'e2e: %-58s %s\n' "$1" "$2"; }
  fail() { step "$1" "FAILED${2:+: $2}"; exit 1; }

  build_program && deploy_program && package_program
  SETUP_NOW="$SETUP"
  BUILD_DIR="$BUILD/next" VELMORA_VERSION="$VERSION_NEXT" "$0" package | tail -n 1
  SETUP_NEXT="$BUILD/next/VelmoraPharmacy-Setup-$VERSION_NEXT.exe"
  [ -s "$SETUP_NEXT" ] || fail "the installer of $VERSION_NEXT"
  [ -d "$LINUX_BUILD" ] || cmake -S "$ROOT" -B "$LINUX_BUILD" -G Ninja >/dev/null
  cmake --build "$LINUX_BUILD" --target velmora-devserver >/dev/null

  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
    fail "127.0.0.1:$PORT is free" "something already answers there; stop it first"
  fi
  rm -rf "$E2E" && mkdir -p "$E2E/server" "$SHOTS"
  pids=()
  cleanup() {
    wineserver -k 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  }
  trap cleanup EXIT
  "$LINUX_BUILD/devserver/velmora-devserver" --demo --port "$PORT" --data "$E2E/server" > "$E2E/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 120); do grep -q "listening on" "$E2E/server.log" && break; sleep 0.5; done
  grep -q "listening on" "$E2E/server.log" || fail "development server" "$(tail -n 3 "$E2E/server.log")"
  step "development server with the demo pharmacies on :$PORT" ok
  admin="http://127.0.0.1:$((PORT + 1))/admin"
  sales_on_server() {
    curl -s "$admin/rows?workspace=al-shifa&table=ph_sales" | python3 -c 'import json,sys; print(json.load(sys.stdin)["count"])'
  }

  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$E2E/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 50); do [ -s "$E2E/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$E2E/display")"
  # Wine links the profile's Documents to $HOME: a home of the run's own keeps the backups in it.
  mkdir -p "$E2E/home" && export HOME="$E2E/home"
  setup_wine "$E2E/wine"
  DRIVE_C="$WINEPREFIX/drive_c"
  WINUSER="$(id -un)"
  PROGRAM_DIR="$DRIVE_C/users/$WINUSER/AppData/Local/Programs/Velmora Pharmacy"
  PROGRAM='C:\users\'"$WINUSER"'\AppData\Local\Programs\Velmora Pharmacy\VelmoraPharmacy.exe'
  DRIVER="$DRIVE_C/velmora-e2e"
  export VELMORA_E2E_DRIVER='C:\velmora-e2e'

  # 1. Silent install.
  start=$(date +%s)
  wine "$SETUP_NOW" /S
  wineserver -w
  [ -x "$PROGRAM_DIR/VelmoraPharmacy.exe" ] && [ -f "$PROGRAM_DIR/data/app.dll" ] && [ -f "$PROGRAM_DIR/Uninstall.exe" ] \
    || fail "silent install" "no program in $PROGRAM_DIR"
  menu="$(find "$DRIVE_C" -path '*Start Menu/Programs/Velmora Pharmacy/Velmora Pharmacy.lnk' | head -n1)"
  [ -n "$menu" ] || fail "silent install" "no Start-menu entry"
  step "silent install (/S) of $VERSION: program, uninstaller, Start menu" "ok ($(( $(date +%s) - start )) s)"

  # The driver: one command at a time, its answer read back.
  drive() {
    mkdir -p "$DRIVER"
    rm -f "$DRIVER/answer.txt"
    printf '%s\n' "$1" > "$DRIVER/command.tmp" && mv "$DRIVER/command.tmp" "$DRIVER/command.txt"
    for _ in $(seq 1 100); do
      if [ -s "$DRIVER/answer.txt" ]; then cat "$DRIVER/answer.txt"; rm -f "$DRIVER/answer.txt"; return 0; fi
      sleep 0.1
    done
    echo "timeout"
  }
  # Waits up to $2 seconds until the command answers "ok...".
  until_ok() {
    local end=$(( $(date +%s) + $2 )) answer=""
    while [ "$(date +%s)" -lt "$end" ]; do
      answer="$(drive "$1")"
      case "$answer" in ok*) echo "$answer"; return 0 ;; esac
      sleep 0.5
    done
    echo "$answer"; return 1
  }
  shot() { import -display "$DISPLAY" -window root "$SHOTS/$1.png"; }
  start_program() { (cd "$PROGRAM_DIR" && wine "$PROGRAM" > "$E2E/program-$1.log" 2>&1) & }

  # 2. The installed program starts and links with the demo owner.
  start_program 1
  until_ok "find setupEmail" 90 >/dev/null || fail "the installed program shows the setup screen"
  sleep 2; shot setup
  step "the installed program starts on the setup screen" ok
  drive "type setupEmail owner@velmora.test" >/dev/null
  drive "type setupPassword demo1234" >/dev/null
  drive "click linkButton" >/dev/null
  # The first download ends on the home page; F2 opens the counter.
  linked=""
  for _ in $(seq 1 120); do
    [ "$(drive 'find setupScreen')" = no ] && drive "key - F2" >/dev/null
    [ "$(drive 'find posSearch')" = ok ] && { linked=1; break; }
    sleep 2
  done
  [ -n "$linked" ] || fail "link with owner@velmora.test"
  step "linked with owner@velmora.test, first download done" ok

  # 3. One item sold by its barcode, then synced: the server has the sale once.
  db="$(find "$DRIVE_C/users" -name velmora-pharmacy.db | head -n1)"
  barcode="$(python3 - "$db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
row = c.execute("SELECT barcode FROM ph_items WHERE is_active = 1 AND deleted_at IS NULL AND barcode <> '' "
                "AND stock_units >= 4 * pack_units ORDER BY stock_units DESC LIMIT 1").fetchone()
print(row[0] if row else "")
PY
)"
  [ -n "$barcode" ] || fail "an item with a barcode in stock"
  before="$(sales_on_server)"
  drive "type posSearch $barcode" >/dev/null
  drive "key posSearch Return" >/dev/null
  until_ok "find _CartRow" 20 >/dev/null || fail "scan $barcode" "no cart line"
  sleep 1; shot counter-cart
  drive "key posSearch F12" >/dev/null
  number="$(until_ok "text saleNumber" 20)" || fail "sale of $barcode" "no sale-done dialog"
  sale_no="$(echo "$number" | grep -o '[0-9]\+' | tail -n1)"
  step "sold one item by barcode $barcode (sale $sale_no)" ok
  drive "click donePrint" >/dev/null
  for _ in $(seq 1 40); do [ -s "$DRIVER/printed-1.pdf" ] && break; sleep 0.25; done
  if [ -s "$DRIVER/printed-1.pdf" ]; then
    cp "$DRIVER/printed-1.pdf" "$SHOTS/receipt.pdf"
    pdftoppm -png -r 150 -singlefile "$SHOTS/receipt.pdf" "$SHOTS/receipt"
    step "the receipt printed (kept as PDF: $SHOTS/receipt.pdf)" ok
  else
    step "the receipt printed" "no PDF"
  fi
  drive "click doneNewSale" >/dev/null || true
  for _ in $(seq 1 60); do [ "$(sales_on_server)" -gt "$before" ] && break; sleep 1; done
  after="$(sales_on_server)"
  [ "$after" -eq $((before + 1)) ] || fail "sync" "server sales $before -> $after"
  sleep 25 # more sync cycles: the same sale must not arrive again
  [ "$(sales_on_server)" -eq $((before + 1)) ] || fail "sync" "server sales $before -> $(sales_on_server)"
  step "synced: the server has the sale exactly once ($before -> $after)" ok

  # 4. A second start ends at once and brings the first forward.
  drive "minimize" >/dev/null
  sleep 1
  start=$(date +%s)
  (cd "$PROGRAM_DIR" && wine "$PROGRAM" > "$E2E/program-second.log" 2>&1); code=$?
  state="$(until_ok "window" 5)"
  count="$(pgrep -fc 'VelmoraPharmacy.exe' || true)"
  [ "$code" -eq 0 ] && [ "$count" -eq 1 ] && case "$state" in *minimized=0*) true ;; *) false ;; esac \
    || fail "single instance" "exit $code, $count running, $state"
  step "a second start ends (exit 0, $(( $(date +%s) - start )) s) and brings the first forward" "ok (${state#ok })"

  # 5. The server offers the newer version; the program installs it silently.
  curl -s -X POST "$admin/publish" -d "{\"version\":\"$VERSION_NEXT\",\"notes\":\"e2e\",\"installer\":\"$SETUP_NEXT\"}" >/dev/null
  step "the server offers $VERSION_NEXT ($(du -h "$SETUP_NEXT" | cut -f1))" ok
  # The program asks at every sign-in: it is closed and started again, then signed in.
  drive "close" >/dev/null
  for _ in $(seq 1 60); do pgrep -f 'VelmoraPharmacy.exe' >/dev/null || break; sleep 0.5; done
  start_program 2
  until_ok "find lockPassword" 60 >/dev/null || fail "the program starts again on the lock screen"
  drive "type lockEmail owner@velmora.test" >/dev/null
  drive "type lockPassword demo1234" >/dev/null
  drive "click signInButton" >/dev/null
  until_ok "find updateNow" 60 >/dev/null || fail "the update offer" "no update strip"
  step "signed in again; the update strip offers $VERSION_NEXT" ok
  drive "click updateNow" >/dev/null
  # It downloads, checks the digest, backs up, starts the installer and ends; the installer
  # waits for it, installs and starts the new version.
  new=""
  for _ in $(seq 1 240); do
    new="$(drive version)"
    case "$new" in "ok $VERSION_NEXT") break ;; esac
    sleep 1
  done
  [ "$new" = "ok $VERSION_NEXT" ] || fail "silent update to $VERSION_NEXT" "the running program answers: $new"
  backup="$(find -L "$DRIVE_C/users" -path '*Velmora Backups/Pharmacy/*-before-update.db' | head -n1)"
  [ -n "$backup" ] || fail "silent update" "no backup before the update"
  step "downloaded, verified, backed up ($(basename "$backup")), installed silently" ok
  shown="$(until_ok "text linkLine" 60)" || fail "the new version on the same data" "no lock screen"
  drive "type lockEmail owner@velmora.test" >/dev/null
  drive "type lockPassword demo1234" >/dev/null
  drive "click signInButton" >/dev/null
  until_ok "find posSearch" 30 >/dev/null || drive "key - F2" >/dev/null
  sold="$(python3 - "$db" "$sale_no" <<'PY'
import sqlite3, sys
c = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
print(c.execute("SELECT count(*) FROM ph_sales WHERE number = ?", (int(sys.argv[2] or 0),)).fetchone()[0])
PY
)"
  [ "$sold" -ge 1 ] || fail "the new version on the same data" "the sale is not in the database"
  grep -q "DisplayVersion\"=\"$VERSION_NEXT\"" "$WINEPREFIX/user.reg" || fail "silent update" "uninstall entry not updated"
  step "$VERSION_NEXT runs on the same data (${shown#ok }; sale $sale_no is there)" ok
  sleep 2; shot after-update
  echo "e2e: all steps passed; screenshots in $SHOTS"
  exit 0
fi

echo "usage: scripts/windows.sh [build|test|e2e|deps]" >&2
exit 2
