/*
 * Makes one random tree and keeps two records of it, its splits and its canonical string.
 * computestep draws an insertion order into w.order, has onepstep_tripl build w.tree from it, then
 * reads the finished tree twice: computebiparts for the split rows, the tree list's functions for
 * the string. The order of calls matters, as one stream serves first the insertion order and then
 * the building.
 */
#include "puzzling/stepwork.hpp"

#include <algorithm>

#include "base/memory.hpp"
#include "base/settings.hpp"
#include "consensus/splits.hpp"
#include "puzzling/treelist.hpp"

namespace kw {

std::uint64_t quartetvoteslimit() {
  // Evaluated once, at the first call; the division below is done at each call. With 8 GiB of
  // memory the quarter is 2 GiB, and four ranks get 512 MiB each.
  static const std::uint64_t machine = std::max(std::uint64_t{512} << 20, machinememory() / 4);
  return machine / static_cast<std::uint64_t>(std::max(settings.ranksonmachine, 1));
}

namespace {

// Marks '*' at the taxa of the subtree below edge e.
void marksubtree(const Edge& e, char* row) {
  if (e.downleft == nullptr || e.downright == nullptr) {
    row[e.taxon] = '*';
    return;
  }
  marksubtree(*e.downleft, row);
  marksubtree(*e.downright, row);
}

}  // namespace

void computebiparts(const PStepTree& t, cmatrix& biparts, int outgroup, int n) {
  for (int r = 0; r < n - 3; r++)
    for (int c = 0; c < n; c++) biparts[r][c] = '.';
  int row = 0;
  for (const Edge& e : t.edges) {
    // Edges without an upper neighbour or ending in a leaf split off a single taxon, so they get
    // no row.
    if (e.up == nullptr || e.downleft == nullptr || e.downright == nullptr) continue;
    if (row == n - 3) break;
    char* r = biparts[row++];
    marksubtree(e, r);
    // Both sides describe the same split, so one form is fixed: with n = 5 and outgroup 0, the
    // subtree {3,4} gives "...**", which becomes "***..".
    if (r[outgroup] == '.')
      for (int c = 0; c < n; c++) r[c] = r[c] == '.' ? '*' : '.';
  }
}

namespace {

// The insertion order of one step.
void drawinsertionorder(int n, int fixedorder, int rootstart, int outgroup, int* order,
                        const TaxonSubsets* subsets, RandomStream& rs) {
  if (fixedorder) {
    fixedchooser(n, n, order);
  } else if (subsets != nullptr) {
    permutetaxa_ss(n, order, *subsets, rs);
    return;
  } else {
    chooser(n, n, order, rs);
  }
  if (rootstart) {
    for (int p = 0; p < n; p++) {
      if (order[p] == outgroup) {
        // An exchange, not a shift: 3 1 0 2 with outgroup 0 becomes 0 1 3 2.
        order[p] = order[0];
        order[0] = outgroup;
        break;
      }
    }
  }
}

}  // namespace

void computestep(StepWorker& w, const StepInputs& in, std::uint64_t step, std::uint64_t count,
                 int n, int fixedorder, int rootstart, StepResult& r) {
  w.rs.init(in.randseed, static_cast<int>(step), static_cast<int>(count));
  drawinsertionorder(n, fixedorder, rootstart, in.outgroup, w.order.data(), w.subsets, w.rs);
  onepstep_tripl(w.tree, in.store, in.votes, n, w.order.data(), w.rs);
  computebiparts(w.tree, r.biparts, in.outgroup, n);
  ivector ctree = initctree(n);
  copytree(ctree, w.tree, n);
  // Sorting must come before printing, which follows the slots as they stand.
  sortctree(ctree);
  r.tree = sprintfctree(ctree, in.psteptreestrlen);
  freectree(ctree);
}

}  // namespace kw
