#!/usr/bin/env bash
# Set-up, build, start the local development server with demo data and open the program.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja
cmake --build "$BUILD" -j "$(nproc)"
if [ -x "$BUILD/runner/VelmoraPharmacy" ]; then
  exec "$ROOT/scripts/start.sh" "$BUILD"
else
  echo "run: the program is built; its window arrives with the desktop shell."
fi
