#!/usr/bin/env bash
# The examples in the README, the pages of doc/ and the manual page are
# what the tools really print: each documented session is run for real on
# the archives of examples/ and compared line by line with every document
# that shows it (the documents show the lines without their CR; the run's
# output must end every line in CR LF).
#
#   docs_test.sh TOOL LIST_TOOL PACK_TOOL SOURCE_DIR [EMULATOR...]
#
# LIST_TOOL is tamsel-list and PACK_TOOL tamsel-pack, or - where one is not
# built (its examples are then left out). The programs run under EMULATOR (a command and its
# arguments) when one is given.
set -uo pipefail
. "$(dirname "$0")/common.sh"

tool=$(realpath "$1") list=$2 pack=$3 source=$4
[ "$list" = - ] || list=$(realpath "$list")
[ "$pack" = - ] || pack=$(realpath "$pack")
shift 4
runner=("$@")
readme="$source/README.md"
page="$source/doc/tamsel.1"
# The Markdown documents: the README and the pages of doc/.
markdown=("$readme" "$source"/doc/*.md)

# The lines after the first line that is exactly CMDLINE, up to the end of
# its code block (``` in Markdown, .EE in roff), with roff escapes undone.
documented() {
  awk -v cmd="$2" '
    found && (/^```/ || /^\.EE/) { exit }
    found { print }
    $0 == cmd { found = 1 }
  ' "$1" | sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g'
}

# transcript DIR CMD...: runs CMD in DIR and prints its standard output with
# CR LF turned into LF, then `$ echo $?` and the exit status, as a session
# in the documents shows it.
transcript() {
  local dir=$1 rc=0
  shift
  (cd "$dir" && "$@" >"$scratch/run.out" 2>"$scratch/run.err") || rc=$?
  [ -s "$scratch/run.err" ] && fail "$* wrote to standard error: $(cat "$scratch/run.err")"
  # Every line must end in CR LF: tamsel's do everywhere; tamsel-list's end
  # as this system's text files do, in LF alone (LF_LINES=1).
  local crs
  crs=$(grep -c $'\r$' "$scratch/run.out")
  if [ "${LF_LINES:-0}" = 1 ]; then
    [ "$crs" -eq 0 ] || fail "$*: a line ends in CR LF"
  elif [ -s "$scratch/run.out" ] && [ "$(tr -cd '\n' <"$scratch/run.out" | wc -c)" -ne "$crs" ]; then
    fail "$*: not every line ends in CR LF"
  fi
  tr -d '\r' <"$scratch/run.out"
  printf '$ echo $?\n%d\n' "$rc"
}

compare() {
  local what=$1 doc=$2 real=$3
  if [ ! -s "$doc" ]; then
    fail "$what: example not found in the document"
  elif ! cmp -s "$doc" "$real"; then
    fail "$what: the documented output differs from a real run:"
    diff "$doc" "$real" >&2 || true
  fi
}

# compare_everywhere WHAT CMDLINE REAL: every Markdown document that shows
# the session of CMDLINE shows REAL's lines; at least one shows it.
compare_everywhere() {
  local what=$1 cmd=$2 real=$3 doc shown=0
  for doc in "${markdown[@]}"; do
    grep -qxF -- "$cmd" "$doc" || continue
    shown=1
    documented "$doc" "$cmd" >"$scratch/shown.doc"
    compare "$what in ${doc#"$source"/}" "$scratch/shown.doc" "$real"
  done
  [ "$shown" = 1 ] || fail "$what: no document shows '$cmd'"
}

# confined DIR CMD...: runs CMD so that it cannot write outside DIR where
# the system allows it: in a mount namespace of its own (as root, else in a
# user namespace, as its root, which mount(8) asks for) in which every
# mount but DIR is read-only. Elsewhere, and under an emulator other than
# qemu (Wine writes to its prefix), it runs as it is and only the caller's
# check of what appeared outside stands. Exits 124 when a namespace was
# made but DIR cannot stay writable in it.
confined() {
  local dir=$1
  shift
  local ns=()
  if [ "${#runner[@]}" -eq 0 ] || [[ "$(basename "${runner[0]}")" == qemu* ]]; then
    if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
      ns=(unshare --mount --propagation private)
    elif unshare --user --map-root-user --mount true 2>/dev/null; then
      ns=(unshare --user --map-root-user --mount --propagation private)
    fi
  fi
  if [ "${#ns[@]}" -eq 0 ]; then
    "$@"
    return
  fi
  # shellcheck disable=SC2016 # expanded by the inner shell
  "${ns[@]}" sh -c '
    dir=$1
    shift
    awk "{ print \$5 }" /proc/self/mountinfo | while read -r at; do
      mount -o remount,bind,ro "$(printf "%b" "$at")" 2>/dev/null
    done
    here=$(pwd)
    mount --bind "$dir" "$dir" && mount -o remount,bind,rw "$dir" || exit 124
    # Into the working directory again, now on the writable mount.
    cd "$here" || exit 124
    exec "$@"
  ' sh "$dir" "$@"
}

# 1. The README's quick start on the sample.
mkdir -p "$scratch/readme/examples" "$scratch/readme/out"
cp "$source/examples/sample.exe" "$scratch/readme/examples/"
transcript "$scratch/readme/out" "${runner[@]}" "$tool" ../examples/sample.exe >"$scratch/readme.real"
documented "$readme" '$ ../build/tamsel ../examples/sample.exe' >"$scratch/readme.doc"
compare "README sample example" "$scratch/readme.doc" "$scratch/readme.real"
# Its command line builds and then runs that very command in out/.
grep -qxF 'cmake --preset default && cmake --build build -j"$(nproc)" && (mkdir -p out && cd out && ../build/tamsel ../examples/sample.exe)' \
  "$readme" || fail "the README's quick start does not build and unpack the sample in out/"
# Its test command is the one CI runs (.ci/run's build step, with nproc
# standing for CI's job count).
test_cmd='cmake --build build -j"$(nproc)" && ctest --test-dir build -j"$(nproc)" --output-on-failure'
grep -qxF "$test_cmd" "$readme" || fail "the README shows no command that builds and runs all the tests"
grep -qF "${test_cmd//\$(nproc)/\$jobs}" "$source/.ci/run" || fail ".ci/run does not run the README's test command"

# 2. The manual page's example on the sample (no exit status shown there).
mkdir "$scratch/man"
cp "$source/examples/sample.exe" "$scratch/man/"
transcript "$scratch/man" "${runner[@]}" "$tool" sample.exe | head -n -2 >"$scratch/man.real"
documented "$page" '$ tamsel sample.exe' >"$scratch/man.doc"
compare "manual page sample example" "$scratch/man.doc" "$scratch/man.real"

# 3. The failure example of both documents: a file that is not an archive,
#    a missing file and an archive with a name that leads outside.
[ -f /etc/passwd ] && [ "$(head -c 2 /etc/passwd)" != "MZ" ] ||
  skip "/etc/passwd is not there to be a file of another kind"
mkdir -p "$scratch/evil/dir"
cp "$source/examples/evil.exe" "$scratch/evil/dir/"
# The tool cannot write beside its directory where the system allows that.
transcript "$scratch/evil/dir" confined "$scratch/evil/dir" "${runner[@]}" "$tool" \
  /etc/passwd missing.exe evil.exe >"$scratch/evil.real"
for doc in "$readme" "$page"; do
  documented "$doc" '$ tamsel /etc/passwd missing.exe evil.exe' >"$scratch/evil.doc"
  compare "failure example in $(basename "$doc")" "$scratch/evil.doc" "$scratch/evil.real"
done
left=$(cd "$scratch/evil/dir" && ls -A | sort | tr '\n' ' ')
[ "$left" = "GOOD.TXT evil.exe " ] || fail "the failure example left '$left'"
# Nothing appeared beside the directory, where ../EVIL.TXT would land; what
# did is removed.
for beside in "$scratch"/evil/* "$scratch"/evil/.[!.]*; do
  [ -e "$beside" ] || [ -L "$beside" ] || continue
  [ "$beside" = "$scratch/evil/dir" ] && continue
  fail "the failure example wrote outside its directory, now removed: $beside"
  rm -rf "$beside"
done

# 4. The tamsel-list examples on old.exe: the listing with its prediction
#    and exit status (README and doc/usage.md), and the JSON Lines with
#    digests as python3 -m json.tool shows them.
if [ "$list" != - ]; then
  mkdir "$scratch/old"
  cp "$source/examples/old.exe" "$scratch/old/"
  LF_LINES=1 transcript "$scratch/old" "${runner[@]}" "$list" old.exe >"$scratch/old.real"
  grep -qxF '$ tamsel-list old.exe' "$readme" || fail "the README shows no tamsel-list example"
  compare_everywhere "tamsel-list example" '$ tamsel-list old.exe' "$scratch/old.real"
  if command -v python3 >/dev/null 2>&1; then
    # tamsel-list exits 1 here: tamsel would stop at the second entry.
    rc=0
    (cd "$scratch/old" && "${runner[@]}" "$list" --json --sha256 old.exe) \
      >"$scratch/json.lines" 2>"$scratch/json.err" || rc=$?
    [ "$rc" -eq 1 ] || fail "the JSON example's tamsel-list exited with $rc, expected 1"
    [ -s "$scratch/json.err" ] && fail "the JSON example wrote to standard error: $(cat "$scratch/json.err")"
    python3 -m json.tool <"$scratch/json.lines" >"$scratch/json.real" ||
      fail "python3 -m json.tool did not take the JSON example's output"
    compare_everywhere "tamsel-list JSON example" \
      '$ tamsel-list --json --sha256 old.exe | python3 -m json.tool' "$scratch/json.real"
  else
    skip "python3 is not installed for the JSON example"
  fi
  left=$(cd "$scratch/old" && ls -A | tr '\n' ' ')
  [ "$left" = "old.exe " ] || fail "tamsel-list's examples left '$left'"

  # 5. --cat, from the top of the sources: one entry's bytes through od -c,
  #    and a name that no entry has (its line is on standard error, shown
  #    in the session as the terminal shows it).
  mkdir -p "$scratch/top/examples"
  cp "$source/examples/sample.exe" "$scratch/top/examples/"
  {
    echo '$ tamsel-list --cat GREETING.TXT examples/sample.exe | od -c'
    (cd "$scratch/top" && "${runner[@]}" "$list" --cat GREETING.TXT examples/sample.exe | od -c)
    echo '$ tamsel-list --cat NOTES.TXT examples/sample.exe'
    rc=0
    (cd "$scratch/top" && "${runner[@]}" "$list" --cat NOTES.TXT examples/sample.exe 2>&1) || rc=$?
    printf '$ echo $?\n%d\n' "$rc"
  } | tail -n +2 >"$scratch/cat.real"
  compare_everywhere "tamsel-list --cat example" \
    '$ tamsel-list --cat GREETING.TXT examples/sample.exe | od -c' "$scratch/cat.real"
fi

# 6. tamsel-pack, from the top of a copy of the sources where build/ holds
#    the built programs: the README's block (unpack the sample, pack it
#    again, compare) prints `same`, and doc/usage.md's session prints what
#    it shows.
if [ "$pack" != - ]; then
  # sources DIR: DIR with examples/sample.exe and build/tamsel and
  # build/tamsel-pack that run the built programs (under the emulator).
  sources() {
    mkdir -p "$1/examples" "$1/build"
    cp "$source/examples/sample.exe" "$1/examples/"
    local name program
    for name in tamsel tamsel-pack; do
      program=$tool
      [ "$name" = tamsel-pack ] && program=$pack
      printf '#!/bin/sh\nexec %s "$@"\n' "$(printf '%q ' "${runner[@]}" "$program")" \
        >"$1/build/$name"
      chmod +x "$1/build/$name"
    done
  }
  # block_with FILE REGEX: the lines of FILE's first code block that has a
  # line matching REGEX.
  block_with() {
    awk -v re="$2" '
      /^```/ { if (inside && found) { printf "%s", block; exit } inside = !inside; block = ""; found = 0; next }
      inside { block = block $0 "\n"; if ($0 ~ re) found = 1 }
    ' "$1"
  }
  # The README's shell block that runs build/tamsel-pack, as it stands.
  block_with "$readme" 'build/tamsel-pack' >"$scratch/pack.sh"
  if [ ! -s "$scratch/pack.sh" ]; then
    fail "the README shows no tamsel-pack example"
  else
    sources "$scratch/pack"
    rc=0
    (cd "$scratch/pack" && bash -e "$scratch/pack.sh" >"$scratch/pack.out" 2>"$scratch/pack.err") || rc=$?
    [ "$rc" -eq 0 ] || fail "the README's tamsel-pack example exited with $rc: $(cat "$scratch/pack.err")"
    [ -s "$scratch/pack.err" ] && fail "the README's tamsel-pack example wrote to standard error: $(cat "$scratch/pack.err")"
    [ "$(cat "$scratch/pack.out")" = same ] ||
      fail "the README's tamsel-pack example printed '$(cat "$scratch/pack.out")', not 'same'"
  fi
  # doc/usage.md's session: its "$ " lines run in turn, each shown before
  # what it prints.
  usage="$source/doc/usage.md"
  block_with "$usage" '^\$ build/tamsel-pack ' >"$scratch/usage.doc"
  grep '^\$ ' "$scratch/usage.doc" >"$scratch/usage.cmds"
  if [ ! -s "$scratch/usage.cmds" ] || ! grep -q '^\$ build/tamsel-pack ' "$scratch/usage.cmds"; then
    fail "doc/usage.md shows no tamsel-pack session"
  else
    sources "$scratch/usage"
    while IFS= read -r line; do
      echo "$line"
      (cd "$scratch/usage" && bash -ec "${line#\$ }" 2>"$scratch/usage.err") ||
        fail "doc/usage.md's '$line' failed: $(cat "$scratch/usage.err")"
      [ -s "$scratch/usage.err" ] && fail "doc/usage.md's '$line' wrote to standard error"
    done <"$scratch/usage.cmds" >"$scratch/usage.real"
    compare "doc/usage.md tamsel-pack session" "$scratch/usage.doc" "$scratch/usage.real"
  fi
fi

finish
