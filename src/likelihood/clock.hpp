// The molecular clock on the current tree: the tree is rooted on one of its
// branches, every inner vertex gets a height above the leaves (which stand
// at 0), the root the height hroot, and each branch the difference of the
// heights at its ends as its clocklength. Each iteration of the fit takes a
// joint quasi-Newton step over all heights, then fits the heights one at a
// time; it has converged when an iteration gains less than 0.001 in lnL.
//
// While the clock is set up, height also marks the direction of the tree:
// the entry node of every inner vertex (the node whose branch leads towards
// the root) holds the vertex's height, which is positive, the other nodes of
// its ring hold -1, and leaves hold 0. The rooted tree writer relies on it.
#pragma once

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Fits the clock with the root on branch b (below Numspc an external
// branch, else internal branch b - Numspc): sets every height and its
// variance, hroot and varhroot, the clock lengths, Numitc and Convergc, and
// returns the clock log-likelihood, also left in lklhdc.
double clock_lklhd(Workspace& ws, int b);
// The set-up alone with the root on branch b, and its clock log-likelihood
// (left in lklhdc too).
double clock_alklhd(Workspace& ws, int b);
// The branch whose set-up gives the largest clock log-likelihood, the first
// one of those that tie; numbestroot counts them.
int findrootedge(Workspace& ws);

// The starting heights and clock lengths with the root on branch b: least
// squares lengths under the clock flag, the marks and the vertex list, then
// every vertex lifted above its children and the root above both ends of
// the root branch. Sets clockmode, rootbr, hroot, maxhroot and Numhts.
void initclock(Workspace& ws, int b);
// Marks the vertices on p's side of the root branch (p one of its two
// nodes) and appends their entry nodes to Ctree->heights in post order,
// the vertex at p itself last; nothing when p is a leaf.
void findheights(Workspace& ws, Node* p);
// Optimises the root height within [highest end of the root branch + 0.001,
// maxhroot]; sets hroot, varhroot and the root branch's length.
void optrheight(Workspace& ws);
// Optimises the height of the vertex whose entry node is v, between its
// highest child and its parent (or the root), 0.001 away from each; sets
// chep, the height, its variance and the lengths of the branches at v.
void optheight(Workspace& ws, Node* v);
// Objectives: minus the clock log-likelihood with the root at height x, or
// with the vertex of chep at height x (the branches at it follow).
double rheightlkl(Workspace& ws, double x);
double heightlkl(Workspace& ws, double x);

}  // namespace kw
