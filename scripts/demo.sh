#!/usr/bin/env bash
# The main job: installs what is missing, builds the Linux (native) and the
# 32-bit Windows (win32) presets, and runs the demo of each, the Windows one
# under Wine. For now the demo decodes the worked example stream of the LZX
# normal method and shows what came out.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# step COMMAND...: runs it with its output in the preset's log, and on
# failure shows that output and stops.
step() {
  local start=$(($(wc -l <"$log") + 1))
  if ! "$@" </dev/null >>"$log" 2>&1; then
    tail -n +"$start" "$log" >&2
    echo "demo.sh: '$*' failed (whole log: $log)" >&2
    exit 1
  fi
}

mkdir -p build
for preset in native win32; do
  log="build/$preset.log"
  : >"$log"
  step cmake --preset "$preset"
  step cmake --build --preset "$preset"
done

echo "== Linux (native): build/native/tools/demo/lzx_demo"
build/native/tools/demo/lzx_demo
echo "== Windows (win32) under Wine: build/win32/tools/demo/lzx_demo.exe"
# Windows programs end their lines with CR LF; show them as plain lines.
wine build/win32/tools/demo/lzx_demo.exe </dev/null | tr -d '\r'
