#!/usr/bin/env bash
# The .tar.gz for other distributions: cpack makes it from the build; it
# holds exactly the fully static programs, their manual pages, the
# copyright file, the licence, the README and the example archives under
# one top folder; the programs need no dynamic loader and no library of the
# system, and unpacked from the archive they run the sample there exactly,
# also with an empty environment.
#
#   tarball_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION SYSTEM [EMULATOR...]
#
# TAMSEL_PROGRAMS: the programs with a static twin, which the archive
# holds with their manual pages, blank-separated (default: tamsel).
# SYSTEM names the machine in the file name (such as linux-x86_64). The tool
# runs under EMULATOR (a command and its arguments) when one is given.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 build=$2 source=$3 version=$4 system=$5
shift 5
runner=("$@")
read -ra programs <<<"${TAMSEL_PROGRAMS:-tamsel}"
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
want=$({
  for doc in LICENSE README.md copyright "${shipped_examples[@]/#/examples/}"; do
    echo "$top/share/doc/tamsel/$doc"
  done
  for p in "${programs[@]}"; do
    echo "$top/bin/$p"
    echo "$top/share/man/man1/$p.1"
  done
} | sort | tr '\n' ' ')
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
for p in "${programs[@]}"; do
  check_static "$dir/bin/$p"
  cmp -s "$dir/share/man/man1/$p.1" "$source/doc/$p.1" ||
    fail "the packed manual page differs from doc/$p.1"
done
bin="$dir/bin/tamsel"
check_copyright tarball "$dir/share/doc/tamsel/copyright" "$source"
check_licence tarball "$dir/share/doc/tamsel/LICENSE" "$source"
check_shipped_docs tarball "$dir/share/doc/tamsel" "$source"

sample="$dir/share/doc/tamsel/examples/sample.exe"
check_sample_run tarball "$sample" "${runner[@]}" "$bin"
check_sample_run bare "$sample" env -i "${runner[@]}" "$bin"
if [ -e "$dir/bin/tamsel-list" ]; then
  check_list_run tarball-list "$sample" "${runner[@]}" "$dir/bin/tamsel-list"
  check_list_run bare-list "$sample" env -i "${runner[@]}" "$dir/bin/tamsel-list"
fi
if [ -e "$dir/bin/tamsel-pack" ]; then
  check_pack_run tarball-pack "$sample" "$bin" "$dir/bin/tamsel-pack" "${runner[@]}"
fi

# The README's install of the archive, run as it stands with /opt in a
# scratch directory (and no sudo): it names this archive (x86-64's: another
# system's name takes its place), and its PATH and MANPATH find the
# programs and their manual pages.
readme="$source/README.md"
block=$(grep -E '^(sudo )?tar -xzf build/tamsel-|^export (PATH|MANPATH)=' "$readme")
block=${block//linux-x86_64/$system}
if [ "$(wc -l <<<"$block")" -ne 3 ]; then
  fail "the README shows no tar -xzf, PATH and MANPATH lines for the archive: '$block'"
else
  grep -qF "build/$top.tar.gz" <<<"$block" || fail "the README's tar line names no build/$top.tar.gz"
  mkdir -p "$scratch/readme/build" "$scratch/readme/opt"
  cp "$tarball" "$scratch/readme/build/"
  script=$(sed -e 's/^sudo //' -e "s|/opt|$scratch/readme/opt|g" <<<"$block")
  found=$(cd "$scratch/readme" && unset MANPATH && bash -ec "$script
    command -v tamsel
    if command -v manpath >/dev/null; then manpath; else echo \"\$MANPATH\"; fi" 2>&1) ||
    fail "the README's install lines failed: $found"
  [ "$(head -n 1 <<<"$found")" = "$scratch/readme/opt/$top/bin/tamsel" ] ||
    fail "after the README's lines, tamsel is '$(head -n 1 <<<"$found")'"
  [[ $(tail -n 1 <<<"$found") == *"$scratch/readme/opt/$top/share/man"* ]] ||
    fail "after the README's lines, the manual path is '$(tail -n 1 <<<"$found")'"
  [ -f "$scratch/readme/opt/$top/share/man/man1/tamsel.1" ] ||
    fail "the README's lines put no manual page under its MANPATH"
fi

finish
