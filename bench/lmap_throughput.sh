#!/usr/bin/env bash
# Throughput of likelihood mapping: all 316251 quartets of nucleic54 (54 taxa,
# 886 sites) under HKY + Gamma (4 categories, parameters estimated), with
# approximate quartet likelihoods, on one thread and on all hardware threads.
# Prints quartets per second for each and the speedup. Builds nothing.
#
#   bench/lmap_throughput.sh [path/to/kwadrix]     (default: build/kwadrix)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/kwadrix}")
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/data/nucleic54.dna.phy" "$work/nucleic54.phy"
# Likelihood mapping, all quartets, Gamma rates (4 categories by default).
printf 'b\nn\n0\nw\ny\n' >"$work/params"
quartets=316251

# Seconds from the start of the mapping to the end of the run (the report's
# second pass and the file list follow the mapping at once).
maptime() {
  (cd "$work" && "$bin" -param=params -randseed=1 "-threads=$1" nucleic54.phy 2>/dev/null) |
    while IFS= read -r line; do
      case "$line" in
        "Performing likelihood mapping analysis") start=$(date +%s.%N) ;;
        "All results written to disk:") echo "$start $(date +%s.%N)" ;;
      esac
    done | awk '{ printf "%.3f\n", $2 - $1 }'
}

threads=$(nproc)
t1=$(maptime 1)
tn=$(maptime 0)
awk -v q="$quartets" -v t1="$t1" -v tn="$tn" -v n="$threads" 'BEGIN {
  printf "quartets: %d\n", q
  printf "1 thread:   %8.2f s  %10.0f quartets/s\n", t1, q / t1
  printf "%d threads: %8.2f s  %10.0f quartets/s\n", n, tn, q / tn
  printf "speedup: %.2f on %d threads (%.2f per thread)\n", t1 / tn, n, t1 / tn / n
}'
