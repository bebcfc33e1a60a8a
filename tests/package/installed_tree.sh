#!/usr/bin/env bash
# The installed library as someone else's project meets it: install the
# build into a fresh prefix, check what landed there, make an archive with
# the installed lzx, and build a small C program against the installed
# tree twice, through find_package(lzx) and through pkg-config, each also
# as a shared object (which needs position-independent libraries). Both
# programs must list the archive's members, and write with the library's
# packer (which needs the maths library) an archive of two members of the
# same name, each of which they must reach. Then the packages: the .tar.gz
# and the .deb must hold the same tree.
#
#   installed_tree.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
consumer=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/lzx-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "installed_tree: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# Paths relative to the prefix: the tool, the libraries, the public
# headers, the package config and pkg-config file, the documents, the
# manual page and the bash completion.
expected="bin/lzx
include/lzx/lzx.h
include/lzx/lzx_codec.h
include/lzx/lzx_encoder.h
include/lzx/lzx_format.h
include/lzx/lzx_ready.h
include/lzx/lzx_salvage.h
include/lzx/lzx_unpack.h
include/lzx/lzx_writer.h
lib/cmake/lzx/lzxConfig.cmake
lib/cmake/lzx/lzxConfigVersion.cmake
lib/cmake/lzx/lzxTargets-relwithdebinfo.cmake
lib/cmake/lzx/lzxTargets.cmake
lib/liblzx_archive.a
lib/liblzx_codec.a
lib/liblzx_encoder.a
lib/liblzx_ready.a
lib/liblzx_salvage.a
lib/liblzx_writer.a
lib/pkgconfig/lzx.pc
share/bash-completion/completions/lzx
share/doc/lzx/LICENSE
share/doc/lzx/README.md
share/man/man1/lzx.1"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] ||
  fail "the installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$installed"))"

# An archive of two members, made by the installed tool.
mkdir -p "$work/tree"
printf 'first song\n' >"$work/tree/a.mod"
head -c 3000 /dev/zero >"$work/tree/b.mod"
(cd "$work/tree" && "$prefix/bin/lzx" create "$work/two.lzx" a.mod b.mod >/dev/null) ||
  fail "the installed lzx could not create an archive"
want="11 a.mod
3000 b.mod"
want_songs="11 song.mod
3000 song.mod"

# Lists two.lzx with the consumer program $1, then has it write two
# same-named songs and list them.
check_consumer() {
  local got
  got=$("$1" "$work/two.lzx") || fail "$2 consumer failed on two.lzx: $got"
  [ "$got" = "$want" ] || fail "$2 consumer listed: $got"
  "$1" --write "$work/songs-$2.lzx" || fail "$2 consumer could not write an archive"
  got=$("$1" "$work/songs-$2.lzx") || fail "$2 consumer failed on its own archive: $got"
  [ "$got" = "$want_songs" ] || fail "$2 consumer listed its own archive as: $got"
}

cmake -S "$consumer" -B "$work/by-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/by-cmake" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; fail "find_package(lzx) consumer did not build"; }
check_consumer "$work/by-cmake/list_members" find_package

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc -o "$work/by-pkg-config" "$consumer/list_members.c" $(pkg-config --cflags --libs lzx) ||
  fail "pkg-config consumer did not build"
# shellcheck disable=SC2046
cc -shared -fPIC -o "$work/list_members_module.so" "$consumer/list_members.c" \
  $(pkg-config --cflags --libs lzx) || fail "pkg-config consumer did not build as a shared object"
check_consumer "$work/by-pkg-config" pkg-config

# The packages: the tarball holds the same files under
# lzx-VERSION-linux-ARCH/, the Debian package under /usr.
(cd "$build" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
tarball=$(ls "$work/packages"/lzx-*-linux-*.tar.gz)
packed=$(tar -tzf "$tarball" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort)
[ "$packed" = "$expected" ] ||
  fail "$(basename "$tarball") differs from the installed tree:
$(diff <(echo "$expected") <(echo "$packed"))"
deb=$(ls "$work/packages"/lzx_*.deb)
packed=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$packed" = "$expected" ] ||
  fail "$(basename "$deb") differs from the installed tree:
$(diff <(echo "$expected") <(echo "$packed"))"
echo "installed_tree: ok ($(basename "$tarball"), $(basename "$deb"))"
