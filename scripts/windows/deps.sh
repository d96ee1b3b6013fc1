#!/usr/bin/env bash
# Builds the Windows libraries the program needs, once, into a prefix outside the
# build folder: Qt (qtbase) from Debian's own source package with Debian's Qt as
# the host tools, QCoro, QtKeychain (Windows credential store), SQLite (the
# amalgamation of Debian's source), GoogleTest and cpp-httplib (header only).
# Usage: scripts/windows/deps.sh PREFIX  (the caller names PREFIX after the key).
# Each part leaves a stamp in PREFIX/.stamps; a run after an interruption goes on
# with the parts not yet done. Qt builds with at most $JOBS (8) compile jobs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PREFIX="$1"
WORK="$PREFIX.work"
JOBS="${JOBS:-8}"
TOOLCHAIN="$ROOT/cmake/mingw-w64.cmake"
# Debian's Qt packages for the build machine: moc, rcc, uic and their CMake descriptions.
HOST_CMAKE="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/cmake"
export VELMORA_WINDOWS_PREFIX="$PREFIX"
mkdir -p "$PREFIX/.stamps" "$WORK"

done_part() { [ -e "$PREFIX/.stamps/$1" ]; }
stamp() { touch "$PREFIX/.stamps/$1"; }
say() { echo "windows: $*"; }

# Debian's source package NAME unpacked (with Debian's patches) under $WORK/src-NAME.
source_of() {
  local name="$1" dir="$WORK/src-$1"
  if [ ! -e "$dir/.unpacked" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "$name" >/dev/null 2>&1 || { cd "$dir" && apt-get source "$name"; })
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cmake_windows() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVELMORA_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@"
}

# SQLite: the program's store and Qt's QSQLITE driver share one amalgamation.
if ! done_part sqlite; then
  say "SQLite"
  src="$(source_of sqlite3)"
  if [ ! -s "$src/sqlite3.c" ]; then
    (cd "$src" && ./configure --quiet >/dev/null && make -s sqlite3.c >/dev/null)
  fi
  # The options of Debian's own build (debian/rules) that the program relies on:
  # FTS5 with fts5vocab, JSON, the column metadata and a large variable limit.
  flags=(-O2 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
         -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_UNLOCK_NOTIFY
         -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_SECURE_DELETE
         -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_STAT4 -DSQLITE_THREADSAFE=1)
  mkdir -p "$WORK/sqlite" "$PREFIX/include" "$PREFIX/lib"
  x86_64-w64-mingw32-gcc-posix "${flags[@]}" -c "$src/sqlite3.c" -o "$WORK/sqlite/sqlite3.o"
  rm -f "$PREFIX/lib/libsqlite3.a"
  x86_64-w64-mingw32-gcc-ar-posix rcs "$PREFIX/lib/libsqlite3.a" "$WORK/sqlite/sqlite3.o"
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$PREFIX/include/"
  mkdir -p "$WORK/sqlite-amalgamation" && cp "$src/sqlite3.c" "$src/sqlite3.h" "$WORK/sqlite-amalgamation/"
  stamp sqlite
fi

# Qt: qtbase only (Core, Gui, Widgets, Network, PrintSupport, Test, Sql) with the
# Windows platform plugin. Debian's repack drops src/3rdparty/sqlite (filled from
# the amalgamation above) and src/3rdparty/wintab (the tablet support is left out).
if ! done_part qtbase; then
  say "Qt (qtbase, $JOBS jobs)"
  src="$(source_of qt6-base)"
  mkdir -p "$src/src/3rdparty/sqlite"
  cp "$WORK/sqlite-amalgamation/sqlite3.c" "$WORK/sqlite-amalgamation/sqlite3.h" "$src/src/3rdparty/sqlite/"
  rm -rf "$WORK/qtbase-build" && mkdir -p "$WORK/qtbase-build"
  (
    cd "$WORK/qtbase-build"
    "$src/configure" -prefix "$PREFIX" -xplatform win32-g++ -qt-host-path /usr \
      -release -shared -nomake examples -nomake tests -opengl desktop -no-dbus -no-icu -no-openssl -schannel \
      -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion \
      -qt-sqlite -sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci -no-sql-db2 \
      -no-feature-tabletevent \
      -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVELMORA_WINDOWS_PREFIX="$PREFIX" \
         -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE" > configure.log 2>&1 \
      || { tail -n 60 configure.log; exit 1; }
    cmake --build . --parallel "$JOBS" > build.log 2>&1 || { tail -n 60 build.log; exit 1; }
    cmake --install . > install.log 2>&1 || { tail -n 30 install.log; exit 1; }
  )
  stamp qtbase
