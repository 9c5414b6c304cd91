#!/usr/bin/env bash
# Throughput of quartet puzzling, measured from the progress messages that
# open and close the quartet step and the puzzling steps. Builds nothing.
#
#   bench/puzzling_throughput.sh [BIN] [data set ...]
#       the default analysis of each set (hymenoptera107: 107 taxa, binary,
#       5.2 M quartets, 50000 steps; nucleic54: 54 taxa, DNA, 316251
#       quartets, 25000 steps) on one thread and on all hardware threads.
#   bench/puzzling_throughput.sh steps OLD NEW
#       the puzzling steps side by side on one thread, OLD and NEW in turn
#       (two pairs): nucleic54 (DNA), hymenoptera107 (binary) and a
#       simulated 60-taxon protein alignment (bench/simalign.py). The steps'
#       processor time is that of a run of S steps less that of a run of one
#       step (the same quartets), which a busy machine disturbs less than
#       the wall time; steps per second, ns per quartet code read (a step
#       reads C(n,4) codes) and the speed-up; where perf counts
#       instructions, those of one step likewise.
#   bench/puzzling_throughput.sh scaling BIN [STEPS]
#       hymenoptera107, STEPS (2000) steps, on one thread and on all threads.
#   bench/puzzling_throughput.sh peer BIN
#       a simulated 64-taxon DNA alignment of 1976 sites: the default
#       analysis (HKY, Gamma, parameters estimated, 25000 steps) on 6
#       threads against iqtree2 -m HKY+F+G4 -B 1000 -T 6 (wall times).
#   bench/puzzling_throughput.sh big BIN
#       hymenoptera107, 50000 steps, on 15 threads (wall time).
# The machine's other work makes single timings noisy: compare pairs and
# instruction counts rather than single runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "quartet-seconds puzzling-seconds wall-seconds" of one run.
runtimes() {
  local bin=$1 data=$2 threads=$3 params=$4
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
  rm -f "$data".*
}

# The data set's file in $work (copied or simulated), its taxa and quartets.
dataset() {
  case "$1" in
    hymenoptera107) cp "$root/tests/data/hymenoptera107.bin.phy" "$work/$1.phy"; taxa=107 ;;
    nucleic54) cp "$root/tests/data/nucleic54.dna.phy" "$work/$1.phy"; taxa=54 ;;
    protein60) python3 "$root/bench/simalign.py" 60 400 protein 1 >"$work/$1.phy"; taxa=60 ;;
    dna64) python3 "$root/bench/simalign.py" 64 1976 dna 2 >"$work/$1.phy"; taxa=64 ;;
    *) echo "unknown data set $1" >&2; exit 1 ;;
  esac
  quartets=$(awk -v n="$taxa" 'BEGIN { printf "%.0f", n * (n - 1) * (n - 2) * (n - 3) / 24 }')
}

stepsparams() { printf 'n\n%d\ny\n' "$1" >"$work/params$1"; echo "$work/params$1"; }

# Instructions of a one-thread run (perf stat), or nothing.
instructions() {
  local bin=$1 data=$2 params=$3
  command -v perf >/dev/null || return 0
  (cd "$work" && perf stat -x, -e instructions -o "$work/perf.txt" "$bin" -param="$params" -randseed=1 \
    -threads=1 "$data" >/dev/null 2>&1) || return 0
  rm -f "$data".*
  awk -F, '/instructions/ && $1 ~ /^[0-9]+$/ { print $1 }' "$work/perf.txt"
}

# Processor seconds (user and system) of a one-thread run.
cpuseconds() {
  local bin=$1 data=$2 params=$3
  /usr/bin/time -f "%U %S" -o "$work/time.txt" sh -c "cd '$work' && '$bin' -param='$params' -randseed=1 -threads=1 '$data' >/dev/null 2>&1"
  rm -f "$data".*
  awk '{ printf "%.3f", $1 + $2 }' "$work/time.txt"
}

binary() { realpath "$1"; [ -x "$1" ] || { echo "no program at $1" >&2; exit 1; }; }

