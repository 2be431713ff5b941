#!/usr/bin/env bash
# The zip package: cpack makes it from the build; it holds exactly the
# tools, the licence, the README and the example archives under one top
# folder; the tool unpacked
# from it (run through EMULATOR when one is given, such as wine) unpacks the
# zip's sample exactly.
#
#   zip_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION SYSTEM MEMBERS TOOL_PATH FILE_KIND [EMULATOR]
#
# MEMBERS: the files inside the top folder, blank-separated, in byte order
# ("LICENSE README.md examples/evil.exe ... tamsel.exe" for the Windows
# build).
# TOOL_PATH is the tool's path inside the top folder; FILE_KIND is a glob
# that `file -b` must match for it.
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 build=$2 source=$3 version=$4 system=$5 expected=$6 tool=$7 kind_glob=$8
emulator=${9:-}
need unzip file
if [ -n "$emulator" ]; then
  need "$emulator"
  # A throwaway Wine prefix unless the caller set one up.
  export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$scratch/wineprefix}"
fi

if ! "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/pkg" \
    >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G ZIP failed"
  finish
fi
top="tamsel-$version-$system"
zip="$scratch/pkg/$top.zip"
[ -f "$zip" ] || { fail "no $top.zip; cpack made: $(ls "$scratch/pkg")"; finish; }

members=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
want=$(for m in $expected; do printf '%s/%s ' "$top" "$m"; done)
[ "$members" = "$want" ] || fail "the zip holds '$members', expected '$want'"

unzip -q "$zip" -d "$scratch/unzipped" || fail "unzip failed"
check_shipped_docs zip "$scratch/unzipped/$top" "$source"
check_licence zip "$scratch/unzipped/$top/LICENSE" "$source"
sample="$scratch/unzipped/$top/examples/sample.exe"
bin="$scratch/unzipped/$top/$tool"
kind=$(file -b "$bin")
# shellcheck disable=SC2053
[[ $kind == $kind_glob ]] || fail "$tool is '$kind', expected '$kind_glob'"

if [ -n "$emulator" ]; then
  # The first start of a new prefix reports its creation on standard
  # error; let that happen before the run whose output is compared.
  "$emulator" "$bin" >/dev/null 2>&1 || true
  check_sample_run zip "$sample" "$emulator" "$bin"
else
  check_sample_run zip "$sample" "$bin"
fi

finish
