#!/usr/bin/env bash
# The performance report: installs what is missing, builds the benchmark programs in an
# optimised build, runs them with repetitions (randomly interleaved, JSON kept) and prints
# one table in which every row sets one of ours beside its reference, the two timed in turns
# within one case (bench/support/PairedTiming.h): the pipeline per frame set against the
# same work composed of OpenCV calls, each transcode against cv::cvtColor and memcpy, the
# OpenCL kernels on PoCL against their CPU rows, a model output's set document against the
# JSON library's document and dump, and bang against its budget. Each row gives the medians,
# their ratio, its target and whether it is met.
#   usage: scripts/perf.sh [extra Google Benchmark arguments, e.g. --benchmark_min_time=1]
# Environment: BUILD_DIR (default build/; its build type must be an optimised one);
# REPETITIONS (default 5); PERF_DIR, where the JSON goes (default BUILD_DIR/perf);
# KX_DEPS_DIR, where install-deps.sh puts ONNX Runtime (default third_party/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repetitions=${REPETITIONS:-5}
out=${PERF_DIR:-$build/perf}

# Everything but the table goes to standard error: `scripts/perf.sh > table.txt` keeps the table.
bash "$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$build" -G Ninja "-DKX_ORT_DIR=${KX_DEPS_DIR:-$root/third_party}/onnxruntime" >/dev/null
# Timings mean something only in an optimised build without sanitizers.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
case $(cache CMAKE_BUILD_TYPE) in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "perf.sh: $build is a '$(cache CMAKE_BUILD_TYPE)' build; use an optimised one (BUILD_DIR, CMAKE_BUILD_TYPE=RelWithDebInfo)" >&2
     exit 2 ;;
esac
if [[ -n $(cache KX_SANITIZE) ]]; then
  echo "perf.sh: $build is built with sanitizers ($(cache KX_SANITIZE)); use a plain build" >&2
  exit 2
fi
cmake --build "$build" --target external_open_box_benchmark media_transcode_benchmark media_ocl_kernels_benchmark \
  max_tensor_dictionary_benchmark >&2

mkdir -p "$out"
# run NAME PROGRAM [arguments]: the program's cases into NAME.json, its console output to the terminal.
run() {
  local name=$1 program=$2
  shift 2
  echo "== $name" >&2
  "$program" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true --benchmark_out_format=json --benchmark_out="$out/$name.json" \
    "$@" >&2
}
# The pair cases time ours and its reference in turns within one case; bang has a budget.
run open-box "$build/bench/external/external_open_box_benchmark" '--benchmark_filter=^(pair|bang)/' "$@"
run transcode "$build/bench/media/media_transcode_benchmark" '--benchmark_filter=^pair/' "$@"
# PoCL as OpenCV's device: the kernels' OpenCL cases run there.
OPENCV_OPENCL_DEVICE=:CPU: run ocl-kernels "$build/bench/media/media_ocl_kernels_benchmark" \
  '--benchmark_filter=^pair/' "$@"
run tensor-dictionary "$build/bench/max/max_tensor_dictionary_benchmark" '--benchmark_filter=^pair/' "$@"

python3 "$root/scripts/perf-table.py" "$out/open-box.json" "$out/transcode.json" "$out/ocl-kernels.json" \
  "$out/tensor-dictionary.json"
