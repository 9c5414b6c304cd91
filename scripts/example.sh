#!/usr/bin/env bash
# Builds the program and runs an unattended analysis of the example
# alignment; the outputs go to examples/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KW_BUILD_DIR:-build}
cmake -S . -B "$build" </dev/null >/dev/null
cmake --build "$build" -j "$(nproc)" --target kwadrix </dev/null
mkdir -p examples/out
"$build/kwadrix" -randseed=1 -prefix=examples/out/hivrt8 -param=examples/hivrt8.params \
  examples/hivrt8.codon.phy </dev/null
echo
echo "Outputs are in examples/out/:"
ls -l examples/out/
