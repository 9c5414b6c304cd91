// Model parameters fitted jointly with the branch lengths of a tree, by
// rounds: all free parameters at once (quasi-Newton, each on a scale of its
// own) at the lengths as they stand, then a few passes over the lengths,
// until a round gains less than 0.001; then the lengths to convergence.
#pragma once

#include <vector>

#include "likelihood/context.hpp"
#include "likelihood/workspace.hpp"
#include "model/model.hpp"

namespace kw {

// A free parameter, searched on a scale of its own: the logarithm of the
// transition parameters, the GTR rates and the Gamma shape alpha, the
// invariable fraction itself.
struct FreeParameter {
  enum Kind { logvalue, gammashape, fraction } kind;
  double ModelParameters::*scalar;  // or
  int gtr;                          // >= 0: GTR rate gtr
  double lo, hi;                    // bounds on the search scale
};

// The parameters with the bounds of the estimation: TSparam in [0.2, 30],
// YRparam in [0.1, 6], the GTR rate k relative to G-T in [0.001, 100], the
// fraction in [0, hi], eta in [0.01, 0.99] (alpha in [1/99, 99]).
FreeParameter tsparameter();
FreeParameter yrparameter();
FreeParameter gtrparameter(int k);
FreeParameter fractionparameter(double hi);
FreeParameter shapeparameter();
// Whether f is one of the substitution process (TSparam, YRparam, a rate).
bool substitutionparameter(const FreeParameter& f);

// The branch lengths of ws's current tree, external branches first; and
// the same set back.
void getlengths(const Workspace& ws, std::vector<double>& out);
void setlengths(Workspace& ws, const std::vector<double>& in);

// Fits the free parameters of p (changed in place) under the model m with
// the lengths of ws's current tree, from lnl, the tree's log-likelihood
// under p at its lengths now (with its category likelihoods, as treelkl or
// optlkl leave them); roundpasses passes over the lengths a round, ftol the
// least gain of a quasi-Newton step. Without Gamma the invariable fraction
// follows from every evaluation (bestfraction). Leaves ws's context at p and
// the tree at its ML lengths under p; returns its log-likelihood.
double fitrounds(Workspace& ws, const Model& m, ModelParameters& p,
                 std::vector<FreeParameter> free, const dmatrix& D, double lnl, int roundpasses,
                 double ftol);

}  // namespace kw
