#!/usr/bin/env bash
# The manual page and the bash completion as a user meets them. The page
# must render without warnings and describe every command and every option
# that `lzx COMMAND --help` offers, so that it cannot fall behind the tool.
# The completion must load in bash and complete commands, a command's
# options, folders after -C, archives as the first argument and, where
# `lzx list -1` prints names, the archive's members.
#
#   manual_and_completion.sh BIN_DIR MANUAL_PAGE COMPLETION
set -euo pipefail
bin=$(realpath "$1")
page=$(realpath "$2")
completion=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/lzx-manual.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH" LC_ALL=C.UTF-8

failures=0
fail() { echo "manual_and_completion: $*" >&2; failures=$((failures + 1)); }

commands=$(lzx --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z]*\), .*/\1/p')
[ -n "$commands" ] || fail "lzx --help names no commands"

# The page, rendered as plain text (groff warns on stderr with -ww).
if command -v groff >/dev/null; then
  groff -man -Tascii -ww "$page" 2>"$work/warnings" | col -b >"$work/page.txt"
  [ ! -s "$work/warnings" ] || fail "lzx.1 renders with warnings: $(cat "$work/warnings")"
  for command in $commands; do
    grep -qw -- "$command" "$work/page.txt" || fail "lzx.1 does not describe the command $command"
    for option in $(lzx "$command" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr , ' '); do
      grep -q -- "$option\b" "$work/page.txt" ||
        fail "lzx.1 does not describe $option of lzx $command (add it to tools/lzx/lzx.1.in)"
    done
  done
else
  echo "manual_and_completion: no groff, the page is not rendered"
fi

# The completion, loaded as bash-completion loads it, asked as readline
# asks: the words typed so far, the last one being completed.
mkdir -p "$work/tree/out" "$work/tree/other"
: >"$work/tree/notes.txt"
lzx create "$work/tree/songs.lzx" -C "$work/tree" notes.txt >/dev/null
completes() { # expected words (sorted, one a line), then the words typed
  local expected=$1 got
  shift
  got=$(cd "$work/tree" && bash -c 'source "$0" || exit 1
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _lzx
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' "$completion" "$@") ||
    { fail "the completion does not load in bash"; return; }
  [ "$got" = "$expected" ] || fail "completing '$*': got $(echo $got), expected $(echo $expected)"
}
completes "$(printf '%s\n' c cat create)" lzx c
completes "$(printf '%s\n' --directory)" lzx x songs.lzx --dir
completes "$(printf '%s\n' --level)" lzx create --le
completes "$(printf '%s\n' other out)" lzx x -C ""
completes "$(printf '%s\n' other out songs.lzx)" lzx list ""
completes "$(printf '%s\n' 1 2 3 4 5 6 7 8 9)" lzx c -l ""
completes "$(printf '%s\n' --strip-components)" lzx x songs.lzx --str
completes "$(printf '%s\n' 1 2 3)" lzx x --strip-components ""
completes "$(printf '%s\n' other out)" lzx x -j -C ""
if lzx list -1 "$work/tree/songs.lzx" >/dev/null 2>&1; then
  completes notes.txt lzx extract -C out songs.lzx n
fi
for command in $commands; do
  got=$(bash -c 'source "$0"; COMP_WORDS=(lzx "$1" --); COMP_CWORD=2; _lzx
    printf "%s\n" "${COMPREPLY[@]}"' "$completion" "$command")
  grep -qx -- --help <<<"$got" || fail "completing 'lzx $command --' offers no --help"
done

[ $failures = 0 ] || exit 1
echo "manual_and_completion: ok"
