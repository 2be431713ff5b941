#!/usr/bin/env bash
# Configure and build without GoogleTest: configure says the tests are
# off and succeeds, the build makes the tools (tamsel-list too where its
# libraries are), no test program, and the tool built so unpacks the sample.
#
#   no_gtest_test.sh CMAKE CXX_COMPILER SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/common.sh"

cmake=$1 cxx=$2 source=$3
tree="$scratch/build"
# No GoogleTest: neither its sources nor an installed package are looked at.
if ! "$cmake" -S "$source" -B "$tree" -DCMAKE_CXX_COMPILER="$cxx" -DTAMSEL_GTEST_SOURCE= \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  fail "configure without GoogleTest failed"
  finish
fi
grep -q -- '-- tests are off: GoogleTest not found' "$scratch/configure.log" ||
  fail "configure did not say that the tests are off: $(cat "$scratch/configure.log")"
if ! "$cmake" --build "$tree" -j 4 >"$scratch/build.log" 2>&1; then
  tail -n 40 "$scratch/build.log" >&2
  fail "the build without GoogleTest failed"
  finish
fi
[ -x "$tree/tamsel" ] || fail "the build made no tamsel"
if grep -q -- '-- tamsel-list is on' "$scratch/configure.log"; then
  [ -x "$tree/tamsel-list" ] || fail "configure said tamsel-list is on, the build made none"
fi
for program in unit_tests e2e_tests mkarchive; do
  [ -n "$(find "$tree" -name "$program" -type f)" ] && fail "the build made the test program $program"
done
check_sample_run no-gtest "$source/examples/sample.exe" "$tree/tamsel"

finish
