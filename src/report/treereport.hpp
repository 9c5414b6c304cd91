// The report's sections after a tree analysis: rate-category combination,
// quartet statistics, tree search, the consensus tree with its
// bipartitions and ML branch lengths, and the side files written with them
// (site rates, Mosaix quartet lines, likelihood-mapping table of a puzzling
// run, splits file and NEXUS splits block).
#pragma once

#include "base/files.hpp"
#include "likelihood/workspace.hpp"
#include "report/results.hpp"

namespace kw {

// The sections into the report out, which is checked (checkwritten) after
// the clock part of the consensus tree.
void writetreeanalysis(const RunInputs& in, Workspace& ws, Output& out, const Results& r);

}  // namespace kw
