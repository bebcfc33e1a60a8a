#!/usr/bin/env bash
# The long builds of demo.sh and package.sh show how far they have got
# instead of sitting silent for minutes, and still stop with the build's
# output when it fails: the progress filter sits in a pipe, where a
# failure is easily lost. A stand-in build prints ninja's counter lines.
#
#   build_progress.sh SCRIPTS_DIR
set -euo pipefail
scripts=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/lzx-progress.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/build" <<'BUILD'
for i in $(seq 1 20); do echo "[$i/20] Building CXX object part$i.o"; done
[ "$1" = ok ] || { echo "FAILED: part20.o"; exit 1; }
BUILD

run() { # ok or fail; prints what the user sees, then the exit status
  (log="$work/log" script=progress_test
    : >"$log"
    source "$scripts/common.sh"
    build_step native bash "$work/build" "$1") >"$work/seen" 2>&1 && echo "exit 0" >>"$work/seen" ||
    echo "exit $?" >>"$work/seen"
}

fail() { echo "build_progress: $*" >&2; cat "$work/seen" >&2; exit 1; }

run ok
grep -qx '   native: 10 of 20 steps (50%)' "$work/seen" || fail "a build shows no progress"
[ "$(grep -c 'steps' "$work/seen")" -le 11 ] || fail "a build outside a terminal shows more than a line a tenth"
grep -qx 'exit 0' "$work/seen" || fail "a build that succeeded stopped the script"
[ "$(wc -l <"$work/log")" = 20 ] || fail "the log lacks the build's output"

run fail
grep -qx 'FAILED: part20.o' "$work/seen" || fail "a failed build does not show its output"
grep -qx 'exit 1' "$work/seen" || fail "a failed build did not stop the script"
echo "build_progress: ok"
