#!/usr/bin/env bash
# MPI overhead and checkpoint cost on hymenoptera107 (107 taxa, binary,
# 5.2 M quartets; Gamma rates, STEPS puzzling steps).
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
#   (defaults: build/kwadrix, build-mpi/kwadrix; CORES=12 REPEAT=5 STEPS=1000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
plain=$(realpath "${1:-$root/build/kwadrix}")
mpi=$(realpath "${2:-$root/build-mpi/kwadrix}")
for b in "$plain" "$mpi"; do [ -x "$b" ] || { echo "no program at $b (build it first)" >&2; exit 1; }; done
cores=${CORES:-12}
repeat=${REPEAT:-5}
quartets=5160610
steps=${STEPS:-1000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/data/hymenoptera107.bin.phy" "$work/data.phy"
# Gamma rates, the steps.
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

mpirun=(mpirun --oversubscribe --allow-run-as-root --bind-to none)
# The configurations, run in turn REPEAT times (so that other work on the
# machine slows all of them alike); the fastest time of each phase counts.
names=("threads alone ($cores)")
commands=("$plain -threads=$cores")
for ranks in 1 2 4; do
  names+=("$ranks ranks x $((cores / ranks)) threads")
  commands+=("${mpirun[*]} -np $ranks $mpi -threads=$((cores / ranks))")
done
declare -a bestq bestp
for _ in $(seq "$repeat"); do
  for i in "${!commands[@]}"; do
    read -r q p < <(phases ${commands[$i]})
    bestq[$i]=$(awk -v a="$q" -v b="${bestq[$i]:-999999}" 'BEGIN { print (a < b) ? a : b }')
    bestp[$i]=$(awk -v a="$p" -v b="${bestp[$i]:-999999}" 'BEGIN { print (a < b) ? a : b }')
  done
done

echo "hymenoptera107: $quartets quartets, $steps puzzling steps, $cores cores, best of $repeat"
for i in "${!commands[@]}"; do
  awk -v name="${names[$i]}" -v q="${bestq[$i]}" -v p="${bestp[$i]}" -v q0="${bestq[0]}" \
      -v p0="${bestp[0]}" -v nq=$quartets -v ns=$steps -v first=$((i == 0)) 'BEGIN {
    if (first) printf "  %-22s quartets %7.2f s (%9.0f/s)          steps %7.2f s (%6.1f/s)\n",
                      name, q, nq / q, p, ns / p
    else printf "  %-22s quartets %7.2f s (%9.0f/s) %+6.1f%%  steps %7.2f s (%6.1f/s) %+6.1f%%\n",
                name, q, nq / q, 100 * (q / q0 - 1), p, ns / p, 100 * (p / p0 - 1) }'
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
