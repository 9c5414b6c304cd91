// The likelihood-mapping analysis (1997): every quartet of a design, or a
// random sample of them, scored on its three topologies and counted in the
// areas and basins of the mapping triangle, with its point drawn in the EPS
// and SVG diagrams.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/workspace.hpp"
#include "parallel/executor.hpp"
#include "parallel/runinputs.hpp"
#include "quartets/qeval.hpp"

namespace kw {

// The phase of a mapping of `total` quartets. Its part of a checkpoint
// (section "lmap"): the main random stream packed where the next quartet is
// drawn (a string; kept in *stream, packed where the last checkpoint
// stands), then the counters of qcountarray (Maxspc + 1 rows of
// LMNUMCOUNTS, row by row) as an array; the EPS and SVG diagrams are
// appended to, as the settings s choose, under the names of f; a stream
// restored must fit rs.
PhasePlan lmapplan(std::uint64_t total, ulimatrix& qcountarray,
                   std::shared_ptr<std::vector<char>> stream, const Settings& s, FileNames& f,
                   const RandomStream& rs);

// The whole analysis on the design of the settings s (numclust, the
// clusters and lmqts: its compnumqts quartets), drawing from rs, the files
// named in f:
// the diagrams enabled by lmapeps_optn and lmapsvg_optn, the counters in
// qcountarray (zero-filled, Maxspc + 1 rows). Exact likelihoods when
// quartcrit is 1, approximate ones otherwise. The random draws of each
// quartet are made in quartet order before it is evaluated, so the result
// does not depend on the number of threads. The quartets are a phase of
// exec: a resumed run goes on after those of its checkpoint, with the
// stream as it was there; the times are booked to exec's time records.
void map_lklhd(Workspace& ws, Executor& exec, const Settings& s, FileNames& f, RandomStream& rs,
               int quartcrit, ulimatrix& qcountarray, const QuartetScorer& score = scorequartet);

// What a mapping leaves: its counters (lmapdata.hpp) and its number of
// quartets.
struct LmapResults {
  ulimatrix qcountarray;
  std::uint64_t Numlmquartets = 0;
};

// The likelihood-mapping analysis of a run: the analysis begins (its
// checkpoint record), and the mapping of the settings' design runs with
// exact likelihoods when quartcrit_optn is 1.
LmapResults runlmap(const RunInputs& in, Workspace& ws, Executor& exec);

}  // namespace kw
