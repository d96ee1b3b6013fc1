#!/usr/bin/env bash
# Builds the benchmarks in Release in their own folder and runs every one of them on the
# large pharmacy, printing one table (median, p99, baseline median, ratio, goal) and
# writing it as JSON to <build>/bench-results.json.
#   BENCH_BUILD_DIR   build folder (default: build-release)
#   VELMORA_BENCH_SCALE  size of the large pharmacy (default 1: 40,000 drugs, 200,000 sales)
#   any arguments go to the benchmark program, e.g. --benchmark_filter=screen
#   (--benchmark_filter='counter search|sale|reports': the keystroke at 10,000, 40,000 and
#   160,000 drugs, the sale and the reports over 90 days and a year, with their goals)
# The generated databases are kept under <build>/bench-data, one per scale.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${BENCH_BUILD_DIR:-$ROOT/build-release}"
if [ "${VELMORA_SKIP_SETUP:-0}" != 1 ]; then
  "$ROOT/scripts/setup.sh"
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "${BENCH_JOBS:-2}" --target velmora_bench velmora_memory_probe
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export VELMORA_BENCH_TABLE="$BUILD/bench-results.json"
exec "$BUILD/bench/velmora_bench" "$@"
