#!/usr/bin/env bash
# Installs what the builds need on Debian 12 and prepares the Wine prefix
# that runs the Windows programs. Does nothing, and prints nothing, when
# everything is already there. Run as root (or with sudo available) the
# first time; later runs need no privileges.
set -euo pipefail

packages=(
  cmake ninja-build g++                  # native build, ctest
  clang-14 libclang-rt-14-dev            # fuzzers (libFuzzer)
  googletest libgtest-dev                # tests: system library, and source for win32
  libcli11-dev                           # command-line parsing of the tools (header-only)
  libbenchmark-dev zlib1g-dev libdeflate-dev   # benchmarks
  g++-mingw-w64-i686                     # 32-bit Windows cross compilers (-posix)
  libz-mingw-w64-dev                     # zlib for the 32-bit benchmark
  g++-multilib zlib1g-dev:i386 libdeflate-dev:i386   # native32: lzx-bench in 32-bit x86
  wine wine32:i386                       # runs the Windows programs
  pkgconf dpkg-dev                       # package tests: pkg-config consumer, the .deb's dependencies
  groff-base bsdextrautils               # the manual page rendered and checked (groff, col)
)

log=$(mktemp "${TMPDIR:-/tmp}/lzx-setup.XXXXXX.log")
trap 'rm -f "$log"' EXIT

fail() {
  echo "setup: $1 failed; its output:" >&2
  cat "$log" >&2
  exit 1
}

# --- Debian packages --------------------------------------------------------

# A package installed for two architectures (zlib1g-dev and zlib1g-dev:i386)
# answers with one status per line; any installed one will do.
installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx "install ok installed"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root to install ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386 >>"$log" 2>&1 || fail "dpkg --add-architecture i386"
  fi
  "${as_root[@]}" apt-get update -qq </dev/null >>"$log" 2>&1 || fail "apt-get update"
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    </dev/null >>"$log" 2>&1 || fail "apt-get install"
fi

# --- Wine prefix ------------------------------------------------------------
# The first start of Wine creates its prefix, which takes about ten seconds;
# doing it here keeps that out of the tests. No display is needed: DISPLAY is
# cleared so nothing waits for an X server, and the .NET (mscoree) and
# browser (mshtml) components are left out so no installer asks for Mono or
# Gecko.

export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
prefix="${WINEPREFIX:-$HOME/.wine}"
if [ ! -f "$prefix/system.reg" ]; then
  echo "setup: preparing the Wine prefix $prefix"
  (
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    timeout 300 wineboot --init </dev/null
    timeout 120 wineserver --wait </dev/null
  ) >>"$log" 2>&1 || fail "wineboot"
  [ -f "$prefix/system.reg" ] || fail "wineboot (no $prefix/system.reg)"
fi
