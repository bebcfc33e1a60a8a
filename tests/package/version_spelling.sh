#!/usr/bin/env bash
# One version, spelt one way: every version number the README, the
# manual page and lzx.pc state, and what `lzx --version` prints, must be
# the one project(VERSION) gives, and the player's revision name ("rev.N")
# its third part. A number typed by hand somewhere goes stale at the next
# release; this is where that shows.
#
#   version_spelling.sh VERSION README BIN_DIR BUILD_DIR
set -euo pipefail
version=$1
readme=$2
bin=$3
build=$4
revision="rev.$(cut -d. -f3 <<<"$version")"

failures=0
fail() { echo "version_spelling: $*" >&2; failures=$((failures + 1)); }

for file in "$readme" "$build/lzx.1" "$build/lzx.pc"; do
  [ -f "$file" ] || { fail "no $file"; continue; }
  while read -r found; do
    [ "$found" = "$version" ] || fail "$(basename "$file") states version $found, not $version"
  done < <(grep -oE '\b[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?\b' "$file" || true)
  while read -r found; do
    [ "$found" = "$revision" ] || fail "$(basename "$file") states $found, not $revision"
  done < <(grep -oE '\brev\.[0-9]+\b' "$file" || true)
done
[ "$("$bin/lzx" --version)" = "lzx $version" ] ||
  fail "lzx --version prints '$("$bin/lzx" --version)', not 'lzx $version'"

[ $failures = 0 ] || exit 1
echo "version_spelling: ok ($version)"
