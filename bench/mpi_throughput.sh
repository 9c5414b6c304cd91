#!/usr/bin/env bash
# MPI overhead and checkpoint cost on hymenoptera107 (107 taxa, binary,
# 5.2 M quartets; Gamma rates, 600 puzzling steps).
#
# Quartet evaluation and puzzling steps on 1, 2 and 4 ranks of this machine,
# with threads per rank so that ranks x threads = CORES, against one process
# with CORES threads (the plain build). The times of the quartet step and of
# the puzzling steps are taken from the messages that open and close them;
# each configuration runs REPEAT times and the fastest run counts (the
# machine may be busy with other work). Overhead = time / time of threads
# alone - 1.
#
# Then the checkpoint of the same run: its size, and the time to write one
# (from opening the temporary file to renaming it, as strace shows them)
# while the puzzling steps run with -checkpointinterval=0.
#
#   bench/mpi_throughput.sh [plain kwadrix] [MPI kwadrix]
#   (defaults: build/kwadrix, build-mpi/kwadrix; CORES=12 REPEAT=3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
plain=$(realpath "${1:-$root/build/kwadrix}")
mpi=$(realpath "${2:-$root/build-mpi/kwadrix}")
for b in "$plain" "$mpi"; do [ -x "$b" ] || { echo "no program at $b (build it first)" >&2; exit 1; }; done
cores=${CORES:-12}
repeat=${REPEAT:-3}
quartets=5160610
steps=600

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/data/hymenoptera107.bin.phy" "$work/data.phy"
# Gamma rates, 600 steps.
printf 'w\nn\n%d\ny\n' "$steps" >"$work/params"

# Prints "quartet-seconds puzzling-seconds" of one run of the command given.
phases() {
  (cd "$work" && "$@" -param="$work/params" -randseed=1 "$work/data.phy" 2>/dev/null) |
    while IFS= read -r line; do
      case "$line" in
        "Computing quartet maximum likelihood trees") q0=$(date +%s.%N) ;;
        "Computing quartet puzzling trees") p0=$(date +%s.%N) ;;
        "Computing maximum likelihood branch lengths (without clock)")
          echo "$q0 $p0 $(date +%s.%N)" ;;
      esac
    done | awk '{ printf "%.3f %.3f\n", $2 - $1, $3 - $2 }'
}

# The fastest of REPEAT runs, phase by phase.
fastest() {
  local q p best_q=999999 best_p=999999
  for _ in $(seq "$repeat"); do
    read -r q p < <(phases "$@")
    best_q=$(awk -v a="$q" -v b="$best_q" 'BEGIN { print (a < b) ? a : b }')
    best_p=$(awk -v a="$p" -v b="$best_p" 'BEGIN { print (a < b) ? a : b }')
  done
  echo "$best_q $best_p"
}

mpirun=(mpirun --oversubscribe --allow-run-as-root --bind-to none)
echo "hymenoptera107: $quartets quartets, $steps puzzling steps, $cores cores, best of $repeat"
read -r q0 p0 < <(fastest "$plain" "-threads=$cores")
printf "  %-22s quartets %7.2f s (%9.0f/s)           steps %7.2f s (%6.1f/s)\n" \
  "threads alone ($cores)" "$q0" "$(awk -v q=$quartets -v t="$q0" 'BEGIN { print q / t }')" \
  "$p0" "$(awk -v s=$steps -v t="$p0" 'BEGIN { print s / t }')"
for ranks in 1 2 4; do
  threads=$((cores / ranks))
  read -r q p < <(fastest "${mpirun[@]}" -np "$ranks" "$mpi" "-threads=$threads")
  awk -v r="$ranks" -v t="$threads" -v q="$q" -v p="$p" -v q0="$q0" -v p0="$p0" \
      -v nq=$quartets -v ns=$steps 'BEGIN {
    printf "  %-22s quartets %7.2f s (%9.0f/s) %+6.1f%%  steps %7.2f s (%6.1f/s) %+6.1f%%\n",
           sprintf("%d ranks x %d threads", r, t), q, nq / q, 100 * (q / q0 - 1),
           p, ns / p, 100 * (p / p0 - 1) }'
done

# The checkpoint: killed in the steps, so that it stays for its size.
command -v strace >/dev/null || { echo "no strace: checkpoint time not measured"; exit 0; }
(cd "$work" && KW_KILL_AT=steps:300 strace -f -ttt -e trace=openat,rename -o "$work/trace" \
  "$plain" -param="$work/params" -randseed=1 "-threads=$cores" -checkpoint=run.ckp \
  -checkpointinterval=0 "$work/data.phy" >/dev/null 2>&1) || true
size=$(stat -c %s "$work/run.ckp")
# Each checkpoint: the time from opening run.ckp.tmp to renaming it; those
# of the steps hold the whole store, the split table and the tree list.
awk -v size="$size" '
  /openat\(.*run\.ckp\.tmp/ { open = $2 }
  /rename\(.*run\.ckp\.tmp/ && open != "" { t[n++] = $2 - open; open = "" }
  END {
    # the last 100: written during the puzzling steps
    for (i = n - 100; i < n; i++) if (i >= 0) { s += t[i]; m++; if (t[i] > mx) mx = t[i] }
    printf "checkpoint of the puzzling steps: %d bytes (%.2f MB), written in %.1f ms on average, %.1f ms at most (%d checkpoints)\n",
           size, size / 1048576, 1000 * s / m, 1000 * mx, m }' "$work/trace"
