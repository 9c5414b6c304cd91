// Least-squares branch lengths from pairwise distances (unweighted, 1967),
// the start of every branch-length optimisation, and the linear solver they
// use.
#pragma once

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Unweighted least-squares branch lengths from the distances dvec (lower
// triangle order) for n taxa and ni internal branches; sets tree.lsresidual
// and length (mode 0) or clocklength (mode 1), clamped to [MINARC, MAXARC],
// on both ends and in out (external branches first).
void lslength(Workspace& ws, Tree& tree, const double* dvec, int n, int ni, double* out, int mode);
// Solves m x = b for the n x n row-major matrix m (overwritten); x replaces b.
void luequation(Workspace& ws, double* m, double* b, int n);

}  // namespace kw
