// The approximately unbiased test of several user trees (2002): multiscale
// RELL bootstrap of the site log-likelihoods, the bootstrap probability of
// each tree being the most likely at every scale, and the p-value from the
// weighted least-squares fit of its signed distance and curvature. Its table
// goes into the report below the other tree comparisons.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "base/random.hpp"

namespace kw {

// Scales (sites drawn per replicate over the sites of the alignment) and
// replicates per scale.
constexpr int auscales = 10;
constexpr double auscale[auscales] = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4};
constexpr int aureplicates = 10000;

// The fit of one tree: signed distance v and curvature c of the hypothesis
// that the tree is the most likely, the p-value 1 - Phi(v - c), its
// standard error, and the number of scales whose bootstrap probability is
// neither 0 nor 1.
struct AuFit {
  double distance = 0.0, curvature = 0.0;
  double pvalue = 0.0, stderror = 0.0;
  int scalesused = 0;
};

// Fits the bootstrap probabilities bp_k at the scales r_k by
// bp_k = 1 - Phi(v sqrt(r_k) + c / sqrt(r_k)): a weighted least-squares fit
// of z_k = Phi^-1(1 - bp_k), each weighted by the inverse of its binomial
// variance (replicates draws), reweighted at the fitted values until it
// reaches the maximum of the binomial likelihood of the counts. A tree that
// is the most likely in no replicate, or in all, has p 0 or 1 and error 0.
AuFit aufit(const double* bp, const double* scale, int nscales, int replicates);

// The bootstrap probabilities [T][auscales]: at scale k, in each of the
// aureplicates replicates, round(auscale[k] * nsites) sites are drawn with
// randominteger(nsites) and every tree's log-likelihoods of the drawn sites
// summed; a tree counts when no tree's sum is larger (equal trees count
// together).
dmatrix aubootstrap(const int* alias, const double* const* sitelkl, int T, int nsites,
                    RandomStream& rs);

// The AU p-values of the T trees and their flags (1: p >= 0.05).
void au_test(const int* alias, const double* const* sitelkl, int T, int nsites, dvector& pvalues,
             dvector& stderrors, ivector& flags, RandomStream& rs);

// Runs the AU test on the trees without clock and, with compclock, with
// clock, and writes the two tables (after the other comparisons, whose
// draws come first). Progress lines go to standard output.
void printautests(std::FILE* fp, const dvector& ulkl, const dvector& ulklc, int numutrees,
                  const dmatrix& allsites, const dmatrix& allsitesc, const int* Alias,
                  int Maxsite, int compclock, RandomStream& rs);

// The standard normal distribution function and its inverse (0 < p < 1).
double normalcdf(double x);
double normalquantile(double p);

}  // namespace kw
