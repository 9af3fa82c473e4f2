#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang into a tree of their own, runs every
# seed corpus through its target once, then fuzzes every target for SECONDS from a copy of
# its corpus, all targets at once. Fails on any finding (crash, undefined behaviour, leak,
# an input running longer than FUZZ_TIMEOUT, memory beyond FUZZ_RSS_MB).
#   usage: scripts/fuzz.sh [SECONDS]     (default 60)
# Environment: FUZZ_BUILD_DIR (default build-fuzz/); FUZZ_CC and FUZZ_CXX (default clang-15
# and clang++-15); FUZZ_JOBS, the targets fuzzed at once (default: the processor count);
# FUZZ_TIMEOUT, seconds one input may take (default 30); FUZZ_RSS_MB (default 4096).
# New inputs and findings go to a scratch folder, never into the repository; it is removed
# when nothing was found and named otherwise, with each finding's input and log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
parallel=${FUZZ_JOBS:-$(nproc)}
timeout=${FUZZ_TIMEOUT:-30}
rss=${FUZZ_RSS_MB:-4096}
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }
log() { printf '[fuzz] %s\n' "$*"; }
t0=$SECONDS

cmake -S "$root" -B "$build" -G Ninja -DKX_FUZZ=ON \
  "-DCMAKE_C_COMPILER=${FUZZ_CC:-clang-15}" "-DCMAKE_CXX_COMPILER=${FUZZ_CXX:-clang++-15}"
cmake --build "$build" --target kx_fuzzers
log "built in $((SECONDS - t0)) s"

# Reports name their source lines when a symbolizer is at hand.
for s in llvm-symbolizer-15 llvm-symbolizer; do
  if command -v "$s" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v "$s")}
    break
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kx-fuzz.XXXXXX")
# The targets' own temporary folders go there too, so that a killed run leaves nothing behind,
# and so does the user's cache, where a box keeps compiled models.
export TMPDIR=$scratch/tmp
export XDG_CACHE_HOME=$scratch/cache
mkdir -p "$TMPDIR"

# Every corpus file once: the regression cases first, each named by its target.
ctest --test-dir "$build" -L fuzz --output-on-failure --timeout 600 -j "$parallel" ||
  { log "a corpus input fails; temporary files in $scratch"; exit 1; }
log "corpora replayed in $((SECONDS - t0)) s"

# fuzz NAME PROGRAM CORPUS OPTIONS: one target for the given time, from a copy of its corpus.
fuzz() {
  local name=$1 program=$2 corpus=$3 options=$4
  local dir=$scratch/$name
  mkdir -p "$dir/corpus"
  cp -r "$corpus/." "$dir/corpus/"
  # shellcheck disable=SC2086 # the options are separate flags
  "$program" $options -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss" \
    -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus" >"$dir/log" 2>&1
}

names=()
for manifest in "$build"/fuzzers/*; do
  name=$(basename "$manifest")
  names+=("$name")
  { read -r program; read -r corpus; read -r options || true; } <"$manifest"
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  (if fuzz "$name" "$program" "$corpus" "$options"; then echo 0; else echo $?; fi >"$scratch/$name.status") &
done
wait
failed=()
for name in "${names[@]}"; do
  if [[ $(cat "$scratch/$name.status") == 0 ]]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name/log")
    log "$name: no finding in ${runs:-?} inputs"
  else
    failed+=("$name")
    log "$name: FINDING (exit status $(cat "$scratch/$name.status"))"
    grep -v -e '^INFO:' -e '^#[0-9]' -e '^	NEW_FUNC' "$scratch/$name/log" | tail -n 60 || true
  fi
done

if ((${#failed[@]})); then
  log "findings in ${failed[*]}; inputs and logs in $scratch/<target>/"
  exit 1
fi
rm -rf "$scratch"
log "done in $((SECONDS - t0)) s"
