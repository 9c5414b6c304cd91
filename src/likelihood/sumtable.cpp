#include "likelihood/sumtable.hpp"

#include <algorithm>
#include <cmath>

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
      const std::size_t q = static_cast<std::size_t>(k) * St + m;
      const double x = c.Eval[m] * c.Rates[k];
      E0[q] = std::exp(x * t);
      if (slopes) {
        E1[q] = x * E0[q];
        E2[q] = x * E1[q];
      }
    }
}

}  // namespace

void branchsumtable(Workspace& ws, Tree& tree, bool external) {
  const EngineContext& c = ws.ctx();
  const BlockShape& d = ws.shape;
  if (external) {
    c.kernels->sumtabletip(c, ws.partiali->data(), ws.seqchi, ws.sumtab.data(), d);
    for (int k = 0; k < d.numptrn; k++) tree.catlklscale[k] = ws.scalei[k];
  } else {
    c.kernels->sumtable(c, ws.partiali->data(), ws.partialj->data(), ws.sumtab.data(), d);
    for (int k = 0; k < d.numptrn; k++) tree.catlklscale[k] = ws.scalei[k] + ws.scalej[k];
  }
  // The invariable part of each pattern in the units of its category sum.
  if (c.fracinv == 0.0) {
    std::fill(ws.suminv.data(), ws.suminv.data() + d.numptrn, 0.0);
    return;
  }
  const double w = (1.0 - c.fracinv) / c.numcats;
  for (int k = 0; k < d.numptrn; k++)
    ws.suminv[k] = std::ldexp(invariablepart(c, ws.sites, k), tree.catlklscale[k]) / w;
}

double sumtablelkl(Workspace& ws, Tree& tree, double t) {
  exponentials(ws, t, false);
  const EngineContext& c = ws.ctx();
  c.kernels->sumcatlkl(ws.sumtab.data(), ws.sumexp[0], tree.catlkl.data(), ws.shape);
  tree.lklhd = comptotloglkl(ws, tree.catlkl, tree.catlklscale);
  return -tree.lklhd;
}

void sumtableslopes(Workspace& ws, double t, double& d1, double& d2) {
  exponentials(ws, t, true);
  const EngineContext& c = ws.ctx();
  c.kernels->sumderivatives(ws.sumtab.data(), ws.sumexp.data(), ws.sites.Weight,
                            ws.suminv.data(), ws.sumscratch.data(), ws.shape, &d1, &d2);
}

}  // namespace kw
