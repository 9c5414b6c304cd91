// The main report: the settings, the data, the fitted model (first pass)
// and the results of the analysis (second pass), plus the statistics file
// for the recombination tool Mosaix.
#pragma once

#include "base/files.hpp"
#include "likelihood/workspace.hpp"
#include "report/results.hpp"

namespace kw {

// pass 1: header, alignment, substitution process, ambiguous characters,
// composition, identical sequences, ML distances, rate heterogeneity, and
// (with savemxstatsfile_optn) a fresh Mosaix statistics file with the
// alignment lines; the model selection's table and the errors of the
// estimates as results gives them. pass 2: the sections of the analysis
// that left results. pass 0: both. The data come from in. clockmode is not
// used. The report is out.
void writeoutputfile(const RunInputs& in, Workspace& ws, Output& out, int pass, int clockmode,
                     const Results& results = Results{});

}  // namespace kw
