#include "estimate/invariable.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "likelihood/sitelkl.hpp"
#include "likelihood/treelkl.hpp"

namespace kw {

FractionProfile bestfraction(const Workspace& ws, const Tree& tree, double lnl, double hi) {
  const EngineContext& ctx = ws.ctx();
  const PatternView& p = ws.sites;
  const int C = ctx.numcats;
  const int np = p.Numptrn;
  const double* cat = tree.catlkl.data();
  const double f0 = ctx.fracinv;
  // r_k: the invariable part of pattern k over its variable part (both per
  // unit of fraction); the log-likelihood is lnL(0) + sum w_k ln(1 + f (r_k - 1)).
  std::vector<double> r;
  std::vector<int> w;
  r.reserve(static_cast<std::size_t>(np));
  w.reserve(static_cast<std::size_t>(np));
  double at0 = 0.0;  // sum w_k ln(1 + f0 (r_k - 1))
  for (int k = 0; k < np; k++) {
    double v = 0.0;
    for (int c = 0; c < C; c++) v += cat[static_cast<std::size_t>(c) * np + k];
    v /= C;
    double rk = 0.0;
    if (p.constpat[k]) {
      const double a = ctx.Freqtpm[static_cast<unsigned char>(p.conststate[k])];
      const double lr = std::log(a) + tree.catlklscale[k] * LN2 - std::log(v);
      rk = lr > 690.0 ? 1e300 : std::exp(lr);
    }
    r.push_back(rk);
    w.push_back(p.Weight[k]);
    at0 += p.Weight[k] * std::log1p(f0 * (rk - 1.0));
  }
  auto slope = [&](double f, double* curv) {
    double g = 0.0, h = 0.0;
    for (std::size_t k = 0; k < r.size(); k++) {
      const double d = r[k] - 1.0, q = 1.0 + f * d;
      g += w[k] * d / q;
      h += w[k] * (d / q) * (d / q);
    }
    if (curv != nullptr) *curv = h;
    return g;
  };
  auto value = [&](double f) {
    double s = 0.0;
    for (std::size_t k = 0; k < r.size(); k++) s += w[k] * std::log1p(f * (r[k] - 1.0));
    return s;
  };
  // The slope falls with f: the root of the slope in [0, hi], by Newton's
  // steps kept inside a shrinking bracket (bisection where a step leaves it).
  double f = 0.0;
  if (hi > 0.0 && slope(0.0, nullptr) > 0.0) {
    if (slope(hi, nullptr) >= 0.0) {
      f = hi;
    } else {
      double lo = 0.0, up = hi;
      f = std::clamp(f0, 0.0, hi);
      for (int it = 0; it < 100 && up - lo > 1e-12; it++) {
        double h;
        const double g = slope(f, &h);
        if (g > 0.0) lo = f; else up = f;
        double next = h > 0.0 ? f + g / h : 0.5 * (lo + up);
        if (!(next > lo && next < up)) next = 0.5 * (lo + up);
        if (std::fabs(next - f) < 1e-13) break;
        f = next;
      }
    }
  }
  return {f, lnl - at0 + value(f)};
}

void keepvariablelengths(const Workspace& ws, Tree& tree, double f0, double f1) {
  if (ws.ctx().numcats == 1 || f0 == f1) return;
  const double scale = (1.0 - f1) / (1.0 - f0);
  for (int b = 0; b < ws.Numspc + ws.Numibrnch; b++) {
    Node* x = b < ws.Numspc ? tree.ebrnchp[b] : tree.ibrnchp[b - ws.Numspc];
    x->length = x->opposite->length = std::clamp(x->length * scale, MINARC, MAXARC);
  }
}

}  // namespace kw
