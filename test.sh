#!/usr/bin/env bash
# Set-up, build, and every test through ctest (the plain pass). Then two checked
# passes, each in a build folder of its own beside the first, both on by default:
# - SANITIZE: the whole program and every test (cores, development server, screens,
#   runner) built with AddressSanitizer and UndefinedBehaviorSanitizer, leaks
#   included (<build>-sanitize). SANITIZE=core checks the cores and the development
#   server only (quicker, while working on them).
# - FUZZ: every fuzzer (clang, <build>-fuzz) a few seconds on its corpus.
# Measured times are in docs/hacking.md ("Tests and their passes").
# SANITIZE=0 and FUZZ=0 leave a pass out (for example with `./test.sh -R pattern`
# while working: the ctest arguments go to every pass).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc)"

cmake -S "$ROOT" -B "$BUILD" -G Ninja
cmake --build "$BUILD" -j "$JOBS"
( cd "$BUILD" && ctest --output-on-failure -j "$JOBS" "$@" )

if [ "${SANITIZE:-1}" != 0 ]; then
  echo "== the tests once more, with AddressSanitizer and UndefinedBehaviorSanitizer"
  CORE_ONLY=OFF
  [ "${SANITIZE:-1}" = core ] && CORE_ONLY=ON
  cmake -S "$ROOT" -B "$BUILD-sanitize" -G Ninja -DVELMORA_SANITIZE=ON -DVELMORA_SANITIZE_CORE_ONLY="$CORE_ONLY"
  cmake --build "$BUILD-sanitize" -j "$JOBS"
  ( cd "$BUILD-sanitize" && ctest --output-on-failure -j "$JOBS" "$@" )
fi

if [ "${FUZZ:-1}" != 0 ]; then
  echo "== the fuzzers, a few seconds each on their corpus"
  cmake -S "$ROOT" -B "$BUILD-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON
  cmake --build "$BUILD-fuzz" -j "$JOBS" --target velmora_fuzzers
  ( cd "$BUILD-fuzz" && ctest --output-on-failure -j "$JOBS" "$@" )
fi
