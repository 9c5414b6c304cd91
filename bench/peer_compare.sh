#!/usr/bin/env bash
# Our times beside those of IQ-TREE 2 (iqtree2, where it is installed; the
# peer is skipped otherwise), one thread each, same data and model:
#  - exact-ML likelihood mapping of 10000 random quartets of nucleic54 (54
#    taxa, 886 sites) under HKY + Gamma 4, parameters estimated: the seconds
#    of the mapping itself (ours from "Performing likelihood mapping
#    analysis" to the end of the run, the peer's "Likelihood mapping needed")
#    and of the whole run;
#  - ML branch lengths of the fixed 107-taxon tree of hymenoptera107 (its
#    neighbor-joining tree) under the binary model: the whole run.
# Prints our seconds, the peer's and their ratio (ours / peer's). Builds
# nothing.
#
#   bench/peer_compare.sh [path/to/kwadrix]     (default: build/kwadrix)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/kwadrix}")
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
peer=$(command -v iqtree2 || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$root/tests/data
cp "$data/nucleic54.dna.phy" "$work/nucleic54.phy"
cp "$data/hymenoptera107.bin.phy" "$work/hym.phy"
cp "$data/hymenoptera107.nj.tre" "$work/hym.tre"

now() { date +%s.%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }

# Ours: likelihood mapping, exact ML ("v"), 10000 random quartets, Gamma rates.
printf 'b\nv\nn\n10000\nw\ny\n' >"$work/lmap.params"
start=$(now)
read -r mapstart mapend < <(cd "$work" &&
  "$bin" -param=lmap.params -randseed=1 -threads=1 nucleic54.phy 2>/dev/null |
  while IFS= read -r line; do
    case "$line" in
      "Performing likelihood mapping analysis") m=$(now) ;;
      "All results written to disk:") echo "$m $(now)" ;;
    esac
  done)
ourmap=$(seconds "$mapstart" "$mapend")
ourlmap=$(seconds "$start" "$mapend")

# Ours: the user tree's ML branch lengths with the default settings.
printf 'y\n' >"$work/tree.params"
start=$(now)
(cd "$work" && "$bin" -param=tree.params -threads=1 hym.phy hym.tre >/dev/null 2>&1)
ourtree=$(seconds "$start" "$(now)")

line() {  # name, ours, peer's (or empty)
  if [ -n "$3" ]; then
    awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-44s ours %8.3f s   peer %8.3f s   ratio %6.2f\n", n, a, b, a / b }'
  else
    printf '%-44s ours %8.3f s   peer (not installed)\n' "$1" "$2"
  fi
}

peermap= peerlmap= peertree=
if [ -n "$peer" ]; then
  start=$(now)
  (cd "$work" && "$peer" -s nucleic54.phy -m HKY+G4 -lmap 10000 -n 0 -T 1 -seed 1 -redo \
    -pre lmap >/dev/null 2>&1)
  peerlmap=$(seconds "$start" "$(now)")
  peermap=$(sed -n 's/^Likelihood mapping needed \([0-9.]*\) seconds.*/\1/p' "$work/lmap.log")
  start=$(now)
  (cd "$work" && "$peer" -s hym.phy -te hym.tre -m GTR2+F -T 1 -redo -pre tree >/dev/null 2>&1)
  peertree=$(seconds "$start" "$(now)")
fi

line "exact-ML mapping, 10000 quartets (mapping)" "$ourmap" "$peermap"
line "exact-ML mapping, 10000 quartets (whole run)" "$ourlmap" "$peerlmap"
line "ML branch lengths, 107-taxon tree (whole run)" "$ourtree" "$peertree"
