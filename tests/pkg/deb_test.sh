#!/usr/bin/env bash
# The Debian package: cpack makes it from the build, its control fields are
# right, it holds exactly the tool and its (gzipped) manual page with correct
# checksums, and the tool unpacked from it with `dpkg -x` unpacks the sample
# exactly.
#
#   deb_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION [WITH_LIST]
#
# WITH_LIST: ON when the build has tamsel-list, which the package then holds
# too, with its manual page.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 build=$2 source=$3 version=$4 with_list=${5:-OFF}
sample="$source/examples/sample.exe"
need dpkg dpkg-deb dpkg-shlibdeps file gzip md5sum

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
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tamsel_${version}-1_${arch}.deb" ] ||
  fail "package file is named $(basename "$deb"), expected tamsel_${version}-1_${arch}.deb"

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
# Dependencies as dpkg-shlibdeps found them for the binary: none for the
# statically linked tool, a versioned C library for a dynamic one.
if [ "$with_list" = ON ]; then
  # tamsel-list takes its SHA-256 from libcrypto.
  [[ $(field Depends) =~ (^|,\ )libc6\ \(\>=\ [0-9.]+\) && $(field Depends) =~ libssl ]] ||
    fail "Depends '$(field Depends)' names no versioned libc6 and no libssl"
elif file -L "$build/tamsel" | grep -q 'statically linked'; then
  [ -z "$(field Depends)" ] || fail "a static tool depends on '$(field Depends)'"
else
  [[ $(field Depends) =~ (^|,\ )libc6\ \(\>=\ [0-9.]+\) ]] ||
    fail "Depends '$(field Depends)' names no versioned libc6"
fi
[ -n "$(field Installed-Size)" ] || fail "no Installed-Size"
dpkg-deb -I "$deb" >"$scratch/info" 2>&1 || fail "dpkg-deb -I failed"

# Contents: the two files, owned by root, with the usual modes.
dpkg-deb -c "$deb" >"$scratch/contents" || fail "dpkg-deb -c failed"
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' "$scratch/contents" | sort | tr '\n' ';')
want_files="-rw-r--r-- root/root ./usr/share/man/man1/tamsel.1.gz;-rwxr-xr-x root/root ./usr/bin/tamsel;"
[ "$with_list" = ON ] &&
  want_files="-rw-r--r-- root/root ./usr/share/man/man1/tamsel-list.1.gz;-rw-r--r-- root/root ./usr/share/man/man1/tamsel.1.gz;-rwxr-xr-x root/root ./usr/bin/tamsel;-rwxr-xr-x root/root ./usr/bin/tamsel-list;"
[ "$files" = "$want_files" ] ||
  fail "package holds '$files', expected usr/bin/tamsel (0755) and usr/share/man/man1/tamsel.1.gz (0644), root-owned"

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
bin="$root/usr/bin/tamsel"
[ -x "$bin" ] || fail "usr/bin/tamsel is missing or not executable"
kind=$(file -b "$bin")
[[ $kind == ELF* ]] || fail "usr/bin/tamsel is '$kind', expected an ELF executable"
[[ $kind == *", stripped"* ]] || fail "usr/bin/tamsel is not stripped: '$kind'"
gzip -t "$root/usr/share/man/man1/tamsel.1.gz" || fail "the manual page is not valid gzip"
gzip -dc "$root/usr/share/man/man1/tamsel.1.gz" | cmp -s - "$source/doc/tamsel.1" ||
  fail "the packaged manual page differs from doc/tamsel.1"

check_sample_run deb "$sample" "$bin"

finish
