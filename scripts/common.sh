# Sourced by demo.sh, test.sh and package.sh: the Wine settings of every
# Windows program we run; `step`, which runs a build or test command with
# its output in the current log ($log) and, on failure, shows that output
# and stops; and `build_step`, the same for a build that takes minutes,
# showing how far it has got. Needs $log and the caller's name in $script.

# Windows programs run without a display and without Wine's chatter or its
# installer dialogs.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

step() {
  local start=$(($(wc -l <"$log") + 1))
  if ! "$@" </dev/null >>"$log" 2>&1; then
    tail -n +"$start" "$log" >&2
    echo "$script: '$*' failed (whole log: $log)" >&2
    exit 1
  fi
}

# Reads a build's output and shows ninja's "[done/total]" counter: on a
# terminal as one line rewritten in place, elsewhere (a log, CI) as a line
# at every tenth of the way, so that neither fills the screen.
show_progress() { # label
  local line done total percent shown=-1 terminal=0
  [ -t 1 ] && terminal=1
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    percent=$((done * 100 / total))
    if [ $terminal = 1 ]; then
      printf '\r   %s: %d of %d steps (%d%%)' "$1" "$done" "$total" "$percent"
    elif [ $((percent / 10)) -gt $shown ]; then
      shown=$((percent / 10))
      printf '   %s: %d of %d steps (%d%%)\n' "$1" "$done" "$total" "$percent"
    fi
  done
  if [ $terminal = 1 ] && [ -n "${done:-}" ]; then printf '\n'; fi
}

build_step() { # label, command...
  local label=$1 start=$(($(wc -l <"$log") + 1))
  shift
  if ! "$@" </dev/null 2>&1 | tee -a "$log" | show_progress "$label"; then
    tail -n +"$start" "$log" >&2
    echo "$script: '$*' failed (whole log: $log)" >&2
    exit 1
  fi
}
