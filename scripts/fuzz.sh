#!/usr/bin/env bash
# Longer fuzzing runs than the few seconds of ./test.sh.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      default: 300 seconds, every target
# Builds the fuzz build (clang, sanitizers) in build-fuzz (or $FUZZ_BUILD_DIR),
# runs each target on its corpus and keeps what it finds in build-fuzz/fuzz/found/<target>.
# MERGE=1 afterwards adds the inputs that reach new code to fuzz/corpus/<target>
# (a minimised merge: review and commit them). A crash stops with its input in build-fuzz/fuzz/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-300}"
shift || true
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(fuzz_drug_search fuzz_util_readers fuzz_api_answer fuzz_pull_page fuzz_push_answer fuzz_stored_values)
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target velmora_fuzzers

export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Asia/Damascus
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0"
for t in "${TARGETS[@]}"; do
  found="$BUILD/fuzz/found/$t"
  mkdir -p "$found"
  dict=()
  [ -f "$ROOT/fuzz/dict/$t.dict" ] && dict=("-dict=$ROOT/fuzz/dict/$t.dict")
  echo "== $t: $SECONDS_EACH s"
  "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$BUILD/fuzz/crash-$t-" "${dict[@]}" "$found" "$ROOT/fuzz/corpus/$t"
  if [ "${MERGE:-0}" = 1 ]; then
    "$BUILD/fuzz/$t" -merge=1 "${dict[@]}" "$ROOT/fuzz/corpus/$t" "$found"
  fi
done
