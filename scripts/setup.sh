#!/usr/bin/env bash
# Installs every Debian package the client, its tests and tools need, then configures and builds.
# Usage: scripts/setup.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-pdf-dev qt6-multimedia-dev
  qt6-translations-l10n qt6-l10n-tools libgl-dev
  libsimdjson-dev libcurl4-openssl-dev libsodium-dev libxlsxwriter-dev libfreexl-dev libzip-dev
  libicu-dev libsqlite3-dev sqlite3 libzint-dev poppler-utils
  fonts-noto-cjk breeze-icon-theme libqt6svg6
  libbenchmark-dev clang libclang-rt-14-dev
  python3-openpyxl python3-xlrd
  xvfb xauth ccache
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="${1:-build}"
# A compiler cache keyed on paths relative to the project, so clones in other folders share it.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "${LAUNCHER[@]}" ${CMAKE_EXTRA:-}
cmake --build "$BUILD_DIR" -j "$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
