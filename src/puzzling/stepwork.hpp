// One puzzling step of a run, as any thread of any process computes it:
// the insertion order drawn from the step's own stream, the tree built, and
// what is recorded of it (its splits and its canonical string).
#pragma once

#include <cstdint>

#include "align/subsets.hpp"
#include "base/arrays.hpp"
#include "base/random.hpp"
#include "puzzling/pstep.hpp"
#include "puzzling/quartetvote.hpp"
#include "quartets/store.hpp"

namespace kw {

// The most memory the taxa's quartet slices may take (n C(n,3) / 2 bytes:
// 10.6 MB for 107 taxa, 0.5 GB for 284, 2.1 GB for 400, 5.2 GB for 500):
// 512 MiB, or a quarter of the machine's memory where that is more, shared
// by the ranks of an MPI run on the machine. Beyond it each thread fills a
// slice per insertion (C(n,3) / 2 bytes; 3 times slower than kept slices,
// 6 times faster than the store at 300 taxa); beyond that too the steps
// read the store.
std::uint64_t quartetvoteslimit();

// What one thread keeps from step to step, and the taxon subsets that
// guide its insertion orders (null: random orders of all taxa).
struct StepWorker {
  PStepTree tree;
  RandomStream rs;
  ivector order;
  const TaxonSubsets* subsets = nullptr;
};

// What every step reads: the quartet store, the taxa's vote slices (when
// they are made), the buffer size of a tree string, the outgroup and the
// run's seed.
struct StepInputs {
  const QuartetStore& store;
  const QuartetVotes& votes;
  int psteptreestrlen = 0;
  int outgroup = 0;
  int randseed = 0;
};

// One step's tree as it waits to be recorded: its splits and its
// canonical string.
struct StepResult {
  cmatrix biparts;  // n-3 rows of n
  cvector tree;     // taken over by the tree list
};

// Fills the n-3 rows of biparts (the split rows of the split table, '.'
// on the side without the outgroup) from a finished puzzling-step tree.
void computebiparts(const PStepTree& t, cmatrix& biparts, int outgroup, int n);

// Step `step` (0-based) of `count` steps on n taxa, on what `in` holds:
// drawn from stream step of count independent streams of the run's seed,
// so that any thread of any process computes the same step alike.
// fixedorder inserts the taxa in input order, rootstart puts the outgroup
// first, else w.subsets (when not null) guide the order. w.order must hold
// n entries and r.biparts n-3 rows of n.
void computestep(StepWorker& w, const StepInputs& in, std::uint64_t step, std::uint64_t count,
                 int n, int fixedorder, int rootstart, StepResult& r);

}  // namespace kw
