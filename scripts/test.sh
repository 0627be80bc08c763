#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test; with WH_CHECKS=full (as CI does) it also runs
# the suite under AddressSanitizer and each fuzz target for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

scripts/setup.sh build
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 300

if [ "${WH_CHECKS:-}" = "full" ]; then
  # The whole suite once more under AddressSanitizer/UBSan.
  CMAKE_EXTRA="-DWH_ASAN=ON -DWH_BENCH=OFF" BUILD_TYPE=Debug scripts/setup.sh build-asan
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan -j "$JOBS" --output-on-failure --timeout 600

  # Fuzz targets, a short run each.
  if ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
    targets=$(for f in fuzz/fuzz_*.cpp; do basename "$f" .cpp; done | tr '\n' ' ')
    CC=clang CXX=clang++ CMAKE_EXTRA="-DWH_FUZZ=ON -DWH_BENCH=OFF" BUILD_TARGETS="$targets" scripts/setup.sh build-fuzz
    for f in build-fuzz/fuzz/fuzz_*; do
      [ -f "$f" ] && [ -x "$f" ] || continue
      name=$(basename "$f")
      corpus="fuzz/corpus/${name#fuzz_}"
      mkdir -p "build-fuzz/corpus-$name"
      echo "fuzzing $name for ${FUZZ_SECONDS:-30} s"
      ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="${FUZZ_SECONDS:-30}" -rss_limit_mb=4096 \
        "build-fuzz/corpus-$name" $( [ -d "$corpus" ] && echo "$corpus" ) 2>&1 | tail -n 3
    done
  fi
fi
