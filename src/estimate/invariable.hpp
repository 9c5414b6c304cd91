// The invariable fraction on a tree from its last evaluation. The category
// likelihoods of the variable sites do not depend on the fraction once the
// branch lengths are read per unit of the variable sites' rate (lengths
// divided by 1 - fracinv under Gamma; with one category its rate is 1
// whatever the fraction), so the log-likelihood in the fraction is
// sum_k w_k ln((1 - f) v_k + f a_k) over the patterns k, concave, and its
// maximum costs no tree evaluation.
#pragma once

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

struct FractionProfile {
  double fracinv = 0.0;  // the best fraction in [0, hi]
  double lnl = 0.0;      // the log-likelihood there
};

// The best fraction for the category likelihoods of tree's last evaluation
// (tree.catlkl, catlklscale) under ws's context, whose fraction is that of
// the evaluation and whose log-likelihood was lnl.
FractionProfile bestfraction(const Workspace& ws, const Tree& tree, double lnl, double hi);

// The branch lengths of tree for the fraction moved from f0 to f1 with the
// variable sites' likelihoods kept: scaled by (1 - f1) / (1 - f0) under
// Gamma, unchanged with one category.
void keepvariablelengths(const Workspace& ws, Tree& tree, double f0, double f1);

}  // namespace kw
