// The report's sections after a tree analysis: rate-category combination,
// quartet statistics, tree search, the consensus tree with its
// bipartitions and ML branch lengths, and the side files written with them
// (site rates, Mosaix quartet lines, likelihood-mapping table of a puzzling
// run, splits file and NEXUS splits block).
#pragma once

#include <cstdio>

#include "likelihood/workspace.hpp"
#include "report/results.hpp"

namespace kw {

void writetreeanalysis(const RunInputs& in, Workspace& ws, std::FILE* fp, const Results& r);

}  // namespace kw
