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
[ "$MODE" = deps ] && exit 0

# ---- The program, cross-built ---------------------------------------------------
HOST_CMAKE="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/cmake"
VERSION="${VELMORA_VERSION:-$(sed -n 's/^project(VelmoraPharmacy VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")}"
build_program() {
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DVELMORA_WINDOWS_PREFIX="$PREFIX" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE" \
    -DCMAKE_BUILD_TYPE=Release -DVELMORA_VERSION="$VERSION" ${VELMORA_CMAKE_ARGS:-} >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
}
