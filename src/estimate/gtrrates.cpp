// Maximum-likelihood estimates of the GTR rates left to the data. The five
// rates relative to G-T are strongly correlated (raising all of them is
// lowering G-T), so they are searched jointly, in logarithms, by a
// quasi-Newton search with the lengths of the current tree fixed; then the
// lengths are optimised for the new rates, and the two steps alternate
// until the log-likelihood gains less than 0.001.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/settings.hpp"
#include "estimate/estimate.hpp"
#include "estimate/parameters.hpp"
#include "likelihood/treelkl.hpp"
#include "model/model.hpp"
#include "model/quasinewton.hpp"

namespace kw {

namespace {

// The range of an estimated rate, relative to G-T.
constexpr double MINGTRRATE = 0.001, MAXGTRRATE = 100.0;
constexpr double GAIN = 0.001;  // the least gain of a round
constexpr int MAXROUNDS = 20;

// The log-likelihood of the current tree at its lengths under rates r.
double fixedlengths(EstimationState& e, const double r[6]) {
  ModelParameters q = e.p;
  for (int k = 0; k < 6; k++) q.GTRrates[k] = r[k];
  usecontext(e.ws, makecontext(e.model, q, e.D, EigenSource::computed, e.ws.ctx().sites));
  return treelkl(e.ws, *e.ws.Ctree, 0);
}

// The lengths of the current tree for the parameters of e: least-squares
// lengths from distances under them, optimised unless the estimation is
// approximate.
double lengths(EstimationState& e, bool fresh) {
  usecontext(e.ws, makecontext(e.model, e.p, e.D, EigenSource::computed, e.ws.ctx().sites));
  if (settings.approxp_optn) {
    computedistan(e.ws, e.D, settings.numthreads, &e.pairs);
    return usertree_alklhd(e.ws, 0);
  }
  if (fresh) return usertree_lklhd(e.ws, 0);
  return optlkl(e.ws, *e.ws.Ctree);
}

}  // namespace

void gtrerrors(EstimationState& e) {
  // The curvature of the log-likelihood in each rate, the others and the
  // lengths held.
  Estimates& est = e.est;
  for (int k = 0; k < 5; k++) {
    if (!settings.GTRrate_optim[k]) continue;
    double r[6];
    for (int j = 0; j < 6; j++) r[j] = e.p.GTRrates[j];
    const double x = r[k], h = 1e-3 * x;
    const double f0 = fixedlengths(e, r);
    r[k] = x + h;
    const double fu = fixedlengths(e, r);
    r[k] = x - h;
    const double fd = fixedlengths(e, r);
    const double curv = -(fu - 2.0 * f0 + fd) / (h * h);
    est.gtrerr[k] = curv > 1.0 / (MAXGTRRATE * MAXGTRRATE) ? 1.0 / std::sqrt(curv) : MAXGTRRATE;
  }
  usecontext(e.ws, makecontext(e.model, e.p, e.D, EigenSource::model, e.ws.ctx().sites));
}

bool gtrestimated() {
  const Settings& s = settings;
  if (s.data_optn != 0 || !s.nuc_optn || !s.GTR_optn) return false;
  for (int k = 0; k < 5; k++)
    if (s.GTRrate_optim[k]) return true;
  return false;
}

void optimgtrrates(EstimationState& e) {
  const Settings& s = settings;
  std::vector<int> free;
  for (int k = 0; k < 5; k++)
    if (s.GTRrate_optim[k]) free.push_back(k);
  const std::size_t n = free.size();
  const std::vector<double> lo(n, std::log(MINGTRRATE)), hi(n, std::log(MAXGTRRATE));
  double best = lengths(e, true);
  for (int round = 0; round < MAXROUNDS; round++) {
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; i++)
      y[i] = std::log(std::clamp(e.p.GTRrates[free[i]], MINGTRRATE, MAXGTRRATE));
    auto objective = [&](const std::vector<double>& v) {
      double r[6];
      for (int k = 0; k < 6; k++) r[k] = e.p.GTRrates[k];
      for (std::size_t i = 0; i < n; i++) r[free[i]] = std::exp(v[i]);
      return -fixedlengths(e, r);
    };
    quasinewtonmin(objective, y, lo, hi, 1e-4, 1e-6, 200);
    for (std::size_t i = 0; i < n; i++) e.p.GTRrates[free[i]] = std::exp(y[i]);
    const double lnl = lengths(e, false);
    const bool done = lnl - best < GAIN;
    best = std::max(best, lnl);
    if (done) break;
  }
  gtrerrors(e);
  settle(e, true);
}

}  // namespace kw
