# Sourced by demo.sh and test.sh: the Wine settings of every Windows
# program we run, and `step`, which runs a build or test command with its
# output in the current log ($log) and, on failure, shows that output and
# stops. Needs $log and the caller's name in $script.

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
