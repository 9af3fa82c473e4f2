#!/usr/bin/env bash
# The first run: installs what is missing, builds the external and the patch runner, and runs
# examples/first-light.kxp, which opens a simulated camera, bangs for a second and saves the
# last depth, colour, infrared and point-cloud matrices into first-light/. Prints the
# runner's transcript.
#   usage: scripts/first-light.sh
# Environment: BUILD_DIR (default build/); KX_DEPS_DIR, where install-deps.sh puts ONNX
# Runtime (default third_party/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja "-DKX_ORT_DIR=${KX_DEPS_DIR:-$root/third_party}/onnxruntime"
cmake --build "$build" --target kx_oriel kxpatch
cd "$root"
# The runner writes into folders that exist.
mkdir -p first-light
"$build/tools/kxpatch/kxpatch" --external "$build/external/kx.oriel.so" examples/first-light.kxp
