#!/usr/bin/env bash
# The main job: installs what is missing, builds the Linux (native) and the
# 32-bit Windows (win32) presets, packs a demo archive with the project's
# own lzx tool and plays it through the plug-in under Wine, as the player
# would: check, list, and every member unpacked and compared with its file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh

script=demo.sh
source scripts/common.sh

mkdir -p build
echo "== Building the native and win32 presets (logs: build/native.log, build/win32.log)"
echo "   The first build takes some minutes on two cores; later ones only rebuild what changed."
for preset in native win32; do
  log="build/$preset.log"
  : >"$log"
  step cmake --preset "$preset"
  build_step "$preset" cmake --build --preset "$preset"
done

# The demo tree: small texts (packed together as a merged group), a large
# compressible file (packed on its own), noise that packing cannot shrink
# and an empty file (both stored), and the folders themselves.
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/mods/notes"
seq -f 'Note %g: packed by lzx create, played through tovrin-lzx.dll.' 1 40 >"$demo/mods/notes/readme.txt"
seq -f 'Credit %g: the Tovrin LZX plugin authors.' 1 30 >"$demo/mods/notes/credits.txt"
seq -f 'Track %g: song.mod' 1 50 >"$demo/mods/notes/playlist.txt"
seq -f 'row %05g  C-3 01 0C20  E-3 02 0000  G-3 03 0A04' 1 1200 >"$demo/mods/song.mod"
head -c 40000 /dev/urandom >"$demo/mods/noise.bin"
: >"$demo/mods/empty.txt"

echo "== Packing $demo/demo.lzx with build/native/lzx create"
comment="Tovrin LZX demo"
(cd "$demo" && ../native/lzx create demo.lzx --comment "$comment" mods) | tail -n 1
listing=$(build/native/lzx list "$demo/demo.lzx")
grep -vx "    $comment" <<<"$listing"
echo "comment \"$comment\" on $(grep -cx "    $comment" <<<"$listing") members"

host=build/win32/tovrin-host.exe
echo "== Playing it through build/win32/tovrin-lzx.dll with $host (Wine)"
echo "check: $(wine "$host" check "$demo/demo.lzx" </dev/null)"
echo "list:  $(wine "$host" list "$demo/demo.lzx" </dev/null | wc -l) names"
wine "$host" test "$demo/demo.lzx" </dev/null

# Each file's member, unpacked by the plug-in, must be the file itself.
files=0
while IFS= read -r name; do
  case "$name" in */) continue ;; esac
  wine "$host" unpack "$demo/demo.lzx" "$name" -o "$demo/unpacked" </dev/null
  cmp -s "$demo/unpacked" "$demo/$name" || { echo "demo.sh: $name differs from its file" >&2; exit 1; }
  files=$((files + 1))
done < <(wine "$host" list "$demo/demo.lzx" </dev/null)
rm -f "$demo/unpacked"
echo "unpacked through the plug-in: $files files, each identical to its original"
