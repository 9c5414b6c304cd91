// Pairwise maximum-likelihood distances between the sequences.
#pragma once

#include <cstdint>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/workspace.hpp"
#include "model/eigen.hpp"

namespace kw {

// Starting distances of all pairs of the context's taxa into D [Maxspc][Maxspc],
// from the proportion of differing sites; the rows shared among numthreads
// threads (0: all hardware threads), with the same result for any number.
void initdistan(const EngineContext& ctx, dmatrix& D, int numthreads);
struct PairTable;
// ML distances under the workspace's context of all pairs into D, each
// search started from the entry of D; the rows are shared among numthreads
// threads (0: all hardware threads), with the same result for any number.
// The state pairs of each pair are counted from the patterns, or read from
// pairs when it holds them.
void computedistan(Workspace& ws, dmatrix& D, int numthreads, const PairTable* pairs = nullptr);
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

// The state pairs of every pair of taxa (i, j), i < j, in row order, counted
// once: parameter estimation searches all distances anew under every trial
// model, and the counting costs about as much as a search.
struct PairTable {
  int taxa = 0;                      // 0: the table is not held
  std::vector<std::size_t> first;    // [pairs + 1] the first entry of each pair
  std::vector<unsigned char> from, to;
  std::vector<int> weight;
  std::vector<int> unknown;          // [pairs]
};
// The most bytes a table may take; above it the state pairs are counted
// for each search.
constexpr std::uint64_t PAIRTABLEBYTES = std::uint64_t{512} << 20;
// The bytes of the table of the context's patterns at most, counted as
// pairtable would hold it; 0 when it would not be held.
std::uint64_t pairtablebytes(const EngineContext& ctx);
// The table of the context's patterns, counted on numthreads threads; an
// empty table when pairtablebytes is 0.
PairTable pairtable(const EngineContext& ctx, int numthreads);
// The state pairs of taxa i < j from the table.
void pairsites(const PairTable& t, int i, int j, PairSites& ps);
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
