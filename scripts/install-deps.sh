#!/usr/bin/env bash
# Installs what building and testing tamsel needs on a Debian machine, and
# nothing when it is all there already. Runs apt-get as root, through sudo
# when started by another user.
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev    # the build and the tests
  clang libclang-rt-dev                      # the sanitizer build
  strace                                     # the output-buffering tests
  locales libc-l10n                          # the German texts of the language tests
  python3 gcc libc6-dev tar zip unzip        # the benchmark (gcc -static needs libc.a)
  groff mandoc dpkg-dev file                 # the manual page lint, the package checks
  valgrind                                   # the memcheck run of the suite
  clang-format clang-tidy                    # the lint step
  g++-mingw-w64-i686 wine wine32:i386        # the Windows build, tested under Wine
  g++-i686-linux-gnu                         # the 32-bit Linux build (static tests, run natively)
  g++-s390x-linux-gnu qemu-user              # the big-endian build, run under qemu-s390x
  lintian                                    # the Debian package's policy check
  nlohmann-json3-dev libssl-dev              # tamsel-list: its JSON Lines, its SHA-256 on POSIX
  libssl-dev:i386                            # tamsel-list in the 32-bit Linux build (libcrypto.a)
)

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
# architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
# Another install running at the same time holds dpkg's lock: wait for it
# rather than fail.
wait_lock=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" apt-get "${wait_lock[@]}" update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -q \
  --no-install-recommends "${missing[@]}"
