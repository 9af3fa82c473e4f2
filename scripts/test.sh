#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test; then builds the whole
# tree again with sanitizers in a folder of its own and runs every test there too; then
# builds the fuzz targets with clang and runs each (scripts/fuzz.sh).
#   usage: scripts/test.sh [extra ctest arguments]
# Environment: BUILD_DIR (default build/); SANITIZE, the sanitizers of the second pass
# (default address,undefined; empty skips it); SANITIZE_BUILD_DIR (default build-asan/);
# FUZZ_SECONDS, how long each fuzz target runs (default 60; 0 skips them).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
sanitize=${SANITIZE-address,undefined}
sanitize_build=${SANITIZE_BUILD_DIR:-$root/build-asan}
fuzz_seconds=${FUZZ_SECONDS:-60}

# suite BUILD_DIR SANITIZERS LATER [ctest arguments]: LATER names the sanitizers a later
# pass applies to the whole tree, whose tests this pass then builds uninstrumented.
suite() {
  local dir=$1 sanitizers=$2 later=$3
  shift 3
  cmake -S "$root" -B "$dir" -G Ninja "-DKX_SANITIZE=$sanitizers" "-DKX_SANITIZE_LATER=${later//,/;}"
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(nproc)" "$@"
}

bash "$root/scripts/install-deps.sh"
suite "$build" "" "$sanitize" "$@"
if [[ -n $sanitize ]]; then
  suite "$sanitize_build" "$sanitize" "" "$@"
fi
if [[ $fuzz_seconds != 0 ]]; then
  bash "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
