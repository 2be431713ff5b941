#!/usr/bin/env bash
# Installs what building and testing tamsel needs on a Debian machine, and
# nothing when it is all there already. Run as root (or through sudo).
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev    # the build and the tests
  clang libclang-rt-dev                      # the sanitizer build
  strace                                     # the output-buffering tests
  g++-mingw-w64-i686 wine wine32:i386        # the Windows build, tested under Wine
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
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
