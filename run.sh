#!/usr/bin/env bash
# Set-up, build, start the local development server with demo data and open the program.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja
if ! cmake --build "$BUILD" -j "$(nproc)"; then
  # A part under construction elsewhere should not keep the program from opening.
  echo "run: the full build failed (see above); building the program alone." >&2
  cmake --build "$BUILD" -j "$(nproc)" --target VelmoraPharmacy
fi
exec "$ROOT/scripts/start.sh" "$BUILD"
