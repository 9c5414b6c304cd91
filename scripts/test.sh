#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# (warnings are errors in this build); then builds it again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite there
# too; then runs each fuzz target of the readers for 30 seconds; then
# builds and tests the MPI variant.
# Extra arguments go to CMake for the first build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KW_BUILD_DIR:-build}
cmake -S . -B "$build" -DKW_WERROR=ON "$@" </dev/null
cmake --build "$build" -j "$(nproc)" </dev/null
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" </dev/null

asan=${KW_ASAN_BUILD_DIR:-build-asan}
CC=clang CXX=clang++ cmake -S . -B "$asan" -DKW_SANITIZE=ON -DKW_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  </dev/null
cmake --build "$asan" -j "$(nproc)" </dev/null
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$asan" --output-on-failure -j "$(nproc)" </dev/null

bash scripts/fuzz.sh 30

# The MPI build in a build folder of its own, tested with runs over 1, 2
# and 3 ranks of this machine.
mpibuild=${KW_MPI_BUILD_DIR:-build-mpi}
cmake -S . -B "$mpibuild" -DKW_WERROR=ON -DKW_MPI=ON -DKW_BENCH=OFF "$@" </dev/null
cmake --build "$mpibuild" -j "$(nproc)" </dev/null
ctest --test-dir "$mpibuild" --output-on-failure -j "$(nproc)" </dev/null
