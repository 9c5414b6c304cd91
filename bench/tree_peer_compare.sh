#!/usr/bin/env bash
# Whole-tree work beside IQ-TREE 2 (iqtree2, where it is installed; the peer
# is skipped otherwise), one thread each, same data, model and fixed tree:
#  - ML branch lengths of the fixed tree with the model's parameters given
#    (ours: user-tree evaluation; the peer: -te with the parameters fixed);
#  - the parameters estimated on the fixed tree with ML branch lengths
#    (ours: exact estimation on the user tree, then its evaluation; the
#    peer: -te with the parameters free).
# On simulated alignments (bench/simulate.py, fixed seeds): DNA of 47 taxa x
# 3179 sites and 246 x 4465 under HKY + Gamma 4 (TSparam 2, i.e. kappa 4,
# and alpha 0.5 when given; TSparam and alpha estimated), and protein of 100
# taxa x 1000 sites under JTT + Gamma 4 with the data's frequencies (alpha
# estimated). Both use median Gamma rates. Prints our wall seconds, the
# peer's, their ratio (ours / peer's) and both log-likelihoods, each the
# median of the runs (three by default, KW_RUNS to change), ours and the
# peer's taking turns. Builds nothing.
#
#   bench/tree_peer_compare.sh [path/to/kwadrix]     (default: build/kwadrix)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/kwadrix}")
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
peer=$(command -v iqtree2 || true)
runs=${KW_RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/simulate.py" dna 47 3179 2 "$work/d47.phy" "$work/d47.tre"
python3 "$root/bench/simulate.py" dna 246 4465 1 "$work/d246.phy" "$work/d246.tre"
python3 "$root/bench/simulate.py" protein 100 1000 3 "$work/p100.phy" "$work/p100.tre"
printf 't\n2\nw\na\n0.5\ny\n' >"$work/dna.fixed"
printf 'w\ne\ny\n' >"$work/dna.estimated"
printf 'w\na\n0.5\ny\n' >"$work/aa.fixed"
printf 'w\ne\ny\n' >"$work/aa.estimated"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# ours DATA PARAMS: wall seconds and the lnL of the tree file
ours() {
  local d=$work/ours.$1 start end
  rm -rf "$d" && mkdir "$d" && cp "$work/$1.phy" "$d/a.phy" && cp "$work/$1.tre" "$d/a.tre"
  start=$(now)
  (cd "$d" && "$bin" -param="$work/$2" -threads=1 a.phy a.tre >/dev/null 2>&1)
  end=$(now)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(sed -n 's/^\[ lh=\([-0-9.]*\) \].*/\1/p' "$d/a.tre.tree" | head -1)"
}

# peer DATA MODEL: wall seconds and the lnL of its report
peerrun() {
  local d=$work/peer.$1 start end
  rm -rf "$d" && mkdir "$d" && cp "$work/$1.phy" "$d/a.phy" && cp "$work/$1.tre" "$d/a.tre"
  start=$(now)
  (cd "$d" && "$peer" -s a.phy -te a.tre -m "$2" --gamma-median -T 1 -redo -pre p >/dev/null 2>&1)
  end=$(now)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(sed -n 's/^Log-likelihood of the tree: \([-0-9.]*\).*/\1/p' "$d/p.iqtree")"
}

# case NAME DATA PARAMS PEERMODEL
case_() {
  local o=() p=() i
  for ((i = 0; i < runs; i++)); do
    o+=("$(ours "$2" "$3")")
    [ -n "$peer" ] && p+=("$(peerrun "$2" "$4")")
  done
  local ot ol pt pl
  ot=$(printf '%s\n' "${o[@]}" | awk '{ print $1 }' | median)
  ol=$(printf '%s\n' "${o[@]}" | awk '{ print $2 }' | head -1)
  if [ -n "$peer" ]; then
    pt=$(printf '%s\n' "${p[@]}" | awk '{ print $1 }' | median)
    pl=$(printf '%s\n' "${p[@]}" | awk '{ print $2 }' | head -1)
    awk -v n="$1" -v a="$ot" -v b="$pt" -v la="$ol" -v lb="$pl" 'BEGIN {
      printf "%-40s ours %7.3f s  peer %7.3f s  ratio %5.2f   lnL ours %.4f peer %.4f\n", n, a, b, a / b, la, lb }'
  else
    printf '%-40s ours %7.3f s  peer (not installed)   lnL ours %s\n' "$1" "$ot" "$ol"
  fi
}

case_ "branch lengths, DNA 47 x 3179" d47 dna.fixed "HKY{4}+G4{0.5}"
case_ "branch lengths, DNA 246 x 4465" d246 dna.fixed "HKY{4}+G4{0.5}"
case_ "branch lengths, protein 100 x 1000" p100 aa.fixed "JTT+F+G4{0.5}"
case_ "estimation, DNA 47 x 3179 (TS, alpha)" d47 dna.estimated "HKY+G4"
case_ "estimation, DNA 246 x 4465 (TS, alpha)" d246 dna.estimated "HKY+G4"
case_ "estimation, protein 100 x 1000 (alpha)" p100 aa.estimated "JTT+F+G4"
