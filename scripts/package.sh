#!/usr/bin/env bash
# Builds the packages into build/packages:
#   tovrin-lzx-VERSION-win32.zip        the plug-in and lzx.exe, for player users
#   lzx-VERSION-linux-x86_64.tar.gz     the lzx tool with its manual page and
#   lzx_VERSION_amd64.deb               bash completion, the libraries, headers
#                                       and package config, for programmers
# Installs what is missing first, as test.sh does; prints the packages made.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh

script=package.sh
source scripts/common.sh

mkdir -p build/packages
for preset in native win32; do
  log="build/package-$preset.log"
  : >"$log"
  step cmake --preset "$preset"
  build_step "$preset" cmake --build --preset "$preset"
  step cpack --config "build/$preset/CPackConfig.cmake" -B build/packages
done
rm -rf build/packages/_CPack_Packages
ls -l build/packages/*.zip build/packages/*.tar.gz build/packages/*.deb
