#!/usr/bin/env bash
# The player's package as a user unpacks it: make the .zip with CPack,
# unpack it, and check its file list, the Windows line ends of its text
# files, that the module inside is stripped, that it passes every plug-in
# test the built module passes (export, imports, version resource, and
# the operations), and that the stand-in host plays a sample through it.
#
#   player_zip.sh BUILD_DIR PLUGIN_TESTS_EXE HOST_EXE OBJDUMP SAMPLE FILE...
# FILE...: the names the package must hold, besides its top folder.
set -euo pipefail
build=$(realpath "$1")
plugin_tests=$2
host=$3
objdump=$4
sample=$5
shift 5
expected=$(printf '%s\n' "$@" | LC_ALL=C sort)

work=$(mktemp -d "${TMPDIR:-/tmp}/lzx-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "player_zip: $*" >&2; exit 1; }

(cd "$build" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
zip=$(ls "$work/packages"/tovrin-lzx-*-win32.zip)
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack $(basename "$zip")"
top=$(basename "$zip" .zip)
[ -d "$work/unpacked/$top" ] || fail "no folder $top in $(basename "$zip")"
dir="$work/unpacked/$top"

held=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$held" = "$expected" ] || fail "the package's files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$held"))"

for text in README.txt LICENSE.txt; do
  lines=$(wc -l <"$dir/$text")
  crlf=$(grep -c $'\r$' "$dir/$text" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] ||
    fail "$text: $crlf of $lines lines end in CR LF"
done

for program in tovrin-lzx.dll $( [ -f "$dir/lzx.exe" ] && echo lzx.exe ); do
  sections=$("$objdump" -h "$dir/$program" | awk '$2 ~ /^\./ { print $2 }')
  ! grep -q '^\.debug' <<<"$sections" || fail "$program keeps debug sections"
  symbols=$("$objdump" -t "$dir/$program" | grep -c '^\[' || true)
  [ "$symbols" = 0 ] || fail "$program keeps $symbols symbols"
done

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
TOVRIN_LZX_DLL_UNDER_TEST="Z:$dir/tovrin-lzx.dll" wine "$plugin_tests" --gtest_brief=1 \
  >"$work/plugin_tests.log" 2>&1 ||
  { cat "$work/plugin_tests.log" >&2; fail "the packaged module fails the plug-in tests"; }

if [ -f "$sample" ]; then
  wine "$host" --plugin "Z:$dir/tovrin-lzx.dll" test "Z:$sample" >"$work/host.log" 2>&1 ||
    { cat "$work/host.log" >&2; fail "tovrin-host cannot play $(basename "$sample") through the packaged module"; }
fi
# The packaged lzx.exe, as a user runs it: the sample tests whole, cat
# writes exactly the bytes the listing totals (no CR added on the way), and
# what it extracts it packs again into an archive that tests whole.
if [ -f "$dir/lzx.exe" ] && [ -f "$sample" ]; then
  wine "$dir/lzx.exe" test -q "Z:$sample" >"$work/lzx.log" 2>&1 ||
    { cat "$work/lzx.log" >&2; fail "the packaged lzx.exe fails to test $(basename "$sample")"; }
  total=$(wine "$dir/lzx.exe" list "Z:$sample" | tail -n 1 | awk '{ print $1 }')
  written=$(wine "$dir/lzx.exe" cat "Z:$sample" | wc -c)
  [ "$written" = "$total" ] || fail "lzx.exe cat wrote $written bytes, its listing totals $total"
  (cd "$work" && wine "$dir/lzx.exe" extract -q "Z:$sample" -C again &&
    wine "$dir/lzx.exe" create -q again.lzx again && wine "$dir/lzx.exe" test -q again.lzx) \
    >"$work/lzx.log" 2>&1 ||
    { cat "$work/lzx.log" >&2; fail "the packaged lzx.exe cannot pack the sample's members again"; }
fi
echo "player_zip: ok ($(basename "$zip"))"
