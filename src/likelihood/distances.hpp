// Pairwise maximum-likelihood distances between the sequences.
#pragma once

#include "base/arrays.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Starting distances of all pairs from the proportion of differing sites.
void initdistan();
// ML distances of all pairs, each search started from the current entry.
void computedistan(Workspace& ws);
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
