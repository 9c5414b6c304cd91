#!/usr/bin/env bash
# Throughput of likelihood mapping: all 316251 quartets of nucleic54 (54 taxa,
# 886 sites) under HKY + Gamma (4 categories, parameters estimated), with
# approximate quartet likelihoods, on one thread and on all hardware threads.
# Prints quartets per second for each and the speedup. For scale it also runs
# as many one-thread mappings at once as there are hardware threads: their
# summed throughput is what the machine gives for this work when nothing is
# shared (a processor under full load runs slower than one alone). Builds
# nothing.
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
# second pass and the file list follow the mapping at once), in directory $2.
maptime() {
  local dir=${2:-$work}
  (cd "$dir" && "$bin" -param="$work/params" -randseed=1 "-threads=$1" "$work/nucleic54.phy" 2>/dev/null) |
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
for i in $(seq "$threads"); do
  mkdir -p "$work/run$i"
  maptime 1 "$work/run$i" >"$work/run$i/time" &
done
wait
tmax=$(cat "$work"/run*/time | sort -n | tail -1)
awk -v q="$quartets" -v t1="$t1" -v tn="$tn" -v n="$threads" -v tmax="$tmax" 'BEGIN {
  printf "quartets: %d\n", q
  printf "1 thread:   %8.2f s  %10.0f quartets/s\n", t1, q / t1
  printf "%d threads: %8.2f s  %10.0f quartets/s\n", n, tn, q / tn
  printf "speedup: %.2f on %d threads (%.2f per thread)\n", t1 / tn, n, t1 / tn / n
  printf "%d one-thread runs at once: %.2f s for the slowest, %.0f quartets/s in all (%.2f x one alone)\n",
         n, tmax, n * q / tmax, t1 * n / tmax
}'
