#!/usr/bin/env bash
# The README's example of tamsel-list -C is what tamsel-list prints: the
# session is set up and run as the README shows it, from a copy of the top
# of the sources, and what it says of tamsel holds when tamsel runs there.
#
#   lister_here_docs_test.sh LISTER TOOL SOURCE_DIR [EMULATOR...]
set -uo pipefail
. "$(dirname "$0")/common.sh"

lister=$(realpath "$1") tool=$(realpath "$2") source=$3
shift 3
runner=("$@")
readme="$source/README.md"
setup='$ mkdir here && ln -s README.TXT here/GREETING.TXT && mkdir here/TABLE.BIN'
command='$ build/tamsel-list -C here ../examples/sample.exe'

# The lines after the line that is exactly $2, up to the end of its block.
documented() {
  awk -v cmd="$2" '
    found && /^```/ { exit }
    found { print }
    $0 == cmd { found = 1 }
  ' "$1"
}

grep -qxF "$setup" "$readme" || fail "the set-up line is not in the README"
top="$scratch/top"
mkdir -p "$top/examples"
cp "$source/examples/sample.exe" "$top/examples/"
(cd "$top" && bash -c "${setup#\$ }") || fail "the set-up line failed"

rc=0
(cd "$top" && "${runner[@]}" "$lister" -C here ../examples/sample.exe >"$scratch/out" 2>"$scratch/err") ||
  rc=$?
[ -s "$scratch/err" ] && fail "tamsel-list wrote to standard error: $(cat "$scratch/err")"
grep -q $'\r$' "$scratch/out" && fail "a line of tamsel-list's ends in CR LF"
{ cat "$scratch/out"; printf '$ echo $?\n%d\n' "$rc"; } >"$scratch/real"
documented "$readme" "$command" >"$scratch/doc"
if [ ! -s "$scratch/doc" ]; then
  fail "the example is not in the README"
elif ! cmp -s "$scratch/doc" "$scratch/real"; then
  fail "the README's tamsel-list -C example differs from a real run:"
  diff "$scratch/doc" "$scratch/real" >&2 || true
fi

# What the README says of tamsel's run there.
rc=0
(cd "$top/here" && "${runner[@]}" "$tool" ../examples/sample.exe >/dev/null 2>&1) || rc=$?
[ "$rc" = 1 ] || fail "tamsel in the example's directory exited with $rc, not 1"
[ "$(wc -c <"$top/here/README.TXT")" = 15 ] || fail "README.TXT does not hold GREETING.TXT's 15 bytes"
[ -L "$top/here/GREETING.TXT" ] || fail "GREETING.TXT is no longer the link"
[ -e "$top/here/EMPTY.DAT" ] || fail "EMPTY.DAT was not written"

finish
