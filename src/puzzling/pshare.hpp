// Puzzling steps shared among the ranks of an MPI run (built with the MPI
// option only). The steps are shared out in blocks of consecutive steps
// (parallel/ranks.hpp); every rank receives the quartet store, computes its
// steps with their own streams as threads do, and sends each step's splits
// and tree string; rank 0 records them in step order.
#pragma once

#include <cstdint>
#include <functional>

#include "base/settings.hpp"
#include "parallel/executor.hpp"
#include "parallel/packing.hpp"
#include "puzzling/stepwork.hpp"

namespace kw {

// Rank 0: steps first .. count-1 of n taxa on store on all ranks of exec
// (rank 0 on the executor's threads; tree strings in buffers of
// psteptreestrlen bytes at least; insertion orders guided by the taxon
// subsets ss when not null), each handed to record in step order (its tree
// string may be taken over). The ranks receive the settings s.
void sharesteps(const Settings& s, Executor& exec, const QuartetStore& store, int psteptreestrlen,
                std::uint64_t first, std::uint64_t count, int n, int fixedorder, int rootstart,
                const TaxonSubsets* ss,
                const std::function<void(std::uint64_t step, StepResult& r)>& record);

// Rank `rank` (not 0): its blocks of the step job in package.
void steprankjob(Unpacker& package, int rank);

}  // namespace kw
