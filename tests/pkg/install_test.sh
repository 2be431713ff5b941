#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: exactly bin/tamsel,
# share/man/man1/tamsel.1, the README and the example archives land there
# (with tamsel-list, its page and its bash completion where it is built;
# with the licence in a zip's layout), and the installed tools run the
# installed sample exactly.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR [EXPECTED_FILES [EMULATOR...]]
#
# EXPECTED_FILES: the files under the prefix, blank-separated, in byte order
# (default: the tool, its page, the README and the sample in the
# documentation folder). The installed tool runs
# under EMULATOR (a command and its arguments) when one is given.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cmake=$1 build=$2 source=$3
expected_files=${4:-./bin/tamsel ./share/doc/tamsel/README.md ./share/doc/tamsel/examples/evil.exe ./share/doc/tamsel/examples/old.exe ./share/doc/tamsel/examples/sample.exe ./share/man/man1/tamsel.1}
shift $(($# < 4 ? $# : 4))
runner=("$@")
prefix="$scratch/prefix"

if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
  finish
fi

installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "$expected_files " ] ||
  fail "installed files are '$installed', expected '$expected_files'"
[ -x "$prefix/bin/tamsel" ] || fail "bin/tamsel is not executable"
cmp -s "$prefix/share/man/man1/tamsel.1" "$source/doc/tamsel.1" ||
  fail "the installed manual page differs from doc/tamsel.1"

# The README and the sample beside the documentation (at the top of a zip
# layout), and the tools run on the installed sample.
docdir="$prefix/share/doc/tamsel"
[ -f "$prefix/README.md" ] && docdir=$prefix
[ "$docdir" = "$prefix" ] && check_licence installed "$prefix/LICENSE" "$source"
check_shipped_docs installed "$docdir" "$source"
sample="$docdir/examples/sample.exe"
check_sample_run installed "$sample" "${runner[@]}" "$prefix/bin/tamsel"

# tamsel-list, where it was installed, predicts the sample's run whole.
if [ -e "$prefix/bin/tamsel-list" ]; then
  check_list_run installed-list "$sample" "${runner[@]}" "$prefix/bin/tamsel-list"
fi
# tamsel-pack, where it was installed, puts the unpacked sample back together.
if [ -e "$prefix/bin/tamsel-pack" ]; then
  check_pack_run installed-pack "$sample" "$prefix/bin/tamsel" "$prefix/bin/tamsel-pack" \
    "${runner[@]}"
  cmp -s "$prefix/share/man/man1/tamsel-pack.1" "$source/doc/tamsel-pack.1" ||
    fail "the installed manual page differs from doc/tamsel-pack.1"
fi

# With no argument the installed tool names itself by its installed path.
rc=0
"${runner[@]}" "$prefix/bin/tamsel" >"$scratch/usage.out" 2>"$scratch/usage.err" || rc=$?
[ "$rc" -eq 0 ] || fail "usage run: exit status $rc, expected 0"
printf 'usage: %s [filename]\r\n' "$(realpath "$prefix/bin/tamsel")" >"$scratch/usage.expected"
cmp -s "$scratch/usage.out" "$scratch/usage.expected" ||
  fail "usage run printed '$(cat -A "$scratch/usage.out")', expected '$(cat -A "$scratch/usage.expected")'"
[ -s "$scratch/usage.err" ] && fail "usage run: standard error not empty"

finish
