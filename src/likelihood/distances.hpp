// Pairwise maximum-likelihood distances between the sequences.
#pragma once

#include "base/arrays.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Starting distances of all pairs of the context's taxa into D [Maxspc][Maxspc],
// from the proportion of differing sites.
void initdistan(const EngineContext& ctx, dmatrix& D);
// ML distances under the workspace's context of all pairs into D, each
// search started from the entry of D; the rows are shared among numthreads
// threads (0: all hardware threads), with the same result for any number.
void computedistan(Workspace& ws, dmatrix& D, int numthreads);
// ML distance of sequences i and j (0 for i = j or a start of exactly 0).
double mldistance(Workspace& ws, int i, int j, double start);
// Minus the log-likelihood of the pair seqchi, seqchj at distance t.
double pairlkl(Workspace& ws, double t);
// The lower triangle of the n x n matrix dmat, row by row, into dvec.
void changedistan(const dmatrix& dmat, double* dvec, int n);
// Mean, extremes, standard deviation and variance over all pairs, in
// substitutions per site; returns the mean in the matrix's units.
double averagedist(int n, const dmatrix& dmat, double* mean, double* min, double* max, double* sd,
                   double* var);

}  // namespace kw
