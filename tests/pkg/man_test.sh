#!/usr/bin/env bash
# The manual page renders with no warning: `groff -man -ww -z` (every
# warning on) and `mandoc -T lint` must both be silent and succeed.
#
#   man_test.sh groff|mandoc PAGE [SECTIONS]
#
# SECTIONS: the page's sections in order, each followed by ';' (default:
# those of tamsel.1).
set -uo pipefail
. "$(dirname "$0")/common.sh"

checker=$1 page=$2
want_sections=${3:-NAME;SYNOPSIS;DESCRIPTION;ARCHIVE LAYOUT;OUTPUT;DIAGNOSTICS;EXIT STATUS;ENVIRONMENT;SECURITY;FILES;BUGS;EXAMPLES;SEE ALSO;}
[ -f "$page" ] || { fail "no manual page at $page"; finish; }
case $checker in
  groff)
    need groff
    # Also check that the page renders at all as a man page: groff stays
    # silent on a file that uses no macros.
    rc=0
    groff -man -ww -z "$page" >"$scratch/lint" 2>&1 || rc=$?
    [ "$rc" -eq 0 ] || fail "groff exited with $rc"
    groff -man -Tutf8 -P-bcou "$page" 2>/dev/null | grep -q '^NAME$' ||
      fail "groff rendered no NAME section"
    ;;
  mandoc)
    need mandoc
    rc=0
    mandoc -T lint "$page" >"$scratch/lint" 2>&1 || rc=$?
    [ "$rc" -eq 0 ] || fail "mandoc exited with $rc"
    ;;
  *)
    fail "unknown checker '$checker'"
    finish
    ;;
esac
if [ -s "$scratch/lint" ]; then
  fail "$checker reported:"
  cat "$scratch/lint" >&2
fi

# Every section the page promises is there, in this order.
sections=$(grep -E '^\.SH ' "$page" | sed -e 's/^\.SH //' -e 's/"//g' | tr '\n' ';')
[ "$sections" = "$want_sections" ] ||
  fail "sections are '$sections'"

# The ENVIRONMENT section names each variable the locale is taken from.
environment=$(awk '/^\.SH /{on = ($0 ~ /^\.SH "?ENVIRONMENT/)} on' "$page")
for variable in LC_ALL LC_MESSAGES LANG; do
  grep -qw -- "$variable" <<<"$environment" || fail "ENVIRONMENT does not name $variable"
done

finish
