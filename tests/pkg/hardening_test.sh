#!/usr/bin/env bash
# The hardening of a release build, read back from what the build made:
# each program is a position-independent executable (static PIE for the
# static twins) with full RELRO (a GNU_RELRO segment and BIND_NOW), and the
# objects of the product's own code show the compiler's flags where they
# leave a mark: calls to the stack protector's __stack_chk_fail, the
# fortified __*_chk functions, the CET property note (x86), and the stack
# clash probes of the large frames (x86).
#
#   hardening_test.sh PROGRAM... -- OBJECT_DIR... [-- FORTIFIED_DIR...]
#
# PROGRAMs are paths of linked programs; OBJECT_DIRs hold the objects of
# the product's libraries and programs (CMakeFiles/<target>.dir).
# _FORTIFY_SOURCE leaves a mark only on a call whose buffer size the
# compiler knows: the FORTIFIED_DIRs are those whose code has such calls
# (tamsel-list's report; tamsel's own code has none).
set -uo pipefail
. "$(dirname "$0")/common.sh"

programs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  programs+=("$1")
  shift
done
[ $# -gt 0 ] && shift
object_dirs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  object_dirs+=("$1")
  shift
done
[ $# -gt 0 ] && shift
fortified_dirs=("$@")
need readelf nm objdump

machine=""
for p in "${programs[@]}"; do
  [ -f "$p" ] || { fail "no program $p"; continue; }
  h=$(readelf -hW "$p")
  machine=$(sed -n 's/^ *Machine: *//p' <<<"$h")
  grep -q 'Type: *DYN (Position-Independent Executable file)' <<<"$h" ||
    fail "$p is not a position-independent executable: $(grep 'Type:' <<<"$h")"
  d=$(readelf -dW "$p")
  grep -Eq '\(FLAGS_1\) .*Flags:.* PIE' <<<"$d" || fail "$p has no PIE flag in its dynamic section"
  grep -Eq '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*Flags:.* NOW' <<<"$d" ||
    fail "$p is not linked with BIND_NOW (-z now)"
  grep -q '^ *GNU_RELRO ' <<<"$(readelf -lW "$p")" || fail "$p has no GNU_RELRO segment (-z relro)"
done

objects=()
for dir in "${object_dirs[@]}"; do
  [ -d "$dir" ] || { fail "no object directory $dir"; continue; }
  while IFS= read -r -d '' o; do objects+=("$o"); done < <(find "$dir" -name '*.o' -print0)
done
[ ${#objects[@]} -gt 0 ] || { fail "no objects of the product found"; finish; }

# The strong stack protector guards every function with a local array or
# an address taken; the product has many.
undefined=$(for o in "${objects[@]}"; do nm -u "$o"; done | awk '{print $NF}' | sort -u)
grep -Eq '^__stack_chk_fail(_local)?$' <<<"$undefined" ||
  fail "no object of the product calls __stack_chk_fail (-fstack-protector-strong)"
# _FORTIFY_SOURCE turns the calls whose buffer size the compiler knows
# into checked ones (snprintf into a fixed buffer, among others).
for dir in "${fortified_dirs[@]}"; do
  checked=$(find "$dir" -name '*.o' -exec nm -u {} + | awk '{print $NF}' |
            grep -E '^__[a-z0-9_]+_chk$' | grep -v '^__stack_chk')
  [ -n "$checked" ] ||
    fail "no object in $dir calls a fortified __*_chk function (-D_FORTIFY_SOURCE=2)"
done

case $machine in
  *X86-64* | *80386*)
    # CET: every object of the product carries IBT and SHSTK. The linked
    # programs lose the note where a library linked in (the C++ run time)
    # was built without it, so it is read from the objects.
    for o in "${objects[@]}"; do
      grep -q 'x86 feature: IBT, SHSTK' <<<"$(readelf -nW "$o")" ||
        fail "$o has no CET property note (-fcf-protection)"
    done
    # Stack clash protection probes each page of a frame larger than one
    # page as it is grown: an `or $0x0,(%rsp)` (or %esp) in the programs.
    for p in "${programs[@]}"; do
      # (Read whole first: grep -q would leave objdump writing to a
      # closed pipe, which pipefail counts as a failure.)
      grep -Eq 'or[lq] +\$0x0,\(%[er]sp\)' <<<"$(objdump -d --no-show-raw-insn "$p")" ||
        fail "$p has no stack probe (-fstack-clash-protection)"
    done
    ;;
  *)
    echo "note: $machine: the CET and stack probe checks are for x86 only" >&2
    ;;
esac

finish
