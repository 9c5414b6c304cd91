// Output of the current tree: unrooted and rooted Newick text, the ASCII
// drawing of the report, and the tables of branch lengths and node heights.
// The taxa are named as the workspace's context names them.
// Lengths are held in 0.01 substitutions per site and printed x 0.01.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Ctree unrooted in Newick notation, with `length` (lengthsel 0) or
// `clocklength` (otherwise); breaklines != 0 wraps lines after column 60.
// Ends with ";" and a newline.
void fputphylogeny(Workspace& ws, std::FILE* fp, int lengthsel, int breaklines);

// Ctree rooted on branch rootbranch (below Numspc an external branch, else
// internal branch rootbranch - Numspc), with clock lengths and the root at
// height ws.hroot. Needs the height marks of the clock fit. Ends with ");".
void fputrooted(Workspace& ws, std::FILE* fp, int rootbranch, int breaklines);

// The subtree entered through node p, for the rooted writer, its leaves
// named by Identif; numtc is its column counter.
void fputsubstree(std::FILE* fp, const cmatrix& Identif, Node* p, int breaklines, int& numtc);

// Ctree as a text drawing; clock != 0 draws `clocklength` instead of `length`.
void prtopology(Workspace& ws, std::FILE* fp, int clock);

// Draws the subtree below node, the m-th of mmax children of its parent, at
// depth d; vertical and width hold the vertical-line flag and the column
// width of every depth; Proportion is the drawing scale.
void prbranch(Workspace& ws, Node* node, int d, int m, int mmax, ivector& vertical, ivector& width,
              std::FILE* fp, int clock, double Proportion);

// Drawing scale (characters per length unit) from the n(n-1)/2 entries of
// the lower-triangle distance vector of n taxa: the largest distance spans
// about 26 characters, and no unit is wider than one character.
void getproportion(double* proportion, const double* distances, int n);

// Table of branch lengths with standard errors, or with the ratio of
// non-clock to clock length when clock != 0; convergence and log L lines.
void resulttree(Workspace& ws, std::FILE* fp, int usebranch, int clock);

// Table of the vertex heights of the clock tree and of the root.
void resultheights(Workspace& ws, std::FILE* fp);

}  // namespace kw
