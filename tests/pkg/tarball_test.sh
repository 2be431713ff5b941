#!/usr/bin/env bash
# The .tar.gz for other distributions: cpack makes it from the build; it
# holds exactly the fully static tool and, where it is built, tamsel-list,
# their manual pages, the copyright file, the README and the sample under
# one top folder; the programs need no dynamic loader and no library of the
# system, and unpacked from the archive they run the sample there exactly,
# also with an empty environment.
#
#   tarball_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION SYSTEM [EMULATOR...]
#
# TAMSEL_WITH_LIST=1: the build has the static twin of tamsel-list, which
# the archive then holds too, with its manual page.
# SYSTEM names the machine in the file name (such as linux-x86_64). The tool
# runs under EMULATOR (a command and its arguments) when one is given.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 build=$2 source=$3 version=$4 system=$5
shift 5
runner=("$@")
with_list=${TAMSEL_WITH_LIST:-0}
# TAMSEL_WITH_PACK=1: and of tamsel-pack.
with_pack=${TAMSEL_WITH_PACK:-0}
need tar file gzip sha256sum

if ! "$cpack" -G TGZ --config "$build/CPackConfig.cmake" -B "$scratch/pkg" \
    >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G TGZ failed"
  finish
fi
top="tamsel-$version-$system-static"
tarball="$scratch/pkg/$top.tar.gz"
[ -f "$tarball" ] || { fail "no $top.tar.gz; cpack made: $(ls "$scratch/pkg")"; finish; }

members=$(tar -tzf "$tarball" | grep -v '/$' | sort | tr '\n' ' ')
want="$top/bin/tamsel "
[ "$with_list" = 1 ] && want+="$top/bin/tamsel-list "
[ "$with_pack" = 1 ] && want+="$top/bin/tamsel-pack "
want+="$top/share/doc/tamsel/README.md $top/share/doc/tamsel/copyright "
want+="$top/share/doc/tamsel/examples/sample.exe "
[ "$with_list" = 1 ] && want+="$top/share/man/man1/tamsel-list.1 "
[ "$with_pack" = 1 ] && want+="$top/share/man/man1/tamsel-pack.1 "
want+="$top/share/man/man1/tamsel.1 "
[ "$members" = "$want" ] || fail "the archive holds '$members', expected '$want'"

mkdir "$scratch/unpacked"
tar -xzf "$tarball" -C "$scratch/unpacked" || fail "tar -x failed"
dir="$scratch/unpacked/$top"
# Each program: an ELF file that no dynamic loader starts (static, or
# static PIE where the build is hardened), stripped.
check_static() {
  local bin=$1 kind
  [ -x "$bin" ] || { fail "$bin is missing or not executable"; return; }
  kind=$(file -b "$bin")
  [[ $kind == ELF* ]] || fail "$bin is '$kind', expected an ELF executable"
  [[ $kind == *"statically linked"* || $kind == *"static-pie linked"* ]] ||
    fail "$bin is not statically linked: '$kind'"
  [[ $kind == *", stripped"* ]] || fail "$bin is not stripped: '$kind'"
}
bin="$dir/bin/tamsel"
check_static "$bin"
cmp -s "$dir/share/man/man1/tamsel.1" "$source/doc/tamsel.1" ||
  fail "the packed manual page differs from doc/tamsel.1"
cmp -s "$dir/share/doc/tamsel/copyright" "$source/cmake/debian/copyright" ||
  fail "the packed copyright file differs from cmake/debian/copyright"
check_shipped_docs tarball "$dir/share/doc/tamsel" "$source"

sample="$dir/share/doc/tamsel/examples/sample.exe"
check_sample_run tarball "$sample" "${runner[@]}" "$bin"
check_sample_run bare "$sample" env -i "${runner[@]}" "$bin"
if [ "$with_list" = 1 ]; then
  check_static "$dir/bin/tamsel-list"
  cmp -s "$dir/share/man/man1/tamsel-list.1" "$source/doc/tamsel-list.1" ||
    fail "the packed manual page differs from doc/tamsel-list.1"
  check_list_run tarball-list "$sample" "${runner[@]}" "$dir/bin/tamsel-list"
  check_list_run bare-list "$sample" env -i "${runner[@]}" "$dir/bin/tamsel-list"
fi
if [ "$with_pack" = 1 ]; then
  check_static "$dir/bin/tamsel-pack"
  cmp -s "$dir/share/man/man1/tamsel-pack.1" "$source/doc/tamsel-pack.1" ||
    fail "the packed manual page differs from doc/tamsel-pack.1"
  check_pack_run tarball-pack "$sample" "$bin" "$dir/bin/tamsel-pack" "${runner[@]}"
fi

finish
