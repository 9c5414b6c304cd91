// The objective of one branch from its sum table. With the partials at both
// ends of the branch projected once onto the eigenvectors of the rate
// matrix (Kernels::sumtable), the likelihood of a pattern at any length t is
// one dot product of numcats x tpmradix terms with exp(Eval[m] r_c t), and
// its first and second derivatives with respect to t come at the same cost:
// no transition matrices and no products of partials per trial length.
#pragma once

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// The sum table of the branch in the objective context of ws: between
// ws.partiali and the leaf codes ws.seqchi when external, else between
// ws.partiali and ws.partialj. Sets tree.catlklscale for the branch. The
// operations pending in ws.ops run first, on the same blocks in the same
// pass (one hand-off to the threads), and are forgotten.
void branchsumtable(Workspace& ws, Tree& tree, bool external);
// The same, and in the same pass the derivatives at length t as
// sumtableslopes gives them.
void branchsumtable(Workspace& ws, Tree& tree, bool external, double t, double& d1, double& d2);

// Minus the log-likelihood with the branch at length t, as extlkl and
// intlkl give it, from the sum table; fills tree.catlkl and sets lklhd.
double sumtablelkl(Workspace& ws, Tree& tree, double t);

// The first and second derivative of the log-likelihood with respect to the
// length of the branch, at length t.
void sumtableslopes(Workspace& ws, double t, double& d1, double& d2);

}  // namespace kw
