#!/usr/bin/env bash
# Thread scaling of the whole-tree engine: ML branch lengths of a fixed tree
# of 246 taxa x 4465 sites (bench/simulate.py, the alignment and tree of
# bench/tree_peer_compare.sh; HKY + Gamma 4, TSparam 2 and alpha 0.5 given),
# one user-tree evaluation, on one thread and on N threads (default: all
# cores). The runs take turns (1, N, 1, N, ...; KW_RUNS pairs, 5 by default);
# prints the median wall seconds of each, the speed-up (1-thread time / N-thread
# time), the speed-up per thread (the goal is 0.7 or more) and the lnL of
# both (they must be equal: the results do not depend on the threads).
# With a second program, both are run in the same rotation and the two
# printed one after the other. With KW_PEER=1, IQ-TREE 2 (iqtree2, where it
# is installed) joins the rotation with the same tree, model and threads
# (-te, parameters fixed, --gamma-median, -T). Meaningful only on an
# otherwise idle machine. Builds nothing.
#
#   bench/tree_threads.sh [path/to/kwadrix [path/to/other/kwadrix]] (default: build/kwadrix)
#   KW_THREADS=8 KW_RUNS=7 KW_PEER=1 bench/tree_threads.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bins=("$(realpath "${1:-$root/build/kwadrix}")")
[ $# -ge 2 ] && bins+=("$(realpath "$2")")
for b in "${bins[@]}"; do
  [ -x "$b" ] || { echo "no program at $b (build it first)" >&2; exit 1; }
done
runs=${KW_RUNS:-5}
peer=""
[ "${KW_PEER:-0}" = 1 ] && peer=$(command -v iqtree2 || true)
threads=${KW_THREADS:-$(nproc)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/simulate.py" dna 246 4465 1 "$work/d246.phy" "$work/d246.tre"
printf 't\n2\nw\na\n0.5\ny\n' >"$work/fixed"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# one BINARY THREADS: wall seconds and the lnL of the tree file
one() {
  local d=$work/run start end
  rm -rf "$d" && mkdir "$d" && cp "$work/d246.phy" "$d/a.phy" && cp "$work/d246.tre" "$d/a.tre"
  start=$(now)
  (cd "$d" && "$1" -param="$work/fixed" -threads="$2" a.phy a.tre >/dev/null 2>&1)
  end=$(now)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(sed -n 's/^\[ lh=\([-0-9.]*\) \].*/\1/p' "$d/a.tre.tree" | head -1)"
}

# peerone THREADS: the peer's wall seconds and lnL
peerone() {
  local d=$work/peer start end
  rm -rf "$d" && mkdir "$d" && cp "$work/d246.phy" "$d/a.phy" && cp "$work/d246.tre" "$d/a.tre"
  start=$(now)
  (cd "$d" && "$peer" -s a.phy -te a.tre -m "HKY{4}+G4{0.5}" --gamma-median -T "$1" -redo -pre p >/dev/null 2>&1)
  end=$(now)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(sed -n 's/^Log-likelihood of the tree: \([-0-9.]*\).*/\1/p' "$d/p.iqtree")"
}

declare -A times lnl
for ((i = 0; i < runs; i++)); do
  for b in "${!bins[@]}"; do
    for t in 1 "$threads"; do
      r=$(one "${bins[$b]}" "$t")
      times[$b,$t]+="${r%% *}"$'\n'
      lnl[$b,$t]=${r#* }
    done
  done
  if [ -n "$peer" ]; then
    for t in 1 "$threads"; do
      r=$(peerone "$t")
      times[peer,$t]+="${r%% *}"$'\n'
      lnl[peer,$t]=${r#* }
    done
  fi
done
keys=("${!bins[@]}")
[ -n "$peer" ] && keys+=(peer)
for b in "${keys[@]}"; do
  if [ "$b" = peer ]; then name="$peer (IQ-TREE 2)"; else name=${bins[$b]}; fi
  t1=$(printf '%s' "${times[$b,1]}" | median)
  tn=$(printf '%s' "${times[$b,$threads]}" | median)
  awk -v n="$name" -v a="$t1" -v b="$tn" -v T="$threads" -v l1="${lnl[$b,1]}" -v ln="${lnl[$b,$threads]}" 'BEGIN {
    printf "%s\n  1 thread %.3f s, %d threads %.3f s: speed-up %.2f, %.2f per thread   lnL %s / %s\n",
      n, a, T, b, a / b, a / b / T, l1, ln }'
done
