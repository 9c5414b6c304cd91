// The most likely rate category of every site for the report and the
// site-rate file, and the site log-likelihood file: one PHYLIP-like row of
// per-site values per tree.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "base/files.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Alias [nsites] is the pattern of every site (Patterns::Alias), bestrate
// the best category of every pattern.

// The best category of every site, 30 to a line in blocks of 10.
void printbestratecombination(const ivector& bestrate, const ivector& Alias, int nsites,
                              std::FILE* fp);
// The site-rate file: the rate (of Rates, per category) of every site's
// best category, in a row named after the rate model `type` (rhetmode).
void printbestratecombinationtofile(const dvector& Rates, const ivector& bestrate,
                                    const ivector& Alias, int nsites, std::FILE* fp, int type);
// The site log-likelihoods of ntrees trees (rows of lh, pattern values),
// followed by their clock versions (rows of lhc) when clock is set, into
// out. A value that cannot be written stops the run with status 1, naming
// the site, the row and the file.
void writesitelklmatrixphy(Workspace& ws, const ivector& Alias, const Output& out, int ntrees,
                           int nsites, const dmatrix& lh, const dmatrix& lhc, int clock);
// One row: the name, then the value of each site's pattern.
void writesitelklvectorphy(Workspace& ws, const ivector& Alias, const Output& out,
                           const char* name, int nsites, const double* vec);

}  // namespace kw