fi

QT_ARGS=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE" -DQt6_DIR="$PREFIX/lib/cmake/Qt6")

if ! done_part qcoro; then
  say "QCoro"
  src="$(source_of qcoro)"
  rm -rf "$WORK/qcoro-build"
  cmake_windows -S "$src" -B "$WORK/qcoro-build" "${QT_ARGS[@]}" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QML=OFF \
    -DQCORO_WITH_QUICK=OFF -DQCORO_WITH_QTQUICK=OFF > "$WORK/qcoro.log" 2>&1 || { tail -n 40 "$WORK/qcoro.log"; exit 1; }
  cmake --build "$WORK/qcoro-build" --parallel "$JOBS" >> "$WORK/qcoro.log" 2>&1 || { tail -n 40 "$WORK/qcoro.log"; exit 1; }
  cmake --install "$WORK/qcoro-build" >> "$WORK/qcoro.log" 2>&1
  stamp qcoro
fi

if ! done_part qtkeychain; then
  say "QtKeychain"
  src="$(source_of qtkeychain)"
  rm -rf "$WORK/qtkeychain-build"
  cmake_windows -S "$src" -B "$WORK/qtkeychain-build" "${QT_ARGS[@]}" -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF \
    -DBUILD_TEST_APPLICATION=OFF -DUSE_CREDENTIAL_STORE=ON > "$WORK/qtkeychain.log" 2>&1 \
    || { tail -n 40 "$WORK/qtkeychain.log"; exit 1; }
  cmake --build "$WORK/qtkeychain-build" --parallel "$JOBS" >> "$WORK/qtkeychain.log" 2>&1 \
    || { tail -n 40 "$WORK/qtkeychain.log"; exit 1; }
  cmake --install "$WORK/qtkeychain-build" >> "$WORK/qtkeychain.log" 2>&1
  stamp qtkeychain
fi

if ! done_part googletest; then
  say "GoogleTest"
  src="$(source_of googletest)"
  rm -rf "$WORK/gtest-build"
  cmake_windows -S "$src" -B "$WORK/gtest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    > "$WORK/gtest.log" 2>&1 || { tail -n 40 "$WORK/gtest.log"; exit 1; }
  cmake --build "$WORK/gtest-build" --parallel "$JOBS" >> "$WORK/gtest.log" 2>&1 || { tail -n 40 "$WORK/gtest.log"; exit 1; }
  cmake --install "$WORK/gtest-build" >> "$WORK/gtest.log" 2>&1
  stamp googletest
fi

# cpp-httplib: the development server inside the test programs. Debian builds it as
# a library; its source's httplib.h is the whole header-only library.
if ! done_part httplib; then
  say "cpp-httplib"
  src="$(source_of cpp-httplib)"
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  cp "$src/httplib.h" "$PREFIX/include/"
  version="$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$src/httplib.h")"
  cat > "$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$PREFIX
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header only)
Version: $version
Cflags: -I\${includedir}
Libs: -lws2_32 -lcrypt32
EOF
  stamp httplib
fi

rm -rf "$WORK"
say "libraries ready in $PREFIX"
