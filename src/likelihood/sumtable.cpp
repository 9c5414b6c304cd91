#include "likelihood/sumtable.hpp"

#include <algorithm>
#include <cmath>

#include "likelihood/driver.hpp"
#include "likelihood/sitelkl.hpp"
#include "likelihood/treelkl.hpp"

namespace kw {

namespace {

// The rows E0, E1, E2 of exponentials at length t for the kernels:
// exp(x t), x exp(x t) and x^2 exp(x t) for x = Eval[m] Rates[c]; the
// first row only unless slopes is set.
void exponentials(Workspace& ws, double t, bool slopes) {
  const EngineContext& c = ws.ctx();
  const int n = c.tpmradix, St = c.shape.stride;
  double *E0 = ws.sumexp[0], *E1 = ws.sumexp[1], *E2 = ws.sumexp[2];
  for (int k = 0; k < c.numcats; k++)
    for (int m = 0; m < n; m++) {
      // Categories start a full stride apart, so entries between tpmradix and the stride are not
      // written here.
      const std::size_t q = static_cast<std::size_t>(k) * St + m;
      const double x = c.Eval[m] * c.Rates[k];
      E0[q] = std::exp(x * t);
      if (slopes) {
        // Each derivative with respect to t brings down another factor x, so a row is made from
        // the one before it and E0 must come first.
        E1[q] = x * E0[q];
        E2[q] = x * E1[q];
      }
    }
}

}  // namespace

namespace {

// The sum table (after the pending operations) and, with slopes set, the
// derivatives at the length of the exponentials in ws.sumexp, whose sums
// per block go to sums.
void sumtablepass(Workspace& ws, Tree& tree, bool external, bool slopes, double* sums) {
  const EngineContext& c = ws.ctx();
  const double w = (1.0 - c.fracinv) / c.numcats;
  const double n = c.tpmradix;
  makekernelops(ws, ws.ops, nullptr);
  ws.ops.clear();
  const double work = (2.0 + static_cast<double>(ws.kernelops.size())) * c.numcats * n * n +
                      (slopes ? 6.0 * c.numcats * n + 10.0 : 0.0);
  forblocks(ws, work, [&](const PatternBlock& b) {
    runkernelops(ws, b);
    BlockShape d = ws.shape;
    d.numptrn = b.count;
    const std::size_t at = static_cast<std::size_t>(b.first) * d.stride;
    double* S = ws.sumtab.data() + b.first;
    const int end = b.first + b.count;
    if (external) {
      c.kernels->sumtabletip(c, ws.partiali->data() + at, ws.seqchi + b.first, S, d);
      for (int k = b.first; k < end; k++) tree.catlklscale[k] = ws.scalei[k];
    } else {
      c.kernels->sumtable(c, ws.partiali->data() + at, ws.partialj->data() + at, S, d);
      for (int k = b.first; k < end; k++) tree.catlklscale[k] = ws.scalei[k] + ws.scalej[k];
    }
    // The invariable part of each pattern in the units of its category sum.
    if (c.fracinv == 0.0)
      std::fill(ws.suminv.data() + b.first, ws.suminv.data() + end, 0.0);
    else
      for (int k = b.first; k < end; k++)
        ws.suminv[k] = std::ldexp(invariablepart(c, ws.sites, k), tree.catlklscale[k]) / w;
    if (slopes)
      c.kernels->sumderivatives(S, ws.sumexp.data(), ws.sites.Weight + b.first,
                                ws.suminv.data() + b.first, ws.sumscratch.data() + b.first, d,
                                &sums[b.index * SUMSPERBLOCK], &sums[b.index * SUMSPERBLOCK + 1]);
  });
  keepnewtips(ws);
}

// d1 and d2 from the sums per block, added in block order.
void addslopes(Workspace& ws, const double* sums, double& d1, double& d2) {
  d1 = d2 = 0.0;
  for (int b = 0, n = patternblocks(ws); b < n; b++) {
    d1 += sums[b * SUMSPERBLOCK];
    d2 += sums[b * SUMSPERBLOCK + 1];
  }
}

}  // namespace

void branchsumtable(Workspace& ws, Tree& tree, bool external) {
  sumtablepass(ws, tree, external, false, nullptr);
}

void branchsumtable(Workspace& ws, Tree& tree, bool external, double t, double& d1, double& d2) {
  exponentials(ws, t, true);
  double* sums = blocksums(ws);
  sumtablepass(ws, tree, external, true, sums);
  addslopes(ws, sums, d1, d2);
}

double sumtablelkl(Workspace& ws, Tree& tree, double t) {
  exponentials(ws, t, false);
  const EngineContext& c = ws.ctx();
  tree.lklhd = sumblocks(ws, c.numcats * (c.tpmradix + 1.0) + 20.0, [&](const PatternBlock& b) {
    BlockShape d = ws.shape;
    d.numptrn = b.count;
    c.kernels->sumcatlkl(ws.sumtab.data() + b.first, ws.sumexp[0], tree.catlkl.data() + b.first,
                         d);
    // Takes the logarithms of the block whose category likelihoods were just filled, with the
    // exponents branchsumtable set.
    return blockloglkl(ws, tree.catlkl, tree.catlklscale, b);
  });
  return -tree.lklhd;
}

void sumtableslopes(Workspace& ws, double t, double& d1, double& d2) {
  exponentials(ws, t, true);
  const EngineContext& c = ws.ctx();
  double* sums = blocksums(ws);
  forblocks(ws, 6.0 * c.numcats * c.tpmradix + 10.0, [&](const PatternBlock& b) {
    BlockShape d = ws.shape;
    d.numptrn = b.count;
    c.kernels->sumderivatives(ws.sumtab.data() + b.first, ws.sumexp.data(), ws.sites.Weight + b.first,
                              ws.suminv.data() + b.first, ws.sumscratch.data() + b.first, d,
                              &sums[b.index * SUMSPERBLOCK], &sums[b.index * SUMSPERBLOCK + 1]);
  });
  addslopes(ws, sums, d1, d2);
}

}  // namespace kw
