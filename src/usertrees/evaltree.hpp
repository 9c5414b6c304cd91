// Evaluation of a given tree topology by maximum likelihood: the tree is
// read from a tree stream, given ML branch lengths, and written with its
// log-likelihood to the output tree file; its per-pattern log-likelihoods
// are kept for the site-likelihood file and the tree tests.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Per-tree results of the evaluated trees, allocated by the run driver.
struct TreeResults {
  int numutrees = 0;            // trees in the user tree file
  dvector ulkl, ulklc;        // [numutrees] log L without and with clock (several user trees)
  dmatrix allsites, allsitesc;  // [trees][Numptrn] pattern log-likelihoods without / with clock
};
extern TreeResults treeresults;

// Releases the per-tree results.
void freetreeresults();

// Reads the next tree of treefp into ws.Ctree and evaluates it as the
// single consensus or puzzling tree: ML lengths from the least-squares
// start, pattern log-likelihoods into allsites row 0, the most likely rate
// categories; the tree goes to outfp behind "[ lh=%.6f ]".
void evaluatetree(Workspace& ws, std::FILE* treefp, std::FILE* outfp);

}  // namespace kw
