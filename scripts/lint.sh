#!/usr/bin/env bash
# Lints the project's sources: the bytes of every text file (no blank at a
# line's end, no CR, a newline at the end), then for the C++ files the
# names of types (those two by scripts/lint.py), clang-format's layout
# (.clang-format) and clang-tidy's checks (.clang-tidy) over every file that
# the build compiles, with the build's compile_commands.json. Prints the findings and exits 1 when
# there are any, 2 when it cannot run.
#
#   scripts/lint.sh [BUILD_DIR]    BUILD_DIR defaults to build/
#
# LINT_JOBS sets how many clang-tidy processes run at once (default: the
# number of processors). Files that only the Windows build compiles (its
# back end) are tidied with the compile database of the MinGW-w64 build:
# WIN_BUILD_DIR's (default build-win/), or one configured for the lint in
# BUILD_DIR/lint-win/ when that has none.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
win_build=${WIN_BUILD_DIR:-build-win}
jobs=${LINT_JOBS:-$(nproc)}
clang_format=${CLANG_FORMAT:-clang-format}
clang_tidy=${CLANG_TIDY:-clang-tidy}

for tool in "$clang_format" "$clang_tidy" python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "lint: $tool is not installed (bash scripts/install-deps.sh --all brings it)" >&2
    exit 2
  fi
done
lint_py=(python3 scripts/lint.py)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing: configure first (cmake --preset default)" >&2
  exit 2
fi

# The project's sources, and the C++ files among them: the files git tracks
# where there are git and a repository; elsewhere every file but those of
# the build trees (any directory with a CMakeCache.txt, and the presets'
# build*/), out/, a Wine prefix and Python's caches.
if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t all_files < <(git ls-files)
else
  prune=(-path ./.git -o -path './build*' -o -path ./out -o -path ./.wine -o -name __pycache__)
  while read -r tree; do
    prune+=(-o -path "$tree")
  done < <(find . -name CMakeCache.txt -printf '%h\n')
  mapfile -t all_files < <(find . \( "${prune[@]}" \) -prune -o -type f -print |
                           sed 's|^\./||' | sort)
fi
mapfile -t files < <(printf '%s\n' "${all_files[@]}" | grep -E '\.(cc|h)$')
[ ${#files[@]} -gt 0 ] || { echo "lint: no C++ files found" >&2; exit 2; }

status=0

# Files whose lines must end in CR LF (none yet): each one a line here.
crlf_files=()

echo "lint: bytes of ${#all_files[@]} files"
crlf_args=()
for f in "${crlf_files[@]}"; do crlf_args+=(--crlf "$f"); done
"${lint_py[@]}" bytes "${crlf_args[@]}" "${all_files[@]}" || status=1

echo "lint: type names in ${#files[@]} files"
"${lint_py[@]}" type-names "${files[@]}" || status=1

echo "lint: clang-format over ${#files[@]} files"
format_bad=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$f" 2>/dev/null >/dev/null || format_bad+=("$f")
done
if [ ${#format_bad[@]} -gt 0 ]; then
  lines=0
  for f in "${format_bad[@]}"; do
    n=$("$clang_format" "$f" | diff "$f" - | grep -c '^<')
    lines=$((lines + n))
    echo "  $f: $n lines to change"
  done
  echo "lint: clang-format would change $lines lines in ${#format_bad[@]} of ${#files[@]} files"
  echo "      (see them with: clang-format --dry-run FILE; apply with: clang-format -i FILE)"
  status=1
else
  echo "lint: clang-format: no changes"
fi

# The translation units of ours that the first compile database knows and
# the second does not (none given: every one the first knows).
units_of() { "${lint_py[@]}" units "$1" "${2:-}" -- "${files[@]}"; }
mapfile -t units < <(units_of "$build/compile_commands.json")
[ ${#units[@]} -gt 0 ] || { echo "lint: $build compiles none of the project's files" >&2; exit 2; }

# The Windows build's own units, from the MinGW-w64 build's database.
if [ ! -f "$win_build/compile_commands.json" ]; then
  win_build=$build/lint-win
  if [ ! -f "$win_build/compile_commands.json" ] &&
    ! cmake --preset windows -B "$win_build" >"$build/lint-win.log" 2>&1; then
    echo "lint: cannot configure the Windows build for its compile database (see $build/lint-win.log)" >&2
    exit 2
  fi
fi
mapfile -t win_units < <(units_of "$win_build/compile_commands.json" "$build/compile_commands.json")
[ ${#win_units[@]} -gt 0 ] || { echo "lint: $win_build compiles no file of its own" >&2; exit 2; }
# clang-tidy reads the MinGW-w64 commands as clang for that target, with the
# cross compiler's own C++ library headers in place of the host's.
win_cxx=$("${lint_py[@]}" compiler "$win_build/compile_commands.json")
win_args=(--extra-arg=--target=i686-w64-mingw32 --extra-arg=-nostdinc++)
while read -r dir; do
  case $dir in */c++|*/c++/*) win_args+=("--extra-arg=-isystem$dir") ;; esac
done < <("$win_cxx" -xc++ -E -v /dev/null 2>&1 | sed -n '/<\.\.\.> search starts/,/End of search/p' | sed -n 's/^ //p')

echo "lint: clang-tidy over ${#units[@]} translation units, and ${#win_units[@]} of the Windows build ($jobs at a time)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Tidies the units read from standard input (NUL-separated) with the
# compile database in $1 and the further clang-tidy arguments after it. The
# database may be a GCC build's: flags that only GCC knows are no finding.
# Each unit's report goes out whole, so that parallel reports do not mix.
tidy() {
  TIDY_EXTRA="${*:2}" xargs -0 -n 1 -P "$jobs" sh -c '
    # TIDY_EXTRA holds paths without blanks: split on purpose.
    out=$("$0" --quiet -p "$1" --extra-arg=-Wno-unknown-warning-option $TIDY_EXTRA "$2" 2>&1); rc=$?
    if [ $rc -ne 0 ]; then printf "%s\n" "$out"; echo "lint: clang-tidy failed on $2"; fi
    exit 0' "$clang_tidy" "$1"
}
{
  printf '%s\0' "${units[@]}" | tidy "$build"
  printf '%s\0' "${win_units[@]}" | tidy "$win_build" "${win_args[@]}"
} >"$log"
findings=$(grep -cE '(^|: )(warning|error): ' "$log")
if grep -q '^lint: clang-tidy failed on' "$log"; then
  # The same header's finding shows once per unit that includes it.
  grep -E '(^|: )(warning|error): ' "$log" | sort -u
  echo
  grep '^lint: clang-tidy failed on' "$log"
  echo "lint: clang-tidy: $(grep -E '(^|: )(warning|error): ' "$log" | sort -u | wc -l) distinct findings ($findings in all)"
  status=1
else
  echo "lint: clang-tidy: no findings"
fi

exit $status
