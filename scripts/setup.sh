#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent:
# the package lists are refreshed only when something is missing.
set -euo pipefail
packages=(cmake g++ make libsprng2-dev libeigen3-dev libncl-dev libgtest-dev libbenchmark-dev
  # test tools only: the tests render the EPS diagrams and validate the SVG ones
  ghostscript libxml2-utils
  # the sanitizer build and the fuzz targets of the readers (libFuzzer)
  clang libclang-rt-dev
  # the MPI build (-DKW_MPI=ON), which the test command builds and tests too
  libopenmpi-dev openmpi-bin)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
