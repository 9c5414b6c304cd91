#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers (clang, with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs all of them at once, each for the
# given number of seconds (default 600), on seeds from tests/data and
# fuzz/seeds. A crash, a hang (an input taking more than 10 s), a leak, a
# sanitizer report or more than 2 GB of memory fails the run; the input that
# did it is kept in BUILD/fuzz-artifacts/.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# The build directory (the fuzz targets only: the coverage that guides the
# fuzzer slows everything else) is build-fuzz, or KW_FUZZ_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KW_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${1:-600}
targets=(phylip formats newick nexustrees menu quartetfile subsets checkpoint)

CC=clang CXX=clang++ cmake -S . -B "$build" -DKW_FUZZ=ON -DKW_BENCH=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  </dev/null >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" </dev/null

# Working corpora: the seeds, then what the fuzzer finds (kept in the build
# directory, so that a later run goes on from there).
seed() {  # target, files...
  local dir="$build/corpus/$1"
  shift
  mkdir -p "$dir"
  cp "$@" "$dir/"
}
seed phylip tests/data/{brown5.dna,erythrocyte4.dna,hivrt8.aa,hymenoptera12.bin,lysozyme7.codon,relrate3.dna,rl5_21.aa}.phy
seed formats fuzz/seeds/formats/*
seed newick tests/data/*.tre
seed nexustrees fuzz/seeds/nexustrees/*
seed menu fuzz/seeds/menu/* examples/hivrt8.params
seed quartetfile fuzz/seeds/quartetfile/*
seed subsets fuzz/seeds/subsets/*
seed checkpoint fuzz/seeds/checkpoint/*

mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"
pids=()
for t in "${targets[@]}"; do
  "$build/fuzz_$t" "$build/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" \
    </dev/null >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$build/fuzz-logs/$t.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    printf 'fuzz %-12s %10s inputs in %ss (%s/s), %s, peak %s MB: no fault\n' \
      "$t" "$runs" "$seconds" "$rate" "$cov" "$rss"
  else
    failed=1
    echo "fuzz $t: FAULT (log $log, input in $build/fuzz-artifacts/)"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -20 || true
  fi
done
exit "$failed"
