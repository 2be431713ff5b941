#!/usr/bin/env bash
# Lints the project's C++ files: clang-format's layout (.clang-format) and
# clang-tidy's checks (.clang-tidy) over every file that the build compiles,
# with the build's compile_commands.json. Prints the findings and exits 1
# when there are any, 2 when it cannot run.
#
#   scripts/lint.sh [BUILD_DIR]    BUILD_DIR defaults to build/
#
# LINT_JOBS sets how many clang-tidy processes run at once (default: the
# number of processors). Files only the Windows build compiles are laid
# out-checked but not tidied: the native compile database has no command
# for them.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
jobs=${LINT_JOBS:-$(nproc)}
clang_format=${CLANG_FORMAT:-clang-format}
clang_tidy=${CLANG_TIDY:-clang-tidy}

for tool in "$clang_format" "$clang_tidy" python3; do
  command -v "$tool" >/dev/null || { echo "lint: $tool is not installed" >&2; exit 2; }
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing: configure first (cmake --preset default)" >&2
  exit 2
fi

# The project's C++ files, from git where this is a clone.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cc' '*.h')
else
  mapfile -t files < <(find common cutter driver platform fuzz tests -name '*.cc' -o -name '*.h' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "lint: no C++ files found" >&2; exit 2; }

status=0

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

# The translation units of ours that the compile database knows.
mapfile -t units < <(python3 - "$build/compile_commands.json" "${files[@]}" <<'PY'
import json, os, sys
db = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for f in sys.argv[2:]:
    if f.endswith(".cc") and os.path.realpath(f) in db:
        print(f)
PY
)
[ ${#units[@]} -gt 0 ] || { echo "lint: $build compiles none of the project's files" >&2; exit 2; }

echo "lint: clang-tidy over ${#units[@]} translation units ($jobs at a time)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The database may be a GCC build's: flags that only GCC knows are no
# finding. Each unit's report goes out whole, so that parallel reports do not mix.
printf '%s\0' "${units[@]}" |
  xargs -0 -n 1 -P "$jobs" sh -c '
    out=$("$0" --quiet -p "$1" --extra-arg=-Wno-unknown-warning-option "$2" 2>&1); rc=$?
    if [ $rc -ne 0 ]; then printf "%s\n" "$out"; echo "lint: clang-tidy failed on $2"; fi
    exit 0' "$clang_tidy" "$build" >"$log"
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
