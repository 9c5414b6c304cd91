#!/usr/bin/env bash
# Time of user-tree evaluation, on one thread and on all hardware threads:
#  - ML branch lengths of one fixed 107-taxon tree (hymenoptera107 with its
#    neighbor-joining tree, binary model + Gamma 4; the only 100+-taxon
#    alignment the tests carry) — one tree, so the threads cannot share it;
#  - ten 54-taxon trees (nucleic54, HKY + Gamma 4, from the unique
#    puzzling-step trees of a short run) with the RELL tree tests, the
#    trees shared among the threads;
#  - the RELL tests alone: ten 8-taxon trees on 1320 sites (hivrt8.codon,
#    HKY + Gamma 4, the five NNI trees twice), where the 11 x 1000 x 1320
#    resampled sites dominate.
# Prints wall seconds. Builds nothing.
#
#   bench/usertree_throughput.sh [path/to/kwadrix]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/kwadrix}")
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$root/tests/data

# Wall seconds of one run in $work.
wall() {
  local start end
  start=$(date +%s.%N)
  (cd "$work" && "$bin" "$@" >/dev/null 2>&1)
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}

report() {
  local name=$1
  shift
  local one all
  one=$(wall -threads=1 "$@")
  all=$(wall -threads=0 "$@")
  printf '%-46s 1 thread %8s s   %2d threads %8s s\n' "$name" "$one" "$(nproc)" "$all"
}

# Gamma with 4 categories, shape estimated: the menu's "w".
printf 'w\ny\n' >"$work/gamma"
cp "$data/hymenoptera107.bin.phy" "$work/hym.phy"
cp "$data/hymenoptera107.nj.tre" "$work/hym.tre"
report "hymenoptera107, 1 tree, ML lengths" -param=gamma hym.phy hym.tre

# Ten distinct nucleic54 trees from a short puzzling run.
cp "$data/nucleic54.dna.phy" "$work/nuc.phy"
printf 'n\n200\nj\ny\n' >"$work/steps"
(cd "$work" && "$bin" -param=steps -randseed=1 -prefix=steps nuc.phy >/dev/null 2>&1)
awk 'NR <= 10 { sub(/^\[[^]]*\] */, ""); print }' "$work/steps.ptorder" >"$work/nuc.tre"
report "nucleic54, $(wc -l <"$work/nuc.tre") trees, ML lengths + tests" -param=gamma nuc.phy nuc.tre

cp "$data/hivrt8.codon.phy" "$work/hiv.phy"
cat "$data/hivrt8.nni.tre" "$data/hivrt8.nni.tre" >"$work/hiv.tre"
report "hivrt8, 10 trees, ML lengths + tests" -param=gamma hiv.phy hiv.tre
report "hivrt8, 10 trees, ML lengths only" -param=gamma -notreetest hiv.phy hiv.tre
