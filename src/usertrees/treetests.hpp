// Comparison of several user trees: the one-sided KH test (pairwise SH
// tests of each tree against the best one), the SH test over all trees and
// the expected-likelihood-weight test, all three by RELL resampling of the
// site log-likelihoods, and the two-sided KH test with a normal
// approximation; the results go into the report as one table without and
// one with clock.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "base/random.hpp"

namespace kw {

// Resamplings of every RELL test, and the significance level of all tests.
constexpr int treetestreplicates = 1000;
constexpr double treetestlevel = 0.05;

// Runs the tests on the numutrees trees (log-likelihoods ulkl, pattern
// log-likelihoods in the rows of allsites) and writes their table to fp;
// with compclock set, the same again for ulklc and allsitesc. Progress lines
// go to standard output. The random draws are taken in a fixed order: one
// two-tree test per tree tested by the one-sided KH test, the ELW test, the
// SH test (then the same three with clock).
void printtreestats(std::FILE* fp, const dvector& ulkl, const dvector& ulklc, int numutrees,
                    const dmatrix& allsites, const dmatrix& allsitesc, const int* Alias,
                    int Maxsite, int Numptrn, const int* Weight, int compclock, RandomStream& rs);

// SH test over the T rows of sitelkl (per-pattern log-likelihoods; alias
// maps each of the nsites sites to its pattern). Allocates pvalues and
// flags [T] (1: in the confidence set). The caller passes replicates and
// level as treetestreplicates and treetestlevel; the test always uses
// those two constants.
void sh_test(const int* alias, const double* const* sitelkl, int T, int nsites, int replicates,
             ivector& flags, double level, dvector& pvalues, RandomStream& rs);

// ELW test over the same rows: allocates weights (the expected likelihood
// weights) and flags [T]; replicates and level as for sh_test.
void elw_test(const int* alias, const double* const* sitelkl, int T, int nsites, int replicates,
              ivector& flags, double level, dvector& weights, RandomStream& rs);

// The steps the two tests are made of.

// RELL sums [T][treetestreplicates]: for each replicate, nsites sites drawn
// one after the other with randominteger(nsites) and every tree's
// log-likelihood of each drawn site added.
dmatrix rellreplicates(const int* alias, const double* const* sitelkl, int T, int nsites,
                       RandomStream& rs);

// SH p-values and flags from the RELL sums R of the T trees (centred and
// turned into distances from each replicate's largest sum, in place) and
// the trees' log-likelihoods L [T].
void shfromreplicates(dmatrix& R, const double* L, ivector& flags, dvector& pvalues);

// ELW confidence set of the given weights [T]: the trees by decreasing
// weight (selection order), each admitted while the weight of those before
// it is at most 0.95. Allocates flags [T].
void elwconfidenceset(const dvector& weights, ivector& flags);

}  // namespace kw
