#include "estimate/parameters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/random.hpp"
#include "base/settings.hpp"
#include "estimate/estimate.hpp"
#include "estimate/jointfit.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/nj.hpp"
#include "likelihood/treelkl.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"
#include "model/minimise.hpp"
#include "model/model.hpp"

namespace kw {

namespace {

// The relative tolerance of the parameter searches on a tree. With 0.01 the
// estimates of HKY + Gamma stopped up to 0.08 below the maximum of the log-
// likelihood (exact likelihoods, NJ tree; the maximum found with 1e-6);
// with 0.001 they stay within 0.001 of it, for a third more time.
constexpr double TREETOLERANCE = 0.001;
// Exact likelihoods search the parameters with the lengths held, where a
// trial costs one likelihood evaluation: to a tenth of that.
constexpr double EXACTTOLERANCE = 0.0001;
double searchtolerance() { return settings.approxp_optn ? TREETOLERANCE : EXACTTOLERANCE; }
// The estimates of sampled quartets are means of the quartets' estimates,
// rounded to two decimals: a tighter search would not change them.
constexpr double QUARTETTOLERANCE = 0.01;
// A parameter that moved by more than the threshold of its searches starts
// another cycle.
constexpr double changethreshold(double tolerance) { return 3.3 * tolerance; }
constexpr int MAXCYCLES = 10;

double clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// Minus the log-likelihood of the current full tree: least-squares lengths
// from the new distances, optimised unless the estimation is approximate.
double treeobjective(Workspace& ws) {
  return -(settings.approxp_optn ? usertree_alklhd(ws, 0) : usertree_lklhd(ws, 0));
}

bool tsestimated() {
  const Settings& s = settings;
  return (s.SH_optn || s.nuc_optn) && s.optim_optn && s.data_optn == 0;
}

bool yrestimated() {
  const Settings& s = settings;
  return s.nuc_optn && s.TN_optn && s.optim_optn && s.data_optn == 0;
}

// One parameter of a trial, with its range.
struct TrialParameter {
  double ModelParameters::*value;
  double lo, hi;
  EigenSource eigen;  // a substitution parameter needs an eigensystem of its own
};
constexpr TrialParameter TSTRIAL{&ModelParameters::TSparam, 0.2, 30.0, EigenSource::computed};
constexpr TrialParameter YRTRIAL{&ModelParameters::YRparam, 0.1, 6.0, EigenSource::computed};
// The rates of the mixed model depend on the invariable fraction (the Gamma
// rates are divided by 1 - fracinv), so every trial fraction has rates of
// its own; the eigensystem is the settled one of the model.
constexpr TrialParameter FITRIAL{&ModelParameters::fracinv, 0.0, 0.99, EigenSource::model};
constexpr TrialParameter GETRIAL{&ModelParameters::Geta, 0.01, 0.99, EigenSource::model};

// ws evaluates against a trial context of its own: the parameters as they
// stand, with one of them set to x (clamped to its range).
void usetrial(EstimationState& e, const TrialParameter& t, double x) {
  ModelParameters q = e.p;
  q.*t.value = clamp(x, t.lo, t.hi);
  usecontext(e.ws, makecontext(e.model, q, e.D, t.eigen, e.ws.ctx().sites));
}

// The tree objective of a trial. Approximate: the distances recomputed under
// the trial context, then the likelihood at the least-squares lengths. Exact:
// the likelihood at the tree's lengths as they stand (the rounds of
// alternate() optimise them in between).
double treetrial(EstimationState& e, const TrialParameter& t, double x) {
  usetrial(e, t, x);
  if (!settings.approxp_optn) return -treelkl(e.ws, *e.ws.Ctree, 0);
  computedistan(e.ws, e.D, settings.numthreads, &e.pairs);
  return treeobjective(e.ws);
}

// Exact likelihoods reach the joint optimum of the group's parameters and
// the branch lengths by turns: ML lengths under the parameters as they
// stand (from least squares on the distances at the start, or from the
// lengths the last search on this tree left), then the parameters searched
// with those lengths held, each trial one likelihood evaluation, then a few
// passes over the lengths, until a round gains less than JOINTGAIN; the
// lengths then go on to convergence. Approximate likelihoods search once:
// their lengths follow from the distances of each trial.
constexpr double JOINTGAIN = 0.001;
constexpr int MAXROUNDS = 20;
// Passes of the branch lengths in a round: the parameters move again in the
// next, so the lengths need only follow them; the last round's go on to
// convergence.
constexpr int ROUNDPASSES = 3;
// The least gain of a quasi-Newton step of the joint search on a user tree.
constexpr double JOINTFTOL = 1e-6;
// The second starting value of eta = 1 / (1 + alpha) in a joint search
// from least squares: alpha 1.
constexpr double SHAPESTART = 0.5;

// One estimated parameter of a group, for its standard error: its trial,
// its search range and where its error goes.
struct Estimated {
  const TrialParameter& trial;
  double lo, hi;
  double& se;
};

// The standard error of p from the second difference of -lnL over three
// points h apart around its estimate x (one-sided at a bound): minuslnl(v)
// gives -lnL at the value v, lnl is the lnL at x. A curvature too flat for
// the range gives the range's upper end.
// The three points: x - h, x, x + h, or shifted away from a bound.
std::array<double, 3> curvaturepoints(const Estimated& p, double x, double h) {
  std::array<double, 3> at = {x - h, x, x + h};
  if (at[0] < p.lo) at = {x, x + h, x + 2.0 * h};
  if (at[2] > p.hi) at = {x - 2.0 * h, x - h, x};
  return at;
}

// The error from -lnL f at the three points h apart.
double curvatureerror(const Estimated& p, double h, const std::array<double, 3>& f) {
  const double curv = (f[0] + f[2] - 2.0 * f[1]) / (h * h);
  return (std::fabs(curv) > 1.0 / (p.hi * p.hi)) ? std::sqrt(1.0 / std::fabs(curv)) : p.hi;
}

template <class MinusLnl>
double curvatureerror(const Estimated& p, double x, double h, double lnl, MinusLnl minuslnl) {
  const std::array<double, 3> at = curvaturepoints(p, x, h);
  std::array<double, 3> f;
  for (int i = 0; i < 3; i++) f[i] = at[i] == x ? -lnl : minuslnl(at[i]);
  return curvatureerror(p, h, f);
}

// The standard error of an estimate from the curvature of the profile
// likelihood, the lengths optimised at every point as the searches of
// approximate likelihoods and the earlier cold-started searches saw it (the
// curvature with the lengths held is larger, and its error too small): a
// second difference over half the error with the lengths held, one-sided
// at a bound. lnl is the lnL at the estimate, the tree at its optimum. The
// passes at the two points (below) gave errors within 0.26% of those of
// converged passes on the fixtures' and a 47-taxon tree's HKY + Gamma fits
// (two passes at each point from the optimum's lengths: within 0.25%; the
// errors are reported to two decimals).
void profileerror(EstimationState& e, const Estimated& p, double lnl) {
  Workspace& ws = e.ws;
  Tree& t = *ws.Ctree;
  const double x = e.p.*p.trial.value;
  const double h = std::min(0.5 * p.se, 0.1 * (p.hi - p.lo));
  if (!(h > 0.0)) return;
  std::vector<double> lengths, moved, start;
  getlengths(ws, lengths);
  const std::array<double, 3> at = curvaturepoints(p, x, h);
  std::array<double, 3> f;
  // The lengths move with the parameter (to first order, linearly): a point
  // v starts from the move the passes at the point u made, scaled to v.
  auto from = [&](double v, double u) {
    start = lengths;
    for (std::size_t b = 0; b < start.size(); b++)
      start[b] = std::clamp(lengths[b] + (v - x) / (u - x) * (moved[b] - lengths[b]), MINARC,
                            MAXARC);
    setlengths(ws, start);
  };
  int a = -1, b = -1;  // the points other than x, in turn
  for (int i = 0; i < 3; i++) {
    if (at[i] != x)
      (a < 0 ? a : b) = i;
    else
      f[i] = -lnl;
  }
  // One pass at the first point from the optimum's lengths, one at the
  // second from the lengths the first predicts, and the first point again
  // at the lengths the second predicts, which are better than its own.
  ws.clockmode = 0;
  usetrial(e, p.trial, at[a]);
  setlengths(ws, lengths);
  f[a] = -optlkl(ws, t, 1);
  getlengths(ws, moved);
  usetrial(e, p.trial, at[b]);
  from(at[b], at[a]);
  f[b] = -optlkl(ws, t, 1);
  getlengths(ws, moved);
  usetrial(e, p.trial, at[a]);
  from(at[a], at[b]);
  f[a] = std::min(f[a], -treelkl(ws, t, 0));
  p.se = curvatureerror(p, h, f);
  setlengths(ws, lengths);
}

template <class Search>
void alternate(EstimationState& e, EigenSource eigen, Search search) {
  if (settings.approxp_optn) {
    search();
    return;
  }
  Workspace& ws = e.ws;
  Tree& t = *ws.Ctree;
  // A new tree from least squares, its passes limited like a round's.
  if (!e.warm) usertree_alklhd(ws, 0);
  double lnl = e.warm ? treelkl(ws, t, 0) : optlkl(ws, t, ROUNDPASSES);
  for (int round = 0; round < MAXROUNDS; round++) {
    const double before = lnl;
    search();
    usecontext(ws, makecontext(e.model, e.p, e.D, eigen, e.ws.ctx().sites));
    ws.clockmode = 0;
    lnl = t.lklhd = optlkl(ws, t, ROUNDPASSES);
    if (lnl - before < JOINTGAIN) break;
  }
  // The lengths to their optimum under the parameters settled.
  if (ws.Converg == 0) t.lklhd = optlkl(ws, t);
  e.warm = true;
}

// The conditional standard error of an estimate (the curvature of the lnL in
// it alone, the lengths held), as the one-dimensional searches leave it: the
// step of its profile error. The context is left at the parameters of e.
void conditionalerror(EstimationState& e, const Estimated& p, double lnl) {
  const double x = e.p.*p.trial.value;
  const double h = 1e-3 * std::max(std::fabs(x), 0.1 * (p.hi - p.lo));
  p.se = curvatureerror(p, x, h, lnl, [&](double v) {
    usetrial(e, p.trial, v);
    return -treelkl(e.ws, *e.ws.Ctree, 0);
  });
  usecontext(e.ws, makecontext(e.model, e.p, e.D, EigenSource::model, e.ws.ctx().sites));
}

// The parameters estimated on the current tree, for their standard errors:
// those of the substitution process where substitution is set, those of the
// rate heterogeneity where rates is.
std::vector<Estimated> estimatedparameters(EstimationState& e, bool substitution, bool rates) {
  const Settings& s = settings;
  Estimates& est = e.est;
  std::vector<Estimated> estimated;
  if (substitution && tsestimated()) estimated.push_back({TSTRIAL, 0.2, 30.0, est.tserr});
  if (substitution && yrestimated()) estimated.push_back({YRTRIAL, 0.1, 6.0, est.yrerr});
  const double fracinvsites = e.ws.ctx().sites.fracinvsites;
  if (rates && s.fracinv_optim && fracinvsites > 0.0)
    estimated.push_back({FITRIAL, 0.0, fracinvsites, est.fierr});
  if (rates && s.grate_optim) estimated.push_back({GETRIAL, 0.01, 0.99, est.geerr});
  return estimated;
}

// Invariable sites and Gamma hold Gamma alone (the fraction at its bound
// 0), and their joint search can end on a ridge below it (brown5 under HKY +
// I + G4 on its tree: lnL -2621.54 at fraction 0.47 and alpha 0.85, against
// -2621.05 of HKY + G4). So the fit with the fraction held at 0, from the
// point found (lnl, with the parameters e.p), and where it ends higher, the
// search of all of them again from it, as a +I+G candidate of the model
// selection below its +G: the best of the fits is kept.
void withoutfraction(EstimationState& e, const std::vector<FreeParameter>& free, double lnl) {
  Workspace& ws = e.ws;
  Tree& t = *ws.Ctree;
  std::vector<double> lengths;
  getlengths(ws, lengths);
  std::vector<FreeParameter> gamma = free;
  std::erase_if(gamma, [](const FreeParameter& f) { return f.kind == FreeParameter::fraction; });
  ModelParameters q = e.p;
  q.fracinv = 0.0;
  usecontext(ws, makecontext(e.model, q, e.D, EigenSource::model, ws.ctx().sites));
  const double nested =
      fitrounds(ws, e.model, q, gamma, e.D, optlkl(ws, t, ROUNDPASSES), ROUNDPASSES, JOINTFTOL);
  if (nested > lnl) {
    getlengths(ws, lengths);
    ModelParameters again = q;
    if (fitrounds(ws, e.model, again, free, e.D, nested, ROUNDPASSES, JOINTFTOL) >= nested) {
      e.p = again;
      return;
    }
    e.p = q;
  }
  setlengths(ws, lengths);
  usecontext(ws, makecontext(e.model, e.p, e.D, EigenSource::model, ws.ctx().sites));
  treelkl(ws, t, 0);
}

// Exact likelihoods on a user tree: the parameters of the groups given all
// at once with the lengths (fitrounds: a joint search needs fewer rounds
// than the groups by turns, and its trials are fewer than those of the one-
// dimensional searches), from the lengths the last search left or from
// least squares.
void jointsearch(EstimationState& e, bool substitution, bool rates) {
  const Settings& s = settings;
  Workspace& ws = e.ws;
  Tree& t = *ws.Ctree;
  std::vector<FreeParameter> free;
  if (substitution && tsestimated()) free.push_back(tsparameter());
  if (substitution && yrestimated()) free.push_back(yrparameter());
  if (substitution && gtrestimated())
    for (int k = 0; k < 5; k++)
      if (s.GTRrate_optim[k]) free.push_back(gtrparameter(k));
  if (rates && s.fracinv_optim)
    free.push_back(fractionparameter(std::min(ws.ctx().sites.fracinvsites, 0.99)));
  if (rates && s.grate_optim) free.push_back(shapeparameter());
  const bool cold = !e.warm;
  if (cold && substitution && tsestimated() && s.nuc_optn) {
    // A start near the data's for the search from least squares (from
    // TSparam 2 a simulated 47-taxon alignment of TSparam 0.48 took 8% more
    // instructions).
    const double ts = transitionstart(e.pairs, e.p.YRparam);
    if (ts > 0.0) e.p.TSparam = ts;
  }
  usecontext(ws, makecontext(e.model, e.p, e.D, EigenSource::model, e.ws.ctx().sites));
  ws.clockmode = 0;
  if (cold) {
    usertree_alklhd(ws, 0);  // least squares
    if (rates && s.grate_optim && e.p.Geta != SHAPESTART) {
      // A second start of the shape, alpha 1, taken when it is the better
      // at the least-squares lengths: from the flat end of alpha (large
      // alpha, as the run's default 19) the search needs several steps to
      // the region of the data's alpha.
      ModelParameters q = e.p;
      q.Geta = SHAPESTART;
      const double here = treelkl(ws, t, 0);
      usecontext(ws, makecontext(e.model, q, e.D, EigenSource::model, ws.ctx().sites));
      if (treelkl(ws, t, 0) > here)
        e.p = q;
      else
        usecontext(ws, makecontext(e.model, e.p, e.D, EigenSource::model, ws.ctx().sites));
    }
  }
  const double lnl = cold ? optlkl(ws, t, ROUNDPASSES) : treelkl(ws, t, 0);
  const double found = fitrounds(ws, e.model, e.p, free, e.D, lnl, ROUNDPASSES, JOINTFTOL);
  if (rates && s.fracinv_optim && s.grate_optim && e.p.fracinv > 0.0)
    withoutfraction(e, free, found);
  e.warm = true;
  settle(e, substitution);
}

// The standard errors of the estimates made on the current tree, from the
// profile likelihood at the settled parameters; the tree holds its ML
// lengths under them. After joint searches, whose errors are those of no
// search in one dimension, first the conditional errors (the steps of the
// profile errors) and those of the GTR rates.
void profileerrors(EstimationState& e, bool substitution, bool joint) {
  const double lnl = treelkl(e.ws, *e.ws.Ctree, 0);
  const std::vector<Estimated> estimated = estimatedparameters(e, substitution, true);
  if (joint) {
    for (const Estimated& p : estimated) conditionalerror(e, p, lnl);
    if (substitution && gtrestimated()) gtrerrors(e);
  }
  for (const Estimated& p : estimated) profileerror(e, p, lnl);
}

// The quartet objective of a trial: the six distances of the quartet
// recomputed, then the best of its three topologies.
double quartettrial(EstimationState& e, const SampledQuartet& q, const TrialParameter& t,
                    double x) {
  usetrial(e, t, x);
  distupdate(e, q);
  return -quartetml(e.ws, q.qca, q.qcb, q.qcc, q.qcd);
}

}  // namespace

void settle(EstimationState& e, bool substitution) {
  Model& m = e.model;
  if (substitution) {
    // all of them: a joint search settles the rates with the substitution
    m.params = e.p;
    tranprobmat(m);
  } else {
    m.params.fracinv = e.p.fracinv;
    m.params.Geta = e.p.Geta;
  }
  updaterates(m);
  usecontext(e.ws, makecontext(m, e.p, e.D, EigenSource::model, e.ws.ctx().sites));
}

namespace {

// The alternating cycles over the two parameter groups; the tree's ML
// lengths under the settled parameters when exact searches left them.
std::vector<double> estimationcycles(Workspace& ws, Model& model, dmatrix& run, Estimates& est,
                                     bool usertree,
                                     const std::vector<double>& start = {}) {
  Settings& s = settings;
  const bool gtr = gtrestimated();
  const bool substitution = s.data_optn == 0 && (s.optim_optn || gtr);
  const bool rates = s.fracinv_optim || s.grate_optim;
  const int groups = (substitution ? 1 : 0) + (rates ? 1 : 0);
  if (groups == 0) return {};
  // Exact likelihoods on a user tree: the first turn searches all the
  // parameters jointly, the later turns their group's.
  const bool joint = usertree && !s.approxp_optn;
  // The estimation works on a copy of the run's distances.
  const std::size_t cells = run.rows() * run.cols();
  EstimationState e{ws, model, est, model.params, new_dmatrix(run.rows(), run.cols()),
                    pairtable(ws.ctx(), s.numthreads), false};
  std::copy(run.data(), run.data() + cells, e.D.data());
  usecontext(ws, makecontext(e.model, e.p, e.D, EigenSource::model, e.ws.ctx().sites));
  if (joint && start.size() == static_cast<std::size_t>(ws.Numspc + ws.Numibrnch)) {
    setlengths(ws, start);
    e.warm = true;
  }
  for (int cycle = 1;; cycle++) {
    bool changed = false;
    if (substitution) {
      const double ts = e.p.TSparam, yr = e.p.YRparam;
      ModelParameters before = e.p;
      std::printf("Optimizing missing substitution process parameters\n");
      std::fflush(stdout);
      const bool quartets = !usertree && s.qcalg_optn;
      const double threshold = changethreshold(quartets ? QUARTETTOLERANCE : TREETOLERANCE);
      if (quartets) {
        if (s.optim_optn) optimseqevolparamsquart(e);
        e.warm = false;
        // Sampled quartets estimate the transition parameters only.
        if (gtr) {
          if (cycle == 1)
            std::printf("The GTR rates cannot be estimated from sampled quartets: they are "
                        "estimated on the neighbor-joining tree\n");
          njtree(ws);
          optimgtrrates(e);
          e.warm = true;  // its last step optimised the lengths under the rates settled
        }
      } else if (joint) {
        jointsearch(e, true, cycle == 1 && rates);
      } else {
        if (!usertree) njtree(ws), e.warm = false;
        if (s.optim_optn) optimseqevolparamstree(e);
        if (gtr) optimgtrrates(e), e.warm = true;
      }
      computedistan(ws, e.D, s.numthreads, &e.pairs);
      if (std::fabs(e.p.TSparam - ts) > threshold || std::fabs(e.p.YRparam - yr) > threshold)
        changed = true;
      for (int k = 0; k < 5; k++)
        if (std::fabs(e.p.GTRrates[k] - before.GTRrates[k]) >
            changethreshold(TREETOLERANCE) * std::max(1.0, before.GTRrates[k]))
          changed = true;
    }
    if (rates) {
      const double fi = e.p.fracinv, ge = e.p.Geta;
      std::printf("Optimizing missing rate heterogeneity parameters\n");
      std::fflush(stdout);
      // The first turn of a joint estimation fitted the rates with the
      // substitution process, to their joint optimum (a turn of the rates
      // alone after it moved the lnL of the fixtures and of simulated
      // 47-taxon data by less than 1e-5).
      if (joint && cycle == 1 && substitution) break;
      if (!usertree) njtree(ws), e.warm = false;
      if (joint)
        jointsearch(e, false, true);
      else
        optimrateparams(e);
      computedistan(ws, e.D, s.numthreads, &e.pairs);
      if (std::fabs(e.p.fracinv - fi) > changethreshold(TREETOLERANCE) ||
          std::fabs(e.p.Geta - ge) > changethreshold(TREETOLERANCE))
        changed = true;
    }
    if (groups == 1 || cycle == MAXCYCLES || !changed) break;
  }
  // Exact likelihoods: the errors once, on the tree of the last search.
  if (!s.approxp_optn && e.warm)
    profileerrors(e, substitution && !(!usertree && s.qcalg_optn), joint);
  // The distances of the settled model are the run's.
  std::copy(e.D.data(), e.D.data() + cells, run.data());
  usecontext(ws, makecontext(e.model, e.p, run, EigenSource::model, ws.ctx().sites));
  std::vector<double> lengths;
  if (!s.approxp_optn && e.warm) getlengths(ws, lengths);
  return lengths;
}

}  // namespace

// kappa from alpha t = -ln(1 - 2P - Q) / 4 + ln(1 - 2Q) / 8 and
// beta t = -ln(1 - 2Q) / 8, each summed over the pairs.
double transitionstart(const PairTable& pairs, double YRparam) {
  if (pairs.taxa == 0) return 0.0;
  double alpha = 0.0, beta = 0.0;
  for (std::size_t p = 0; p + 1 < pairs.first.size(); p++) {
    double known = 0.0, ts = 0.0, tv = 0.0;
    for (std::size_t k = pairs.first[p]; k < pairs.first[p + 1]; k++) {
      const int a = pairs.from[k], b = pairs.to[k];
      known += pairs.weight[k];
      if (a != b) ((a ^ b) == 2 ? ts : tv) += pairs.weight[k];
    }
    if (!(known > 0.0)) continue;
    const double P = ts / known, Q = tv / known;
    if (1.0 - 2.0 * P - Q < 0.25 || 1.0 - 2.0 * Q < 0.25) continue;
    alpha += -0.25 * std::log(1.0 - 2.0 * P - Q) + 0.125 * std::log(1.0 - 2.0 * Q);
    beta += -0.125 * std::log(1.0 - 2.0 * Q);
  }
  if (!(alpha > 0.0 && beta > 0.0)) return 0.0;
  return std::clamp(0.25 * (alpha / beta) * (YRparam + 1.0), TSTRIAL.lo, TSTRIAL.hi);
}

double opttst(EstimationState& e, double x) { return treetrial(e, TSTRIAL, x); }

double optyrt(EstimationState& e, double x) { return treetrial(e, YRTRIAL, x); }

double optfi(EstimationState& e, double x) { return treetrial(e, FITRIAL, x); }

double optge(EstimationState& e, double x) { return treetrial(e, GETRIAL, x); }

void optimseqevolparamstree(EstimationState& e) {
  Estimates& est = e.est;
  alternate(e, EigenSource::computed, [&e, &est] {
    twodimenmin(tsestimated(), e.p.TSparam, [&e](double x) { return opttst(e, x); }, est.tserr,
                yrestimated(), e.p.YRparam, searchtolerance(), 0.2, 30.0, 0.1, 6.0,
                [&e](double x) { return optyrt(e, x); }, est.yrerr);
  });
  // The search ends on its best point, which need not be the last one it
  // tried: the model settled is that of the parameters kept.
  settle(e, true);
}

void optimrateparams(EstimationState& e) {
  const Settings& s = settings;
  Estimates& est = e.est;
  const double fracinvsites = e.ws.ctx().sites.fracinvsites;
  alternate(e, EigenSource::model, [&e, &est, &s, fracinvsites] {
    twodimenmin(s.fracinv_optim, e.p.fracinv, [&e](double x) { return optfi(e, x); }, est.fierr,
                s.grate_optim, e.p.Geta, searchtolerance(), 0.0, fracinvsites, 0.01, 0.99,
                [&e](double x) { return optge(e, x); }, est.geerr);
  });
  if (!s.approxp_optn && s.fracinv_optim && s.grate_optim && e.p.fracinv > 0.0)
    withoutfraction(e, {fractionparameter(std::min(fracinvsites, 0.99)), shapeparameter()},
                    e.ws.Ctree->lklhd);
  // As above: the rates settled are those of the parameters kept.
  settle(e, false);
}

void distupdate(EstimationState& e, const SampledQuartet& q) {
  dmatrix& D = e.D;
  const int pairs[6][2] = {{q.qca, q.qcb}, {q.qca, q.qcc}, {q.qca, q.qcd},
                           {q.qcb, q.qcc}, {q.qcb, q.qcd}, {q.qcc, q.qcd}};
  for (const auto& p : pairs) {
    D[p[0]][p[1]] = mldistance(e.ws, p[0], p[1], D[p[0]][p[1]]);
    D[p[1]][p[0]] = D[p[0]][p[1]];
  }
}

double quartetml(Workspace& ws, int a, int b, int c, int d) {
  double len;
  auto lkl = [&](int w, int x, int y, int z) {
    return settings.approxp_optn ? quartet_alklhd(ws, w, x, y, z, len)
                                 : quartet_lklhd(ws, w, x, y, z, len);
  };
  double l1 = lkl(a, b, c, d);
  double l2 = lkl(a, c, b, d);
  double l3 = lkl(a, d, b, c);
  return std::max(l1, std::max(l2, l3));
}

double opttsq(EstimationState& e, const SampledQuartet& q, double x) {
  return quartettrial(e, q, TSTRIAL, x);
}

double optyrq(EstimationState& e, const SampledQuartet& q, double x) {
  return quartettrial(e, q, YRTRIAL, x);
}

void computestat(const double* values, int n, double* mean, double* se) {
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += values[i];
  *mean = sum / n;
  if (n == 1) {
    *se = 0.0;
    return;
  }
  double ss = 0.0;
  for (int i = 0; i < n; i++) ss += (values[i] - *mean) * (values[i] - *mean);
  *se = std::sqrt(ss) / std::sqrt(static_cast<double>(n - 1) * n);
}

void optimseqevolparamsquart(EstimationState& st) {
  Estimates& e = st.est;
  ModelParameters& p = st.p;
  const int n = st.ws.ctx().sites.Maxspc;
  const int minqts = (n == 4) ? 1 : n / 2 + 1;
  const int maxqts = (n == 4) ? 1 : (3 * n) / 2 + 1;
  e.tsmean = p.TSparam;
  e.yrmean = p.YRparam;
  const bool ts = tsestimated(), yr = yrestimated();
  std::vector<double> tsvalues, yrvalues;
  SampledQuartet q;
  for (int i = 1;; i++) {
    int taxa[4];
    chooser(n, 4, taxa, randstream);
    q.qca = taxa[0];
    q.qcb = taxa[1];
    q.qcc = taxa[2];
    q.qcd = taxa[3];
    if (ts) p.TSparam = e.tsmean;
    if (yr) p.YRparam = e.yrmean;
    twodimenmin(ts, p.TSparam, [&](double x) { return opttsq(st, q, x); }, e.tserr, yr, p.YRparam,
                QUARTETTOLERANCE, 0.2, 30.0, 0.1, 6.0, [&](double x) { return optyrq(st, q, x); }, e.yrerr);
    tsvalues.push_back(p.TSparam);
    yrvalues.push_back(p.YRparam);
    double oldts = e.tsmean, oldyr = e.yrmean;
    computestat(tsvalues.data(), i, &e.tsmean, &e.tserr);
    computestat(yrvalues.data(), i, &e.yrmean, &e.yrerr);
    if (i >= maxqts) break;
    if (i >= minqts && std::fabs(e.tsmean - oldts) < 0.2 && std::fabs(e.yrmean - oldyr) < 0.1) break;
  }
  if (e.tserr != 0.0) e.tsmean = std::floor(100.0 * e.tsmean + 0.5) / 100.0;
  if (e.yrerr != 0.0) e.yrmean = std::floor(100.0 * e.yrmean + 0.5) / 100.0;
  p.TSparam = e.tsmean;
  p.YRparam = e.yrmean;
  settle(st, true);
}

void estimateparametersnotree(Workspace& ws, Model& model, dmatrix& Distanmat, Estimates& est) {
  estimationcycles(ws, model, Distanmat, est, false);
}

std::vector<double> estimateparameterstree(Workspace& ws, Model& model, dmatrix& Distanmat,
                                           Estimates& est, const std::vector<double>& start) {
  return estimationcycles(ws, model, Distanmat, est, true, start);
}

}  // namespace kw
