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
// The least ratio of a round's gain to the gain of the round before for a
// joint move after it. In the model selections of lungfish17, rl5_21 and a
// simulated 47 x 3179 alignment and on the ridge of brown5 under HKY +
// Gamma, moves after a first round (from least squares or another model's
// fit) gained in 2 of 86, moves after rounds that gained less than a
// fiftieth of the round before in 4 of 85 (3% of what all moves gained),
// the others in 9 of 47.
constexpr double MOVERATIO = 0.02;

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

// The joint move after a round (the pattern move of the passes over the
// lengths, 1961, on the parameters and the lengths together): parameters
// searched at fixed lengths and lengths at fixed parameters by turns creep
// along the ridges where both move together (the Gamma shape and the
// lengths, a transition parameter and the shape), a little every round. So
// the round's change of both, from (ystart, bstart) with the lnL lstart to
// (yend, bend) with lend, is taken further: once the change, then to the
// vertex of the parabola through the three points when that lies beyond
// 1.5 changes. Evaluated apart from the tree's partials where the
// workspace allows (a failed move then leaves them as the passes did).
// Sets p and the lengths to the better point and returns its lnL, or
// leaves both (and the context at p) and returns lend.
double jointmove(Workspace& ws, const Model& m, ModelParameters& p,
                 const std::vector<FreeParameter>& free, const dmatrix& D,
                 const std::vector<double>& ystart, const std::vector<double>& bstart,
                 double lstart, double lend) {
  Tree& t = *ws.Ctree;
  std::vector<double> yend, bend, b;
  for (const FreeParameter& f : free) yend.push_back(std::clamp(toscale(p, f), f.lo, f.hi));
  getlengths(ws, bend);
  auto at = [&](double a, bool apart) {
    ModelParameters q = p;
    for (std::size_t i = 0; i < free.size(); i++)
      fromscale(q, free[i], yend[i] + a * (yend[i] - ystart[i]));
    b = bend;
    for (std::size_t i = 0; i < b.size(); i++)
      b[i] = std::clamp(bend[i] + a * (bend[i] - bstart[i]), MINARC, MAXARC);
    setlengths(ws, b);
    usecontext(ws, makecontext(m, q, D, EigenSource::model, ws.ctx().sites));
    double l = 0.0;
    if (!(apart && treelklapart(ws, t, l))) l = treelkl(ws, t, 0);
    return std::make_pair(q, l);
  };
  auto [q1, l1] = at(1.0, true);
  if (!(l1 > lend)) {
    setlengths(ws, bend);
    usecontext(ws, makecontext(m, p, D, EigenSource::model, ws.ctx().sites));
    return lend;
  }
  ModelParameters best = q1;
  std::vector<double> bbest = b;
  double lbest = l1;
  const double curv = l1 - 2.0 * lend + lstart;
  if (curv < 0.0) {
    const double vertex = std::min(-0.5 * (l1 - lstart) / curv, 16.0);
    if (vertex > 1.5) {
      auto [q2, l2] = at(vertex, false);
      if (l2 > lbest) best = q2, bbest = b, lbest = l2;
    }
  }
  p = best;
  setlengths(ws, bbest);
  usecontext(ws, makecontext(m, p, D, EigenSource::model, ws.ctx().sites));
  return lbest;
}

}  // namespace

void getlengths(const Workspace& ws, std::vector<double>& out) {
  const Tree& t = *ws.Ctree;
  out.clear();
  for (int i = 0; i < ws.Numspc; i++) out.push_back(t.ebrnchp[i]->length);
  for (int j = 0; j < ws.Numibrnch; j++) out.push_back(t.ibrnchp[j]->length);
}

void setlengths(Workspace& ws, const std::vector<double>& in) {
  Tree& t = *ws.Ctree;
  for (int b = 0; b < ws.Numspc + ws.Numibrnch; b++) {
    Node* x = b < ws.Numspc ? t.ebrnchp[b] : t.ibrnchp[b - ws.Numspc];
    x->length = x->opposite->length = in[b];
  }
}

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
  std::vector<double> ystart, bstart;  // the parameters and lengths at the round's start
  double prevgain = 0.0;  // the gain of the round before, before its move
  for (int round = 0; round < MAXROUNDS; round++) {
    double fraction = p.fracinv;
    const double lstart = last;
    if (!invariable) {
      ystart.clear();
      for (const FreeParameter& f : free) ystart.push_back(std::clamp(toscale(p, f), f.lo, f.hi));
      getlengths(ws, bstart);
    }
    if (!free.empty()) {
      std::vector<double> y;
      bool inside = true;  // p within the bounds: y is its point
      for (const FreeParameter& f : free) {
        const double v = toscale(p, f);
        y.push_back(std::clamp(v, f.lo, f.hi));
        inside = inside && y.back() == v;
      }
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
      // last is the lnL at the start, unless it lies out of bounds or the
      // fraction profile's is asked
      quasinewtonmin(objective, y, lo, hi, 1e-4, ftol, 200,
                     inside && !invariable ? -last : std::nan(""));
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
    // A round that gained a good part of what the one before gained creeps
    // along a ridge: its change is taken further.
    const double gain = next - lstart;
    if (!invariable && round > 0 && gain >= MOVERATIO * prevgain) {
      const double moved = jointmove(ws, m, p, free, D, ystart, bstart, lstart, next);
      if (moved > next) {
        next = last = moved;
        ws.Converg = 0;  // the lengths moved
      }
    }
    prevgain = gain;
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
