#!/usr/bin/env bash
# Installs what building and testing tamsel needs on a Debian machine, and
# nothing when it is all there already. Runs apt-get as root, through sudo
# when started by another user.
#
#   bash scripts/install-deps.sh         what the README's build and test
#                                        commands need (the default tree)
#   bash scripts/install-deps.sh --all   and every other tree and tool CI
#                                        runs (adds the i386 architecture)
set -euo pipefail

case ${1:-} in
  "") all=0 ;;
  --all) all=1 ;;
  *)
    echo "usage: bash scripts/install-deps.sh [--all]" >&2
    exit 2
    ;;
esac

# The default build and its whole suite: nothing in it is skipped for a
# missing tool but the corpus tests, which need the Windows tools below.
packages=(
  cmake g++ make googletest                  # the build and the tests
  git                                        # the lint's file list, the packages' file times
  nlohmann-json3-dev libssl-dev              # tamsel-list: its JSON Lines, its SHA-256 on POSIX
  strace                                     # the output-buffering tests
  btrfs-progs                                # the overwrite tests' btrfs image
  locales libc-l10n                          # the German texts of the language tests
  python3                                    # the JSON example of doc/usage.md
  groff mandoc                               # the manual pages' lint
  dpkg-dev file lintian                      # the package checks
)
# CI's whole tool set, for every preset, the benchmark and the lint.
if [ "$all" = 1 ]; then
  packages+=(
    clang libclang-rt-dev                    # the sanitizer and fuzz builds
    llvm                                     # llvm-symbolizer: the sanitizers' stacks, which
                                             # LeakSanitizer's suppressions match by function
    valgrind                                 # the memcheck run of the suite
    clang-format clang-tidy                  # the lint step
    gcc libc6-dev tar zip unzip              # the benchmark (gcc -static needs libc.a)
    libarchive-tools                         # the benchmark's second tar (bsdtar)
    g++-mingw-w64-i686 wine wine32:i386      # the Windows build, tested under Wine
    g++-i686-linux-gnu libssl-dev:i386       # the 32-bit Linux build, tamsel-list in it
    g++-s390x-linux-gnu qemu-user            # the big-endian build, run under qemu-s390x
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine and the 32-bit Linux build's libcrypto come from the i386
# architecture, which only --all adds.
if [ "$all" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
# Another install running at the same time holds dpkg's lock: wait for it
# rather than fail.
wait_lock=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" apt-get "${wait_lock[@]}" update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -q \
  --no-install-recommends "${missing[@]}"
