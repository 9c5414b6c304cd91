#include "estimate/jointfit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "estimate/invariable.hpp"
#include "likelihood/treelkl.hpp"
#include "model/quasinewton.hpp"

namespace kw {

namespace {

constexpr double ROUNDGAIN = 0.001;
constexpr int MAXROUNDS = 20;

double& valueof(ModelParameters& p, const FreeParameter& f) {
  return f.gtr >= 0 ? p.GTRrates[f.gtr] : p.*f.scalar;
}

double toscale(const ModelParameters& p, const FreeParameter& f) {
  ModelParameters q = p;
  const double v = valueof(q, f);
  if (f.kind == FreeParameter::logvalue) return std::log(v);
  if (f.kind == FreeParameter::gammashape) return std::log((1.0 - v) / v);  // alpha of eta
  return v;
}

void fromscale(ModelParameters& p, const FreeParameter& f, double y) {
  y = std::clamp(y, f.lo, f.hi);
  if (f.kind == FreeParameter::logvalue)
    valueof(p, f) = std::exp(y);
  else if (f.kind == FreeParameter::gammashape)
    valueof(p, f) = 1.0 / (1.0 + std::exp(y));  // eta of alpha
  else
    valueof(p, f) = y;
}

}  // namespace

FreeParameter tsparameter() {
  return {FreeParameter::logvalue, &ModelParameters::TSparam, -1, std::log(0.2), std::log(30.0)};
}

FreeParameter yrparameter() {
  return {FreeParameter::logvalue, &ModelParameters::YRparam, -1, std::log(0.1), std::log(6.0)};
}

FreeParameter gtrparameter(int k) {
  return {FreeParameter::logvalue, nullptr, k, std::log(0.001), std::log(100.0)};
}

FreeParameter fractionparameter(double hi) {
  return {FreeParameter::fraction, &ModelParameters::fracinv, -1, 0.0, hi};
}

FreeParameter shapeparameter() {
  return {FreeParameter::gammashape, &ModelParameters::Geta, -1, std::log(1.0 / 99.0),
          std::log(99.0)};
}

bool substitutionparameter(const FreeParameter& f) {
  return f.gtr >= 0 || f.scalar == &ModelParameters::TSparam ||
         f.scalar == &ModelParameters::YRparam;
}

double fitrounds(Workspace& ws, const Model& m, ModelParameters& p,
                 std::vector<FreeParameter> free, const dmatrix& D, double lnl, int roundpasses,
                 double ftol) {
  Tree& t = *ws.Ctree;
  // The model's eigensystem serves every point whose substitution
  // parameters are those of the model (makecontext checks).
  const EigenSource eigen = EigenSource::model;
  // Without Gamma the invariable fraction is not searched with the others:
  // the variable sites' likelihoods do not depend on it, so it follows from
  // each evaluation at no cost. (With Gamma the lengths of a fixed fraction
  // move with it, and a joint search at the tree's lengths took fewer rounds
  // to the joint optimum than the fraction at the variable sites' lengths: 4
  // against 8 on 47 taxa.)
  double fhi = 0.0;
  bool invariable = false;
  if (m.kind.numcats == 1)
    for (const FreeParameter& f : free)
      if (f.kind == FreeParameter::fraction) invariable = true, fhi = f.hi;
  if (invariable)
    std::erase_if(free, [](const FreeParameter& f) { return f.kind == FreeParameter::fraction; });
  if (free.empty() && !invariable) return lnl;
  std::vector<double> lo, hi;
  for (const FreeParameter& f : free) {
    lo.push_back(f.lo);
    hi.push_back(f.hi);
  }
  double last = lnl;  // the lnL of the tree's last evaluation
  for (int round = 0; round < MAXROUNDS; round++) {
    double fraction = p.fracinv;
    if (!free.empty()) {
      std::vector<double> y;
      for (const FreeParameter& f : free) y.push_back(std::clamp(toscale(p, f), f.lo, f.hi));
      // the best fraction of every point tried
      std::vector<std::pair<std::vector<double>, double>> fractions;
      auto objective = [&](const std::vector<double>& v) {
        ModelParameters q = p;
        for (std::size_t i = 0; i < free.size(); i++) fromscale(q, free[i], v[i]);
        usecontext(ws, makecontext(m, q, D, eigen, ws.ctx().sites));
        const double at = treelkl(ws, t, 0);
        if (!invariable) return -at;
        const FractionProfile best = bestfraction(ws, t, at, fhi);
        fractions.emplace_back(v, best.fracinv);
        return -best.lnl;
      };
      quasinewtonmin(objective, y, lo, hi, 1e-4, ftol, 200);
      for (const auto& [v, f] : fractions)
        if (v == y) fraction = f;
      for (std::size_t i = 0; i < free.size(); i++) fromscale(p, free[i], y[i]);
    } else {
      fraction = bestfraction(ws, t, last, fhi).fracinv;
    }
    if (invariable) {
      keepvariablelengths(ws, t, p.fracinv, fraction);
      p.fracinv = fraction;
    }
    usecontext(ws, makecontext(m, p, D, eigen, ws.ctx().sites));
    ws.clockmode = 0;
    double next = last = optlkl(ws, t, roundpasses);
    bool done = next - lnl < ROUNDGAIN;
    if (done && ws.Converg == 0) {
      // the lengths to convergence: another round if they moved the lnL
      const double settled = last = optlkl(ws, t);
      done = settled - next < ROUNDGAIN;
      next = std::max(next, settled);
    }
    lnl = std::max(lnl, next);
    if (done) break;
  }
  t.lklhd = last;
  return lnl;
}

}  // namespace kw
