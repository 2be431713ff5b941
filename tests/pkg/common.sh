# Shared by the install, package and documentation tests; sourced, not run.
#
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool the test needs is
# missing; CTest reports the case as skipped, not passed).

export LC_ALL=C
SKIP=77
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# With TAMSEL_REQUIRE_TOOLS=1 (as CI sets it, having installed every tool) a
# missing tool is a failure instead.
skip() {
  if [ "${TAMSEL_REQUIRE_TOOLS:-0}" = 1 ]; then
    printf 'FAIL: %s (TAMSEL_REQUIRE_TOOLS=1)\n' "$*" >&2
    exit 1
  fi
  printf 'SKIP: %s\n' "$*" >&2
  exit "$SKIP"
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

finish() {
  if [ "$failures" -ne 0 ]; then
    printf '%d check(s) failed\n' "$failures" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# A scratch directory that goes away when the script ends. Where none can be
# made (a full disk, a temporary directory that is not writable) the script
# stops before it writes anything: an empty $scratch would put its files at /.
if ! scratch=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-test.XXXXXX") || [ ! -d "$scratch" ]; then
  printf 'FAIL: no scratch directory could be made in %s\n' "${TMPDIR:-/tmp}" >&2
  exit 1
fi
trap 'rm -rf "$scratch"' EXIT

# The sample's entries: name, data offset and size, as the sample archive was
# written (testkit/archive_writer.cc, sample()).
sample_entries=(
  "README.TXT 105 50"
  "GREETING.TXT 155 15"
  "EMPTY.DAT 170 0"
  "TABLE.BIN 170 256"
)

# The exact standard output of `tamsel <arg>` on the sample (CR LF).
expected_sample_listing() {
  printf '\r\n[%s]\r\n' "$1"
  printf 'file name     : offset  : size\r\n'
  printf -- '-------------------------------\r\n'
  printf '   README.TXT : 0x00069 :    50\r\n'
  printf ' GREETING.TXT : 0x0009b :    15\r\n'
  printf '    EMPTY.DAT : 0x000aa :     0\r\n'
  printf '    TABLE.BIN : 0x000aa :   256\r\n'
}

# run_on_copy LABEL DIR SAMPLE COMMAND...: runs COMMAND sample.exe in the new
# directory DIR holding a copy of SAMPLE, its output in $scratch/LABEL.out and
# .err; the exit status must be 0 and standard error empty.
run_on_copy() {
  local label=$1 dir=$2 sample=$3
  shift 3
  mkdir "$dir"
  cp "$sample" "$dir/sample.exe"
  local rc=0
  (cd "$dir" && "$@" sample.exe >"$scratch/$label.out" 2>"$scratch/$label.err") || rc=$?
  [ "$rc" -eq 0 ] || fail "$label: exit status $rc, expected 0"
  if [ -s "$scratch/$label.err" ]; then
    fail "$label: standard error not empty: $(cat "$scratch/$label.err")"
  fi
}

# check_sample_run LABEL SAMPLE COMMAND...: runs COMMAND sample.exe in a fresh
# directory holding a copy of SAMPLE, and checks standard output, standard
# error, the exit status and every file left behind.
check_sample_run() {
  local label=$1 sample=$2
  shift 2
  local dir="$scratch/run-$label"
  run_on_copy "$label" "$dir" "$sample" "$@"
  expected_sample_listing sample.exe >"$scratch/$label.expected"
  if ! cmp -s "$scratch/$label.out" "$scratch/$label.expected"; then
    fail "$label: standard output differs from the expected listing"
    diff <(od -c "$scratch/$label.expected") <(od -c "$scratch/$label.out") >&2 || true
  fi
  local line name offset size
  for line in "${sample_entries[@]}"; do
    read -r name offset size <<<"$line"
    if [ ! -f "$dir/$name" ]; then
      fail "$label: entry $name was not written"
      continue
    fi
    tail -c +"$((offset + 1))" "$sample" | head -c "$size" >"$scratch/$label.slice"
    cmp -s "$dir/$name" "$scratch/$label.slice" ||
      fail "$label: $name differs from the sample's bytes at $offset (size $size)"
  done
  local left
  left=$(cd "$dir" && ls -A | sort | tr '\n' ' ')
  [ "$left" = "EMPTY.DAT GREETING.TXT README.TXT TABLE.BIN sample.exe " ] ||
    fail "$label: the directory holds '$left', expected the four entries and the archive"
  cmp -s "$dir/sample.exe" "$sample" || fail "$label: the archive itself was changed"
}

# check_list_run LABEL SAMPLE COMMAND...: runs COMMAND sample.exe (tamsel-list)
# in a fresh directory holding a copy of SAMPLE: its listing is tamsel's, in
# lines that end in LF, with the prediction that all four entries would be
# written, nothing is written,
# and `--json --sha256` gives each entry's digest as sha256sum computes it,
# whatever libcrypto configuration the environment names.
check_list_run() {
  local label=$1 sample=$2
  shift 2
  local dir="$scratch/list-$label"
  run_on_copy "$label" "$dir" "$sample" "$@"
  # tamsel's listing, with the line ends of this system's text files (LF).
  { expected_sample_listing sample.exe; printf 'sample.exe: would write all 4 entries\r\n'; } |
    tr -d '\r' >"$scratch/$label.expected"
  if ! cmp -s "$scratch/$label.out" "$scratch/$label.expected"; then
    fail "$label: standard output differs from the expected prediction"
    diff <(od -c "$scratch/$label.expected") <(od -c "$scratch/$label.out") >&2 || true
  fi
  # A libcrypto configuration naming a provider that is not there (as a
  # foreign system's openssl.cnf may) must not take SHA-256 away.
  printf 'openssl_conf = conf\n[conf]\nproviders = prov\n[prov]\nmissing = missing\n[missing]\nmodule = %s\nactivate = 1\n' \
    "$scratch/no-such-provider.so" >"$scratch/$label.cnf"
  rc=0
  (cd "$dir" && OPENSSL_CONF="$scratch/$label.cnf" "$@" --json --sha256 sample.exe \
    >"$scratch/$label.json" 2>&1) || rc=$?
  [ "$rc" -eq 0 ] || fail "$label --json --sha256: exit status $rc, expected 0"
  local line name offset size digest
  for line in "${sample_entries[@]}"; do
    read -r name offset size <<<"$line"
    digest=$(tail -c +"$((offset + 1))" "$sample" | head -c "$size" | sha256sum | cut -d' ' -f1)
    grep -q "\"name\":\"$name\",[^}]*\"sha256\":\"$digest\"" "$scratch/$label.json" ||
      fail "$label --json --sha256: no digest $digest for $name in $(cat "$scratch/$label.json")"
  done
  local left
  left=$(cd "$dir" && ls -A | tr '\n' ' ')
  [ "$left" = "sample.exe " ] || fail "$label: tamsel-list left '$left' in the directory"
}

# The archives of examples/ that every package ships, beside the README.
shipped_examples=(evil.exe old.exe sample.exe)

# check_shipped_docs LABEL DOCDIR SOURCE: the README (README.md, or
# README.md.gz where a package compresses it) and the example archives in
# DOCDIR (in examples/) are the source's.
check_shipped_docs() {
  local label=$1 docdir=$2 source=$3 example
  if [ -f "$docdir/README.md.gz" ]; then
    gzip -dc "$docdir/README.md.gz" | cmp -s - "$source/README.md" ||
      fail "$label: the shipped README.md.gz does not hold the source's README.md"
  else
    cmp -s "$docdir/README.md" "$source/README.md" ||
      fail "$label: the shipped README.md is missing or differs from the source's"
  fi
  for example in "${shipped_examples[@]}"; do
    cmp -s "$docdir/examples/$example" "$source/examples/$example" ||
      fail "$label: the shipped examples/$example is missing or differs from the source's"
  done
}

# licence_words FILE: the words of the MIT licence's terms in FILE, from
# "Permission" to the end of its text, one a line: the same for LICENSE
# and for the Expat paragraph of a Debian copyright file, whatever their
# line breaks (a copyright file's " ." lines are its empty ones).
licence_words() {
  awk '/^ ?Permission is hereby granted/ { on = 1 } on && !/^ \.$/ { print }' "$1" |
    tr -s ' \n' '\n\n' | sed '/^$/d'
}

# check_licence LABEL FILE SOURCE: FILE is the source's LICENSE.
check_licence() {
  local label=$1 file=$2 source=$3
  cmp -s "$file" "$source/LICENSE" ||
    fail "$label: the shipped licence $(basename "$file") is missing or differs from LICENSE"
}

# check_copyright LABEL FILE SOURCE: FILE is Debian's machine-readable
# copyright file of the source (cmake/debian/copyright), whose every file
# is under the Expat licence with the terms of LICENSE, word for word.
check_copyright() {
  local label=$1 file=$2 source=$3
  cmp -s "$file" "$source/cmake/debian/copyright" ||
    fail "$label: the copyright file is missing or differs from cmake/debian/copyright"
  [ "$(head -n 1 "$file")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$label: the copyright file is not in Debian's machine-readable format"
  awk '/^Files: \*$/ { files = 1 } files && /^License: Expat$/ { found = 1 } /^$/ { files = 0 }
       END { exit !found }' "$file" ||
    fail "$label: the copyright file's 'Files: *' is not under 'License: Expat'"
  if ! cmp -s <(licence_words "$file") <(licence_words "$source/LICENSE") ||
     [ -z "$(licence_words "$source/LICENSE")" ]; then
    fail "$label: the copyright file's Expat text is not LICENSE's"
  fi
}

# check_pack_run LABEL SAMPLE TAMSEL PACK [RUNNER...]: in a fresh directory,
# TAMSEL unpacks a copy of SAMPLE into files/, and PACK (tamsel-pack) puts
# it back together with every name: the same bytes, silently.
check_pack_run() {
  local label=$1 sample=$2 tool=$3 pack=$4
  shift 4
  local dir="$scratch/pack-$label" rc=0
  mkdir -p "$dir/files"
  cp "$sample" "$dir/sample.exe"
  (cd "$dir/files" && "$@" "$tool" ../sample.exe >/dev/null 2>&1) || rc=$?
  [ "$rc" -eq 0 ] || fail "$label: tamsel exit status $rc, expected 0"
  rc=0
  (cd "$dir" && "$@" "$pack" -C files -o new.exe --update sample.exe \
    README.TXT GREETING.TXT EMPTY.DAT TABLE.BIN >"$scratch/$label.out" 2>&1) || rc=$?
  [ "$rc" -eq 0 ] || fail "$label: tamsel-pack exit status $rc, expected 0: $(cat "$scratch/$label.out")"
  [ -s "$scratch/$label.out" ] && fail "$label: tamsel-pack printed $(cat "$scratch/$label.out")"
  cmp -s "$dir/new.exe" "$sample" || fail "$label: the packed archive differs from the sample"
}
