#!/usr/bin/env bash
# Makes example.lzx, the archive the README's examples run on, with the
# project's own `lzx create`: a small Amiga-style demo folder with a text
# file, a read-only one, a script, a module and a sample (the sample
# larger than a merged group takes, so it is packed on its own) and an
# empty folder. What a host's files cannot say (the script bit, the hidden
# bit, comments, a name with a backslash) comes from FS-UAE's NAME.uaem
# files, read by `lzx create --uaem`. Dates and permissions are set here,
# so the listing the README shows does not depend on when the files were
# made.
#
#   bash examples/make_example.sh [LZX]     # LZX: default build/native/lzx
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lzx=$(realpath "${1:-$here/../build/native/lzx}")
export TZ=UTC LC_ALL=C

tree=$(mktemp -d "${TMPDIR:-/tmp}/lzx-example.XXXXXX")
trap 'rm -rf "$tree"' EXIT
demo="$tree/Demo"
mkdir -p "$demo/Tools" "$demo/Empty"

cat >"$demo/ReadMe.txt" <<'TEXT'
Tovrin LZX example

This folder was packed with lzx create for the examples of the README.
mod.Intro is a module, Sample.raw an 8-bit sample, and Tools/Play starts
the demo. Credits.txt is read-only.
TEXT
cat >"$demo/Credits.txt" <<'TEXT'
Code, music and graphics: the Tovrin LZX plugin authors.
TEXT
cat >"$demo/Tools/Play" <<'TEXT'
#!/bin/sh
lzx cat example.lzx Demo/mod.Intro > /tmp/mod.Intro && echo "Playing mod.Intro"
TEXT
# A module: a name, then rows of notes. A sample: one period of a wave,
# repeated, larger than a merged group takes.
{
  printf 'intro%-15s' ''
  awk 'BEGIN { for (r = 0; r < 64; r++) printf "C-%d %02d 0%03X ", 2 + r % 3, r % 16 + 1, r * 7 }'
} >"$demo/mod.Intro"
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "%c", 128 + int(100 * sin(i * 6.2831853 / 64)) }' \
  >"$demo/Sample.raw"

# An Amiga name may hold a backslash; FS-UAE keeps it as %5c.
cat >"$demo/Old%5cCredits.txt" <<'TEXT'
Credits of the first release.
TEXT
printf '%s\n' '----rw-d 1994-06-14 18:02:44.00 Read me first' >"$demo/ReadMe.txt.uaem"
printf '%s\n' '----r--- 1994-06-14 18:02:44.00 ' >"$demo/Credits.txt.uaem"
printf '%s\n' '-s--rwed 1994-06-14 18:02:44.00 Starts the demo' >"$demo/Tools/Play.uaem"
printf '%s\n' 'h---rw-d 1993-11-02 09:15:00.00 From release 1' >"$demo/Old%5cCredits.txt.uaem"

chmod 0644 "$demo/ReadMe.txt" "$demo/mod.Intro" "$demo/Sample.raw"
chmod 0444 "$demo/Credits.txt"
chmod 0755 "$demo/Tools/Play" "$demo" "$demo/Tools" "$demo/Empty"
touch -d '1994-06-12 21:45:10' "$demo/mod.Intro" "$demo/Sample.raw"
touch -d '1994-06-14 18:02:44' "$demo/ReadMe.txt" "$demo/Credits.txt" "$demo/Tools/Play"
touch -d '1994-06-14 18:03:00' "$demo/Tools" "$demo/Empty" "$demo"

(cd "$tree" && "$lzx" create -q --uaem "$here/example.lzx" Demo)
echo "made $here/example.lzx"
