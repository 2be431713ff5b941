#!/usr/bin/env bash
# The Debian package: cpack makes it from the build, its control fields are
# right, it holds exactly the programs linked against the system's C
# library, their (gzipped) manual pages and bash completions, the copyright
# file with the licence, the changelog, the README (gzipped where it is
# larger than 4 kB) and the example archives with correct checksums,
# lintian finds no error in it, its files' times are the changelog's date,
# a second cpack run makes the same bytes, also where git finds no history,
# and the tools unpacked from
# it with `dpkg -x` run the packaged sample exactly.
#
#   deb_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION [ARCH [EMULATOR...]]
#
# TAMSEL_PROGRAMS: the programs the package holds, each with its manual
# page, blank-separated (default: tamsel).
# ARCH is the Debian architecture the package is for (a cross build's
# target; empty or absent for this machine's). The unpacked tool runs under
# EMULATOR (a command and its arguments) when one is given.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 build=$2 source=$3 version=$4 arch=${5:-}
shift $(($# < 5 ? $# : 5))
runner=("$@")
read -ra programs <<<"${TAMSEL_PROGRAMS:-tamsel}"
need dpkg dpkg-deb dpkg-shlibdeps file gzip md5sum lintian tar
[ -n "$arch" ] || arch=$(dpkg --print-architecture)
# The files' times must come from the sources, not from a caller's setting.
unset SOURCE_DATE_EPOCH

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" \
    >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
  finish
fi
shopt -s nullglob
debs=("$scratch"/pkg/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  fail "cpack made ${#debs[@]} .deb files, expected one"
  finish
fi
deb=${debs[0]}
[ "$(basename "$deb")" = "tamsel_${version}-1_${arch}.deb" ] ||
  fail "package file is named $(basename "$deb"), expected tamsel_${version}-1_${arch}.deb"
# The README's install line names the package that cpack makes here (it
# shows amd64's).
if [ "$arch" = amd64 ]; then
  grep -qxF "sudo apt install ./build/$(basename "$deb")" "$source/README.md" ||
    fail "the README installs no ./build/$(basename "$deb")"
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local got
  got=$(field "$1")
  [ "$got" = "$2" ] || fail "control field $1 is '$got', expected '$2'"
}
expect_field Package tamsel
expect_field Version "${version}-1"
expect_field Architecture "$arch"
expect_field Section utils
expect_field Priority optional
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[[ $(head -n 1 <<<"$description") == *"DOS MZ executables"* ]] ||
  fail "Description's first line is '$(head -n 1 <<<"$description")'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long text"
# The long text has a paragraph for each program, parted by lines of a
# lone dot (indented by one blank in the control file).
parts=$(grep -cx ' \.' <<<"$description")
[ "$parts" = $((${#programs[@]} - 1)) ] ||
  fail "Description has $parts ' .' lines for ${#programs[@]} programs: $description"
# Dependencies as dpkg-shlibdeps found them for the binary: a versioned C
# library, and no C++ run time where the build put it inside the binary
# (TAMSEL_CXX_RUNTIME_INSIDE=1), the system's where it did not (=0).
[[ $(field Depends) =~ (^|,\ )libc6\ \(\>=\ [0-9.]+\) ]] ||
  fail "Depends '$(field Depends)' names no versioned libc6"
if [ "${TAMSEL_CXX_RUNTIME_INSIDE:-0}" = 1 ] &&
   [[ $(field Depends) == *libstdc++* || $(field Depends) == *libgcc* ]]; then
  fail "Depends '$(field Depends)' names the C++ run time, which is inside the binary"
fi
if [ "${TAMSEL_CXX_RUNTIME_INSIDE:-}" = 0 ] && [[ $(field Depends) != *libstdc++6* ]]; then
  fail "Depends '$(field Depends)' names no libstdc++6, which the binary links"
fi
# tamsel-list takes its SHA-256 from libcrypto.
if [[ " ${programs[*]} " == *" tamsel-list "* ]] && [[ $(field Depends) != *libssl* ]]; then
  fail "Depends '$(field Depends)' names no libssl for tamsel-list"
fi
[ -n "$(field Installed-Size)" ] || fail "no Installed-Size"
dpkg-deb -I "$deb" >"$scratch/info" 2>&1 || fail "dpkg-deb -I failed"

# Contents: the documents, and each program with its manual page and its
# bash completion where it has one, owned by root, with the usual modes;
# the README gzipped where it is larger than 4 kB, as Debian's policy asks
# of documentation.
dpkg-deb -c "$deb" >"$scratch/contents" || fail "dpkg-deb -c failed"
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' "$scratch/contents" | sort | tr '\n' ';')
readme=README.md
[ "$(wc -c <"$source/README.md")" -gt 4096 ] && readme=README.md.gz
expected_files=$({
  for doc in "$readme" changelog.Debian.gz copyright "${shipped_examples[@]/#/examples/}"; do
    echo "-rw-r--r-- root/root ./usr/share/doc/tamsel/$doc"
  done
  for p in "${programs[@]}"; do
    echo "-rw-r--r-- root/root ./usr/share/man/man1/$p.1.gz"
    echo "-rwxr-xr-x root/root ./usr/bin/$p"
    [ -f "$source/completion/$p.bash" ] &&
      echo "-rw-r--r-- root/root ./usr/share/bash-completion/completions/$p"
  done
} | sort | tr '\n' ';')
[ "$files" = "$expected_files" ] ||
  fail "package holds '$files', expected '$expected_files'"

# Debian's policy checks: no error, and no warning but the one every
# first upload of a package that closes no bug gets (notes are shown).
# lintian leaves files of its own (mldbm-elf-*) in the temporary directory:
# here it is one inside the scratch directory.
mkdir "$scratch/lintian-tmp"
TMPDIR="$scratch/lintian-tmp" lintian --fail-on error,warning \
    --suppress-tags initial-upload-closes-no-bugs \
    --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 ||
  fail "lintian reports errors or warnings: $(grep -v '^running with root' "$scratch/lintian")"
grep -v '^running with root' "$scratch/lintian" >&2

# Every file's time is the date of the changelog's latest entry.
trailer=$(grep -m 1 '^ -- ' "$source/cmake/debian/changelog")
want_time=$(TZ=UTC date -d "${trailer##*>  }" '+%Y-%m-%d %H:%M:%S')
times=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{print $4, $5}' | sort -u)
[ "$times" = "$want_time" ] ||
  fail "the package's files are dated '$(tr '\n' ' ' <<<"$times")', not the changelog's $want_time"

# The same build packed again, a second later, gives the same bytes: the
# files' times come from the changelog, not the clock; and so does a run
# where git finds no history (as in sources unpacked from an archive).
sleep 1
repack() {
  local label=$1
  shift
  if env "$@" "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/$label" \
      >"$scratch/$label.log" 2>&1; then
    cmp -s "$deb" "$scratch/$label/$(basename "$deb")" ||
      fail "cpack run $label made a different .deb"
  else
    cat "$scratch/$label.log" >&2
    fail "cpack -G DEB run $label failed"
  fi
}
repack again
repack without-git GIT_DIR="$scratch/no-repository" GIT_CEILING_DIRECTORIES=/

# Unpacked into a scratch root: checksums, the binary, the manual page.
root="$scratch/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
dpkg-deb -e "$deb" "$scratch/control" || fail "dpkg-deb -e failed"
if [ -f "$scratch/control/md5sums" ]; then
  (cd "$root" && md5sum --quiet -c "$scratch/control/md5sums") ||
    fail "md5sums do not match the unpacked files"
else
  fail "the package has no md5sums"
fi
# Each program: an ELF file linked against the system's C library,
# stripped, and its manual page, gzipped, the source's.
for p in "${programs[@]}"; do
  bin="$root/usr/bin/$p"
  [ -x "$bin" ] || { fail "usr/bin/$p is missing or not executable"; continue; }
  kind=$(file -b "$bin")
  [[ $kind == ELF* ]] || fail "usr/bin/$p is '$kind', expected an ELF executable"
  [[ $kind == *", stripped"* ]] || fail "usr/bin/$p is not stripped: '$kind'"
  [[ $kind == *"dynamically linked"* ]] ||
    fail "usr/bin/$p is not linked against the system's C library: '$kind'"
  page="$root/usr/share/man/man1/$p.1.gz"
  gzip -t "$page" || fail "the manual page $p.1.gz is not valid gzip"
  gzip -dc "$page" | cmp -s - "$source/doc/$p.1" ||
    fail "the packaged manual page differs from doc/$p.1"
done
# The changelog's latest entry is this version, and the copyright file is
# the source's.
doc="$root/usr/share/doc/tamsel"
latest=$(gzip -dc "$doc/changelog.Debian.gz" | head -n 1)
[[ $latest == "tamsel (${version}-1) "* ]] ||
  fail "the changelog's latest entry is '$latest', expected version ${version}-1"
check_copyright deb "$doc/copyright" "$source"

check_shipped_docs deb "$doc" "$source"
for p in "${programs[@]}"; do
  [ -f "$source/completion/$p.bash" ] || continue
  cmp -s "$root/usr/share/bash-completion/completions/$p" "$source/completion/$p.bash" ||
    fail "the packaged bash completion differs from completion/$p.bash"
done
check_sample_run deb "$doc/examples/sample.exe" "${runner[@]}" "$root/usr/bin/tamsel"
if [ -e "$root/usr/bin/tamsel-list" ]; then
  check_list_run deb-list "$doc/examples/sample.exe" "${runner[@]}" "$root/usr/bin/tamsel-list"
fi
if [ -e "$root/usr/bin/tamsel-pack" ]; then
  check_pack_run deb-pack "$doc/examples/sample.exe" "$root/usr/bin/tamsel" \
    "$root/usr/bin/tamsel-pack" "${runner[@]}"
fi

finish
