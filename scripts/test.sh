#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# (warnings are errors in this build); then builds it again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the suite there too,
# and runs each fuzz target of the readers for 30 seconds.
# Extra arguments go to CMake for the first build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KW_BUILD_DIR:-build}
cmake -S . -B "$build" -DKW_WERROR=ON "$@" </dev/null
cmake --build "$build" -j "$(nproc)" </dev/null
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" </dev/null

export KW_FUZZ_BUILD_DIR=${KW_FUZZ_BUILD_DIR:-build-fuzz}
bash scripts/fuzz.sh --build-only
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$KW_FUZZ_BUILD_DIR" --output-on-failure -j "$(nproc)" </dev/null
bash scripts/fuzz.sh 30
