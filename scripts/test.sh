#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Extra arguments go to CMake (for example -DKW_SANITIZE=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KW_BUILD_DIR:-build}
cmake -S . -B "$build" -DKW_WERROR=ON "$@" </dev/null
cmake --build "$build" -j "$(nproc)" </dev/null
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" </dev/null

# The MPI build in a build folder of its own, tested with runs over 1, 2
# and 3 ranks of this machine.
mpibuild=${KW_MPI_BUILD_DIR:-build-mpi}
cmake -S . -B "$mpibuild" -DKW_WERROR=ON -DKW_MPI=ON -DKW_BENCH=OFF "$@" </dev/null
cmake --build "$mpibuild" -j "$(nproc)" </dev/null
ctest --test-dir "$mpibuild" --output-on-failure -j "$(nproc)" </dev/null
