#!/usr/bin/env bash
# Model selection beside IQ-TREE 2's ModelFinder (iqtree2, where it is
# installed; the peer is skipped otherwise), one thread each, the same
# candidates on the same fixed topology:
#  - the 24 nucleotide candidates (JC, F81, K2P, HKY, TN, GTR, each uniform,
#    +I, +G4, +I+G4) of lungfish17 (17 taxa, 1998 sites) on its NJ topology;
#  - the 56 amino-acid candidates (Dayhoff, JTT, mtREV, Blosum62, VT, WAG,
#    cpREV with their own and the data's frequencies, the same rate models)
#    of rl5_21 (21 taxa, 113 sites) on the topology of rl5_21.tre;
#  - the 24 nucleotide candidates of a simulated alignment of 47 taxa x 3179
#    sites (bench/simulate.py, the 47-taxon alignment of
#    bench/tree_peer_compare.sh) on its tree's topology.
# Ours is the whole run (the selection, then the run's own estimation under
# the chosen model and the tree); the peer's the whole ModelFinder run, but
# on the simulated alignment the time its log gives to ModelFinder alone
# (after it the peer optimises the chosen model on the tree again, for
# seconds).
# Prints our seconds, the peer's and their ratio (ours / peer's). Builds
# nothing.
#
#   bench/modelselect_peer.sh [path/to/kwadrix]     (default: build/kwadrix)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/kwadrix}")
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
peer=$(command -v iqtree2 || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$root/tests/data
cp "$data/lungfish17.dna.phy" "$work/dna.phy"
cp "$data/lungfish17_hky.nj.nolengths.tre" "$work/dna.tre"
cp "$data/rl5_21.aa.phy" "$work/aa.phy"
cp "$data/rl5_21.nolengths.tre" "$work/aa.tre"
python3 "$root/bench/simulate.py" dna 47 3179 2 "$work/d47.phy" "$work/d47.tre"
printf 'y\n' >"$work/params"

now() { date +%s.%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }

line() {  # name, ours, peer's (or empty)
  if [ -n "$3" ]; then
    awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-40s ours %8.3f s   peer %8.3f s   ratio %6.2f\n", n, a, b, a / b }'
  else
    printf '%-40s ours %8.3f s   peer (not installed)\n' "$1" "$2"
  fi
}

for kind in dna aa d47; do
  start=$(now)
  (cd "$work" && "$bin" -param=params -modelselect -threads=1 $kind.phy $kind.tre >/dev/null 2>&1)
  ours=$(seconds "$start" "$(now)")
  theirs=
  if [ -n "$peer" ]; then
    if [ $kind != aa ]; then
      set -- -mset JC,F81,K2P,HKY,TN,GTR
    else
      set -- -mset Dayhoff,JTT,mtREV,Blosum62,VT,WAG,cpREV -mfreq FU,F
    fi
    start=$(now)
    (cd "$work" && "$peer" -s $kind.phy -te $kind.tre -m MF "$@" -mrate E,I,G,I+G --gamma-median \
      -blmin 1e-5 -blmax 9 --keep-ident -nt 1 -pre peer$kind -redo -quiet >/dev/null 2>&1)
    theirs=$(seconds "$start" "$(now)")
    if [ $kind = d47 ]; then
      theirs=$(sed -n 's/^Wall-clock time for ModelFinder: \([0-9.]*\) .*/\1/p' "$work/peer$kind.log")
    fi
  fi
  case $kind in
    dna) line "24 nucleotide candidates, lungfish17" "$ours" "$theirs" ;;
    aa) line "56 amino-acid candidates, rl5_21" "$ours" "$theirs" ;;
    d47) line "24 nucleotide candidates, 47 x 3179" "$ours" "$theirs" ;;
  esac
done
