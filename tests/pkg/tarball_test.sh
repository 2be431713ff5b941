#!/usr/bin/env bash
# The .tar.gz for other distributions: cpack makes it from the build; it
# holds exactly the fully static tool, its manual page and the copyright
# file under one top folder; the tool needs no dynamic loader and no library
# of the system, and unpacked from the archive it unpacks the sample
# exactly, also with an empty environment.
#
#   tarball_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION SYSTEM [EMULATOR...]
#
# SYSTEM names the machine in the file name (such as linux-x86_64). The tool
# runs under EMULATOR (a command and its arguments) when one is given.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 build=$2 source=$3 version=$4 system=$5
shift 5
runner=("$@")
need tar file gzip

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
want="$top/bin/tamsel $top/share/doc/tamsel/copyright $top/share/man/man1/tamsel.1 "
[ "$members" = "$want" ] || fail "the archive holds '$members', expected '$want'"

mkdir "$scratch/unpacked"
tar -xzf "$tarball" -C "$scratch/unpacked" || fail "tar -x failed"
dir="$scratch/unpacked/$top"
bin="$dir/bin/tamsel"
[ -x "$bin" ] || fail "bin/tamsel is missing or not executable"
kind=$(file -b "$bin")
[[ $kind == ELF* ]] || fail "bin/tamsel is '$kind', expected an ELF executable"
[[ $kind == *"statically linked"* ]] || fail "bin/tamsel is not statically linked: '$kind'"
[[ $kind == *", stripped"* ]] || fail "bin/tamsel is not stripped: '$kind'"
cmp -s "$dir/share/man/man1/tamsel.1" "$source/doc/tamsel.1" ||
  fail "the packed manual page differs from doc/tamsel.1"
cmp -s "$dir/share/doc/tamsel/copyright" "$source/cmake/debian/copyright" ||
  fail "the packed copyright file differs from cmake/debian/copyright"

check_sample_run tarball "$source/examples/sample.exe" "${runner[@]}" "$bin"
check_sample_run bare "$source/examples/sample.exe" env -i "${runner[@]}" "$bin"

finish
