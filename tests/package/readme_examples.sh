#!/usr/bin/env bash
# The README's examples, run as a reader would type them, so that they
# never go stale. Every ```console block of README.md is a session: a line
# "$ COMMAND" is run with bash in a scratch folder that holds the example
# archive (examples/example.lzx), with the built lzx first on PATH, and
# the lines up to the next "$ " or the end of the block are what it must
# print (standard output and standard error together). A block runs in the folder the previous one
# left, so that one example may use what an earlier one made.
#
#   readme_examples.sh README BIN_DIR ARCHIVE
set -euo pipefail
readme=$(realpath "$1")
bin=$(realpath "$2")
archive=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/lzx-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$archive" "$work/"
export PATH="$bin:$PATH" LC_ALL=C.UTF-8 TZ=UTC

failures=0
check() { # command, expected output
  local got
  got=$(cd "$work" && bash -c "$1" 2>&1) || true
  if [ "$got" != "$2" ]; then
    failures=$((failures + 1))
    echo "readme_examples: \$ $1" >&2
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$got") >&2 || true
  fi
}

in_block=0 command="" expected="" examples=0
while IFS= read -r line || [ -n "$line" ]; do
  if [ $in_block = 0 ]; then
    [ "$line" = '```console' ] && in_block=1
    continue
  fi
  if [ "$line" = '```' ] || [ "${line:0:2}" = '$ ' ]; then
    if [ -n "$command" ]; then
      check "$command" "${expected%$'\n'}"
      examples=$((examples + 1))
    fi
    command="" expected=""
    if [ "$line" = '```' ]; then in_block=0; else command=${line:2}; fi
    continue
  fi
  expected+="$line"$'\n'
done <"$readme"

[ $failures = 0 ] || { echo "readme_examples: $failures of $examples examples differ" >&2; exit 1; }
echo "readme_examples: $examples examples ok"
