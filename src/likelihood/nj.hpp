// Neighbor joining (1987) on the pairwise ML distances; the tree is a
// scratch record whose product is its Newick text.
#pragma once

#include <cstdio>

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Makes the NJ record the current tree, joins it from the context's distances and
// writes it unrooted on one line with `length` (lengthsel 0) or
// `clocklength`.
void njtree(Workspace& ws, std::FILE* fp, int lengthsel);

// Builds the NJ topology and branch lengths from the distances of ws's
// context into the all-taxa record tree
// (its ebrnchp and ibrnchp slots) and sets its root. Negative lengths are
// kept. Each round joins the first pair (smallest i, then smallest l) with
// the largest value of (r[i] + r[l]) / (f - 2) - D[i][l]; that is also the
// pair joined when no value exceeds -1.
void njdistantree(Workspace& ws, Tree& tree);

}  // namespace kw