case "${1:-}" in
  steps)
    old=$(binary "$2"); new=$(binary "$3")
    for set in nucleic54 hymenoptera107 protein60; do
      dataset "$set"
      case "$set" in hymenoptera107) steps=200 ;; *) steps=1000 ;; esac
      params=$(stepsparams "$steps"); one=$(stepsparams 1)
      # Processor seconds of the steps: a run of S steps less a run of one,
      # in turn for the two programs, twice; the least of each.
      ro=(); rn=()
      for pair in 1 2; do
        for b in "$old" "$new"; do
          t=$(cpuseconds "$b" "$work/$set.phy" "$params"); t1=$(cpuseconds "$b" "$work/$set.phy" "$one")
          d=$(awk -v t="$t" -v t1="$t1" 'BEGIN { printf "%.3f", t - t1 }')
          if [ "$b" = "$old" ]; then ro+=("$d"); else rn+=("$d"); fi
        done
      done
      io=$(instructions "$old" "$work/$set.phy" "$params"); io1=$(instructions "$old" "$work/$set.phy" "$one")
      iw=$(instructions "$new" "$work/$set.phy" "$params"); iw1=$(instructions "$new" "$work/$set.phy" "$one")
      awk -v set="$set" -v n="$taxa" -v q="$quartets" -v s="$steps" -v o="${ro[*]}" -v w="${rn[*]}" \
          -v io="${io:-0}" -v io1="${io1:-0}" -v iw="${iw:-0}" -v iw1="${iw1:-0}" 'BEGIN {
        split(o, a, " "); split(w, b, " ")
        ob = a[1] < a[2] ? a[1] : a[2]; nb = b[1] < b[2] ? b[1] : b[2]; s1 = s - 1
        printf "%s: %d taxa, %d codes a step, %d steps less one, one thread, processor seconds (old %s | new %s)\n", set, n, q, s, o, w
        printf "  old: steps %7.2f s  %8.1f steps/s  %6.2f ns per code read\n", ob, s1 / ob, ob / s1 / q * 1e9
        printf "  new: steps %7.2f s  %8.1f steps/s  %6.2f ns per code read\n", nb, s1 / nb, nb / s1 / q * 1e9
        printf "  speed-up %.2f\n", ob / nb
        if (io > 0 && iw > 0) {
          so = (io - io1) / s1; sn = (iw - iw1) / s1
          printf "  instructions a step: old %.3g (%.1f a code), new %.3g (%.1f a code): %.2f times fewer\n", so, so / q, sn, sn / q, so / sn
        }
      }'
    done
    ;;
  scaling)
    bin=$(binary "$2"); dataset hymenoptera107; params=$(stepsparams "${3:-2000}")
    read -r _ p1 _ < <(runtimes "$bin" "$work/hymenoptera107.phy" 1 "$params")
    read -r _ pn _ < <(runtimes "$bin" "$work/hymenoptera107.phy" 0 "$params")
    awk -v s="${3:-2000}" -v p1="$p1" -v pn="$pn" -v t="$(nproc)" 'BEGIN {
      printf "hymenoptera107, %d steps: 1 thread %.2f s, %d threads %.2f s: %.2f times (%.2f x threads)\n", s, p1, t, pn, p1 / pn, p1 / pn / t }'
    ;;
  peer)
    bin=$(binary "$2"); dataset dna64
    printf 'w\ny\n' >"$work/params"
    read -r q p w < <(runtimes "$bin" "$work/dna64.phy" 6 "$work/params")
    echo "dna64 default analysis on 6 threads: quartets $q s, steps $p s, wall $w s"
    if command -v iqtree2 >/dev/null; then
      start=$(date +%s.%N)
      (cd "$work" && iqtree2 -s dna64.phy -m HKY+F+G4 -B 1000 -T 6 -seed 1 -redo >/dev/null 2>&1)
      awk -v s="$start" -v e="$(date +%s.%N)" -v w="$w" 'BEGIN {
        printf "iqtree2 -m HKY+F+G4 -B 1000 -T 6: wall %.2f s; ours / peer %.2f\n", e - s, w / (e - s) }'
    fi
    ;;
  big)
    bin=$(binary "$2"); dataset hymenoptera107; params=$(stepsparams 50000)
    read -r q p w < <(runtimes "$bin" "$work/hymenoptera107.phy" 15 "$params")
    echo "hymenoptera107, 50000 steps, 15 threads: quartets $q s, steps $p s, wall $w s"
    ;;
  *)
    bin=$(binary "${1:-$root/build/kwadrix}")
    shift || true
    sets=("$@")
    [ ${#sets[@]} -gt 0 ] || sets=(hymenoptera107 nucleic54)
    for set in "${sets[@]}"; do
      dataset "$set"
      case "$set" in hymenoptera107) steps=50000 ;; nucleic54) steps=25000 ;; *) steps=0 ;; esac
      [ "$steps" -gt 0 ] || { echo "no default run for $set" >&2; exit 1; }
      # The default analysis with the menu's defaults (which give these step
      # counts for the sizes).
      printf 'y\n' >"$work/params"
      read -r q1 p1 w1 < <(runtimes "$bin" "$work/$set.phy" 1 "$work/params")
      read -r qn pn wn < <(runtimes "$bin" "$work/$set.phy" 0 "$work/params")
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
    ;;
esac
