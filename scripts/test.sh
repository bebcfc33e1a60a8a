#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests every preset:
# native (g++), win32 (mingw-w64, tests under Wine), asan (AddressSanitizer
# and UndefinedBehaviorSanitizer), tsan (ThreadSanitizer, the concurrency
# tests), fuzz (each libFuzzer target for a short time on its seeds) and
# fuzz32 (the decoder's targets built for 32-bit x86).
# Stops at the first failure and shows that step's output; when all is green
# it prints only the summary of each test run.
#
#   bash scripts/test.sh                # all presets
#   bash scripts/test.sh native win32   # only these
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native win32 asan tsan fuzz fuzz32)

bash scripts/setup.sh

script=test.sh
source scripts/common.sh

mkdir -p build
for preset in "${presets[@]}"; do
  log="build/$preset.log"
  : >"$log"
  step cmake --preset "$preset"
  step cmake --build --preset "$preset"
  step ctest --preset "$preset" --parallel "$(nproc)"
  # The summary: from ctest's "N% tests passed" line to the end.
  echo "== $preset"
  sed -n '/tests passed/,$p' "$log"
done
