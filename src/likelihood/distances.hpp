// Pairwise maximum-likelihood distances between the sequences.
#pragma once

#include "base/arrays.hpp"
#include "likelihood/workspace.hpp"
#include "model/eigen.hpp"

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
// Minus the log-likelihood of the pair seqchi, seqchj at distance t, summed
// over the site patterns.
double pairlkl(Workspace& ws, double t);

// The sites of a pair of sequences by their pair of states: the summed
// weights of the `count` distinct state pairs (from[k], to[k]) at which both
// states are known, and of the sites with an unknown state in either.
struct PairSites {
  int count = 0;
  int from[maxtpmradix * maxtpmradix];
  int to[maxtpmradix * maxtpmradix];
  double weight[maxtpmradix * maxtpmradix];
  double unknown = 0.0;
};
// The state pairs of the pattern rows a and b of the context.
void pairsites(const EngineContext& ctx, const char* a, const char* b, PairSites& ps);
// The pair likelihood of pairlkl over the state pairs ps at distance t, with
// its first and second derivatives in t written to d1 and d2.
double pairobjective(const EngineContext& ctx, const PairSites& ps, double t, double& d1,
                     double& d2);
// The lower triangle of the n x n matrix dmat, row by row, into dvec.
void changedistan(const dmatrix& dmat, double* dvec, int n);
// Mean, extremes, standard deviation and variance over all pairs, in
// substitutions per site; returns the mean in the matrix's units.
double averagedist(int n, const dmatrix& dmat, double* mean, double* min, double* max, double* sd,
                   double* var);

}  // namespace kw
