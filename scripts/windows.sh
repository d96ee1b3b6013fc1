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
