#!/usr/bin/env bash
# Throughput of the default analysis (quartet puzzling): hymenoptera107 (107
# taxa, binary, 5.2 M quartets, 50000 puzzling steps) and nucleic54 (54 taxa,
# DNA, 316251 quartets, 25000 steps), on one thread and on all hardware
# threads. The time of the quartet step and of the puzzling steps is taken
# from the progress messages that open and close them; prints quartets per
# second, puzzling steps per second and wall time. Builds nothing.
#
#   bench/puzzling_throughput.sh [path/to/kwadrix] [data set ...]
#   data sets: hymenoptera107 nucleic54 (default: both)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/kwadrix}")
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
shift || true
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(hymenoptera107 nucleic54)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "quartet-seconds puzzling-seconds wall-seconds" of one run.
runtimes() {
  local data=$1 threads=$2 params=$3
  local start
  start=$(date +%s.%N)
  (cd "$work" && "$bin" -param="$params" -randseed=1 "-threads=$threads" "$data" 2>/dev/null) |
    while IFS= read -r line; do
      case "$line" in
        "Computing quartet maximum likelihood trees") q0=$(date +%s.%N) ;;
        "Computing quartet puzzling trees") p0=$(date +%s.%N) ;;
        "Computing maximum likelihood branch lengths (without clock)") p1=$(date +%s.%N) ;;
        "All results written to disk:") echo "$q0 $p0 $p1 $(date +%s.%N)" ;;
      esac
    done | awk -v s="$start" '{ printf "%.3f %.3f %.3f\n", $2 - $1, $3 - $2, $4 - s }'
}

for set in "${sets[@]}"; do
  case "$set" in
    hymenoptera107) file=hymenoptera107.bin.phy quartets=5160610 steps=50000 ;;
    nucleic54) file=nucleic54.dna.phy quartets=316251 steps=25000 ;;
    *) echo "unknown data set $set" >&2; exit 1 ;;
  esac
  cp "$root/tests/data/$file" "$work/$set.phy"
  # The default analysis with the menu's defaults (which give these step
  # counts for the sizes).
  printf 'y\n' >"$work/params"
  read -r q1 p1 w1 < <(runtimes "$work/$set.phy" 1 "$work/params")
  read -r qn pn wn < <(runtimes "$work/$set.phy" 0 "$work/params")
  awk -v set="$set" -v q="$quartets" -v s="$steps" -v n="$(nproc)" \
      -v q1="$q1" -v p1="$p1" -v w1="$w1" -v qn="$qn" -v pn="$pn" -v wn="$wn" 'BEGIN {
    printf "%s: %d quartets, %d puzzling steps\n", set, q, s
    printf "  1 thread:   quartets %8.2f s (%9.0f/s)  steps %8.2f s (%8.0f/s)  wall %8.2f s\n",
           q1, q / q1, p1, s / p1, w1
    printf "  %2d threads: quartets %8.2f s (%9.0f/s)  steps %8.2f s (%8.0f/s)  wall %8.2f s\n",
           n, qn, q / qn, pn, s / pn, wn
    printf "  speedup: quartets %.2f, steps %.2f (%.2f x threads)\n", q1 / qn, p1 / pn, p1 / pn / n
  }'
done
