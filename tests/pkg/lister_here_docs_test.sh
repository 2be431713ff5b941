#!/usr/bin/env bash
# The example of tamsel-list -C (in doc/usage.md, or wherever the README
# and the pages of doc/ show it) is what tamsel-list prints: the session is
# set up and run as the document shows it, from a copy of the top of the
# sources, and what it says of tamsel holds when tamsel runs there.
#
#   lister_here_docs_test.sh LISTER TOOL SOURCE_DIR [EMULATOR...]
set -uo pipefail
. "$(dirname "$0")/common.sh"

lister=$(realpath "$1") tool=$(realpath "$2") source=$3
shift 3
runner=("$@")
# The Markdown document that shows the example.
readme=""
for doc in "$source/README.md" "$source"/doc/*.md; do
  grep -qxF '$ build/tamsel-list -C here ../examples/sample.exe' "$doc" && readme=$doc && break
done
[ -n "$readme" ] || { fail "no document shows the tamsel-list -C example"; finish; }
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

grep -qxF "$setup" "$readme" || fail "the set-up line is not in ${readme#"$source"/}"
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
  fail "the example is not in ${readme#"$source"/}"
elif ! cmp -s "$scratch/doc" "$scratch/real"; then
  fail "the tamsel-list -C example of ${readme#"$source"/} differs from a real run:"
  diff "$scratch/doc" "$scratch/real" >&2 || true
fi

# What the document says of tamsel's run there.
rc=0
(cd "$top/here" && "${runner[@]}" "$tool" ../examples/sample.exe >/dev/null 2>&1) || rc=$?
[ "$rc" = 1 ] || fail "tamsel in the example's directory exited with $rc, not 1"
[ "$(wc -c <"$top/here/README.TXT")" = 15 ] || fail "README.TXT does not hold GREETING.TXT's 15 bytes"
[ -L "$top/here/GREETING.TXT" ] || fail "GREETING.TXT is no longer the link"
[ -e "$top/here/EMPTY.DAT" ] || fail "EMPTY.DAT was not written"

finish
