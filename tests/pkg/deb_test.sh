#!/usr/bin/env bash
# The Debian package: cpack makes it from the build, its control fields are
# right, it holds exactly the tool linked against the system's C library,
# its (gzipped) manual page, the copyright file, the changelog, the README
# and the sample archive with correct checksums, lintian finds no error in
# it, a second cpack run makes the same bytes, and the tools unpacked from
# it with `dpkg -x` run the packaged sample exactly.
#
#   deb_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION [ARCH [EMULATOR...]]
#
# ARCH is the Debian architecture the package is for (a cross build's
# target; empty or absent for this machine's). The unpacked tool runs under
# EMULATOR (a command and its arguments) when one is given.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 build=$2 source=$3 version=$4 arch=${5:-}
shift $(($# < 5 ? $# : 5))
runner=("$@")
# TAMSEL_WITH_LIST=1: the build has tamsel-list, which the package then
# holds too, with its manual page.
with_list=${TAMSEL_WITH_LIST:-0}
# TAMSEL_WITH_PACK=1: the same for tamsel-pack.
with_pack=${TAMSEL_WITH_PACK:-0}
need dpkg dpkg-deb dpkg-shlibdeps file gzip md5sum lintian
[ -n "$arch" ] || arch=$(dpkg --print-architecture)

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
# With tamsel-list the long text has two paragraphs, parted by a line of a
# lone dot (indented by one blank in the control file).
if [ "$with_list" = 1 ] && ! grep -qx ' \.' <<<"$description"; then
  fail "Description's paragraphs are not parted by a ' .' line: $description"
fi
# Dependencies as dpkg-shlibdeps found them for the binary: a versioned C
# library, and no C++ run time where the build put it inside the binary
# (TAMSEL_CXX_RUNTIME_INSIDE=1).
[[ $(field Depends) =~ (^|,\ )libc6\ \(\>=\ [0-9.]+\) ]] ||
  fail "Depends '$(field Depends)' names no versioned libc6"
if [ "${TAMSEL_CXX_RUNTIME_INSIDE:-0}" = 1 ] &&
   [[ $(field Depends) == *libstdc++* || $(field Depends) == *libgcc* ]]; then
  fail "Depends '$(field Depends)' names the C++ run time, which is inside the binary"
fi
# tamsel-list takes its SHA-256 from libcrypto.
if [ "$with_list" = 1 ] && [[ $(field Depends) != *libssl* ]]; then
  fail "Depends '$(field Depends)' names no libssl for tamsel-list"
fi
[ -n "$(field Installed-Size)" ] || fail "no Installed-Size"
dpkg-deb -I "$deb" >"$scratch/info" 2>&1 || fail "dpkg-deb -I failed"

# Contents: the four files, owned by root, with the usual modes.
dpkg-deb -c "$deb" >"$scratch/contents" || fail "dpkg-deb -c failed"
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' "$scratch/contents" | sort | tr '\n' ';')
expected_files="-rw-r--r-- root/root ./usr/share/doc/tamsel/README.md;"
expected_files+="-rw-r--r-- root/root ./usr/share/doc/tamsel/changelog.Debian.gz;"
expected_files+="-rw-r--r-- root/root ./usr/share/doc/tamsel/copyright;"
expected_files+="-rw-r--r-- root/root ./usr/share/doc/tamsel/examples/sample.exe;"
[ "$with_list" = 1 ] && expected_files+="-rw-r--r-- root/root ./usr/share/man/man1/tamsel-list.1.gz;"
[ "$with_pack" = 1 ] && expected_files+="-rw-r--r-- root/root ./usr/share/man/man1/tamsel-pack.1.gz;"
expected_files+="-rw-r--r-- root/root ./usr/share/man/man1/tamsel.1.gz;"
expected_files+="-rwxr-xr-x root/root ./usr/bin/tamsel;"
[ "$with_list" = 1 ] && expected_files+="-rwxr-xr-x root/root ./usr/bin/tamsel-list;"
[ "$with_pack" = 1 ] && expected_files+="-rwxr-xr-x root/root ./usr/bin/tamsel-pack;"
[ "$files" = "$expected_files" ] ||
  fail "package holds '$files', expected '$expected_files'"

# Debian's policy checks: no error, and no warning but the one every
# first upload of a package that closes no bug gets (notes are shown).
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
    --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 ||
  fail "lintian reports errors or warnings: $(grep -v '^running with root' "$scratch/lintian")"
grep -v '^running with root' "$scratch/lintian" >&2

# The same build packed again, a second later, gives the same bytes: the
# files' times come from the last commit, not the clock.
sleep 1
if "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg2" \
    >"$scratch/cpack2.log" 2>&1; then
  cmp -s "$deb" "$scratch/pkg2/$(basename "$deb")" ||
    fail "a second cpack run made a different .deb"
else
  cat "$scratch/cpack2.log" >&2
  fail "the second cpack -G DEB failed"
fi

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
[[ $kind == *"dynamically linked"* ]] ||
  fail "usr/bin/tamsel is not linked against the system's C library: '$kind'"
# The changelog's latest entry is this version, and the copyright file is
# the source's.
doc="$root/usr/share/doc/tamsel"
latest=$(gzip -dc "$doc/changelog.Debian.gz" | head -n 1)
[[ $latest == "tamsel (${version}-1) "* ]] ||
  fail "the changelog's latest entry is '$latest', expected version ${version}-1"
cmp -s "$doc/copyright" "$source/cmake/debian/copyright" ||
  fail "the packaged copyright file differs from cmake/debian/copyright"
gzip -t "$root/usr/share/man/man1/tamsel.1.gz" || fail "the manual page is not valid gzip"
gzip -dc "$root/usr/share/man/man1/tamsel.1.gz" | cmp -s - "$source/doc/tamsel.1" ||
  fail "the packaged manual page differs from doc/tamsel.1"

check_shipped_docs deb "$doc" "$source"
check_sample_run deb "$doc/examples/sample.exe" "${runner[@]}" "$bin"
if [ "$with_list" = 1 ]; then
  check_list_run deb-list "$doc/examples/sample.exe" "${runner[@]}" "$root/usr/bin/tamsel-list"
fi
if [ "$with_pack" = 1 ]; then
  gzip -dc "$root/usr/share/man/man1/tamsel-pack.1.gz" | cmp -s - "$source/doc/tamsel-pack.1" ||
    fail "the packaged manual page differs from doc/tamsel-pack.1"
  check_pack_run deb-pack "$doc/examples/sample.exe" "$bin" "$root/usr/bin/tamsel-pack" \
    "${runner[@]}"
fi

finish
