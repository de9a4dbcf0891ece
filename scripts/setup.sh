#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run more than once:
# packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential g++ gfortran cmake ninja-build ccache pkg-config git lld
  qt6-base-dev libgl-dev
  mpich libmpich-dev
  libopenblas-dev libopenblas0-serial liblapacke-dev
  libcurl4-openssl-dev python3-pyftpdlib
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsuitesparse-dev
  xvfb xauth
  # A second font set: the GUI tests run under it as well as the default fonts.
  fonts-urw-base35
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
