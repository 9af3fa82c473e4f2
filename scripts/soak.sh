#!/usr/bin/env bash
# The soak: installs what is missing, builds kxsoak and the external in the sanitizer tree
# (AddressSanitizer and UndefinedBehaviorSanitizer, as the second pass of test.sh builds it)
# and runs it for MINUTES: boxes on simulated cameras banging, set, faulted, closed and
# opened again. Prints the counts; the exit status is kxsoak's (0 passed, 1 a check failed,
# 3 a hang, any other a sanitizer report). Not part of the tests.
#   usage: scripts/soak.sh [MINUTES] [kxsoak options...]
# Environment: SANITIZE_BUILD_DIR (default build-asan/); SANITIZE (default
# address,undefined); KX_DEPS_DIR, where install-deps.sh puts ONNX Runtime (default
# third_party/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$root/build-asan}
sanitize=${SANITIZE:-address,undefined}
minutes=10
if [[ $# -gt 0 && $1 != -* ]]; then
  minutes=$1
  shift
fi

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja "-DKX_SANITIZE=$sanitize" \
  "-DKX_ORT_DIR=${KX_DEPS_DIR:-$root/third_party}/onnxruntime"
cmake --build "$build" --target kxsoak
exec "$build/tools/kxsoak/kxsoak" --minutes "$minutes" "$@"
