// The likelihood-mapping analysis (1997): every quartet of a design, or a
// random sample of them, scored on its three topologies and counted in the
// areas and basins of the mapping triangle, with its point drawn in the EPS
// and SVG diagrams.
#pragma once

#include "base/arrays.hpp"
#include "likelihood/workspace.hpp"
#include "parallel/executor.hpp"
#include "parallel/runinputs.hpp"
#include "quartets/qeval.hpp"

namespace kw {

// The whole analysis on the design of numclust, the clusters and lmqts:
// the diagrams enabled by lmapeps_optn and lmapsvg_optn, the counters in
// qcountarray (zero-filled, Maxspc + 1 rows). Exact likelihoods when
// quartcrit is 1, approximate ones otherwise. The random draws of each
// quartet are made in quartet order before it is evaluated, so the result
// does not depend on the number of threads. The quartets are a phase of
// exec: a resumed run goes on after those of its checkpoint.
void map_lklhd(Workspace& ws, Executor& exec, int quartcrit, ulimatrix& qcountarray,
               const QuartetScorer& score = scorequartet);

// What a mapping leaves: its counters (lmapdata.hpp).
struct LmapResults {
  ulimatrix qcountarray;
};

// The likelihood-mapping analysis of a run: the analysis begins (its
// checkpoint record), and the mapping of the settings' design runs with
// exact likelihoods when quartcrit_optn is 1.
LmapResults runlmap(const RunInputs& in, Workspace& ws, Executor& exec);

}  // namespace kw
