#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, and fetches the fonts.
# Idempotent: quick when everything is already present.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-pdf-dev qcoro-qt6-dev libsqlite3-dev qtkeychain-qt6-dev libcpp-httplib-dev
  qt6-translations-l10n
  # lrelease compiles the program's own texts (.ts) at build time; lupdate checks them in a test
  qt6-l10n-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth poppler-utils
  # the tests read printed barcodes back with an independent reader (zbarimg)
  zbar-tools
  libgl-dev fonts-dejavu-core
  # the fuzz build (clang with its libFuzzer and sanitizer runtimes), readable sanitizer reports (llvm-symbolizer)
  clang libclang-rt-dev llvm
)
# npm fetches the fonts; this kind of machine brings its own Node.js, whose npm
# conflicts with Debian's package, so Debian's is taken only when none is there.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

# IBM Plex Sans Arabic from the npm registry into a git-ignored cache.
FONTS="$ROOT/.cache/fonts"
want=(IBMPlexSansArabic_400Regular.ttf IBMPlexSansArabic_600SemiBold.ttf IBMPlexSansArabic_700Bold.ttf)
have=1
for f in "${want[@]}"; do [ -s "$FONTS/$f" ] || have=0; done
if [ $have = 0 ]; then
  echo "setup: fetching IBM Plex Sans Arabic"
  mkdir -p "$FONTS"
  tmp="$(mktemp -d)"
  ( cd "$tmp" && npm pack --silent @expo-google-fonts/ibm-plex-sans-arabic >/dev/null && tar xzf ./*.tgz )
  for f in "${want[@]}"; do
    src="$(find "$tmp/package" -name "$f" | head -n1)"
    if [ -z "$src" ]; then echo "setup: $f not found in the font package" >&2; exit 1; fi
    cp "$src" "$FONTS/$f"
  done
  rm -rf "$tmp"
fi
