#!/usr/bin/env bash
# The writer's formats are checked by the compiler: format_check.cc compiles
# as it stands, and each of its bad cases fails to compile, naming the
# mismatch.
set -u
compiler=$1 source=$2
here=$(dirname "$0")
flags=(-std=c++20 -fsyntax-only -I"$source" "$here/format_check.cc")
failed=0
if ! "$compiler" "${flags[@]}"; then
  echo "FAIL: the good formats do not compile"
  failed=1
fi
for bad in 1 2 3 4 5; do
  if out=$("$compiler" "${flags[@]}" -DBAD=$bad 2>&1); then
    echo "FAIL: bad case $bad compiles"
    failed=1
  elif ! grep -q format_does_not_match_its_arguments <<<"$out"; then
    echo "FAIL: bad case $bad fails for another reason:"
    printf '%s\n' "$out" | head -n 20
    failed=1
  fi
done
exit $failed
