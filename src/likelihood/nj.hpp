// Neighbor joining (1987) on the pairwise ML distances of the workspace's
// context; the tree becomes the current tree.
#pragma once

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Makes the NJ record the current tree and joins it from the context's
// distances. Its internal branches are numbered, and their taxon sets made,
// as the tree reader does for the same tree written unrooted in Newick form:
// in the order in which their groups close in the text, a subtree after its
// own subtrees, round every vertex in ring order from the root.
void njtree(Workspace& ws);

// Builds the NJ topology and branch lengths from the distances of ws's
// context into the all-taxa record tree (its ebrnchp and ibrnchp slots) and
// sets its root. Negative lengths are kept. Each round joins the first pair
// (smallest i, then smallest l) with the largest value of
// (r[i] + r[l]) / (f - 2) - D[i][l]; that is also the pair joined when no
// value exceeds -1.
void njdistantree(Workspace& ws, Tree& tree);

}  // namespace kw
