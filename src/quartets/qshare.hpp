// Quartet evaluation shared among the ranks of an MPI run (built with the
// MPI option only). The quartets are shared out in blocks of consecutive
// quartet numbers (parallel/ranks.hpp); every rank evaluates its blocks
// with its threads and sends their codes (with the log-likelihoods and
// branch lengths when the file of quartet likelihoods is written), and rank
// 0 takes them back in quartet order.
#pragma once

#include <cstdint>
#include <functional>

#include "likelihood/workspace.hpp"
#include "parallel/executor.hpp"
#include "parallel/packing.hpp"
#include "quartets/qeval.hpp"

namespace kw {

// One quartet taken back on rank 0, in quartet order, with its code and,
// when records were asked for, its log-likelihoods (else null).
using QuartetTakeOne = std::function<void(const QuartetTask& q, int code, const QuartetLklhds* r)>;

// Rank 0: evaluates quartets first .. total-1 on all ranks of exec (rank 0
// with its workspace ws and score on the executor's threads, the others
// with compute_quartlklhds), approximate when approx is 1; hands each to
// take in quartet order and calls blockdone after each block. The ranks
// receive the settings s.
void sharequartets(const Settings& s, Workspace& ws, Executor& exec, std::uint64_t first,
                   std::uint64_t total, int approx, bool records, const QuartetScorer& score,
                   const QuartetTakeOne& take, const std::function<void()>& blockdone);

// Rank `rank` (not 0): its blocks of the quartet job in package.
void quartetrankjob(Unpacker& package, int rank);

}  // namespace kw
