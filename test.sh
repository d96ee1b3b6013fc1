#!/usr/bin/env bash
# Set-up, build, and every test through ctest. Then two checked passes, each in a
# build folder of its own beside the first: the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (<build>-sanitize), and a short
# run of every fuzzer (clang, <build>-fuzz). SANITIZE=1 and FUZZ=1 add a pass (off by
# default until both passes are confirmed from a fresh clone within the CI's time).
# The sanitizer pass checks the cores and the development server with their tests
# (the screens would triple its time); SANITIZE=all takes the screens in too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc)"

cmake -S "$ROOT" -B "$BUILD" -G Ninja
cmake --build "$BUILD" -j "$JOBS"
( cd "$BUILD" && ctest --output-on-failure -j "$JOBS" "$@" )

if [ "${SANITIZE:-0}" != 0 ]; then
  echo "== the tests once more, with AddressSanitizer and UndefinedBehaviorSanitizer"
  CORE_ONLY=ON
  [ "${SANITIZE:-0}" = all ] && CORE_ONLY=OFF
  cmake -S "$ROOT" -B "$BUILD-sanitize" -G Ninja -DVELMORA_SANITIZE=ON -DVELMORA_SANITIZE_CORE_ONLY="$CORE_ONLY"
  cmake --build "$BUILD-sanitize" -j "$JOBS"
  ( cd "$BUILD-sanitize" && ctest --output-on-failure -j "$JOBS" "$@" )
fi

if [ "${FUZZ:-0}" != 0 ]; then
  echo "== the fuzzers, a few seconds each on their corpus"
  cmake -S "$ROOT" -B "$BUILD-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON
  cmake --build "$BUILD-fuzz" -j "$JOBS" --target velmora_fuzzers
  ( cd "$BUILD-fuzz" && ctest --output-on-failure -j "$JOBS" "$@" )
fi
