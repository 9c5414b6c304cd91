#include "estimate/parameters.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/exit.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "estimate/estimate.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/nj.hpp"
#include "likelihood/treelkl.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"
#include "model/minimise.hpp"

namespace kw {

namespace {

// A parameter that moved by more than this starts another cycle.
constexpr double CHANGETHRESHOLD = 0.033;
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

// Builds the neighbor-joining tree of the latest distances and makes it the
// current tree, by way of its Newick text.
void njascurrenttree(Workspace& ws, int mode) {
  std::FILE* tmp = std::tmpfile();
  if (tmp == nullptr) {
    std::printf("\n\n\nUnable to proceed (cannot create a temporary file)\n\n\n");
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  njtree(ws, tmp, mode);
  std::rewind(tmp);
  readusertree(ws, tmp, 0);
  std::fclose(tmp);
}

// The alternating cycles over the two parameter groups.
void estimationcycles(Workspace& ws, bool usertree, int mode) {
  Settings& s = settings;
  const bool substitution = s.data_optn == 0 && s.optim_optn;
  const bool rates = s.fracinv_optim || s.grate_optim;
  const int groups = (substitution ? 1 : 0) + (rates ? 1 : 0);
  if (groups == 0) return;
  for (int cycle = 1;; cycle++) {
    bool changed = false;
    if (substitution) {
      double ts = s.TSparam, yr = s.YRparam;
      std::printf("Optimizing missing substitution process parameters\n");
      std::fflush(stdout);
      if (!usertree && s.qcalg_optn) {
        optimseqevolparamsquart(ws);
      } else {
        if (!usertree) njascurrenttree(ws, mode);
        optimseqevolparamstree(ws);
      }
      computedistan(ws);
      if (std::fabs(s.TSparam - ts) > CHANGETHRESHOLD || std::fabs(s.YRparam - yr) > CHANGETHRESHOLD)
        changed = true;
    }
    if (rates) {
      double fi = s.fracinv, ge = s.Geta;
      std::printf("Optimizing missing rate heterogeneity parameters\n");
      std::fflush(stdout);
      if (!usertree) njascurrenttree(ws, mode);
      optimrateparams(ws);
      computedistan(ws);
      if (std::fabs(s.fracinv - fi) > CHANGETHRESHOLD || std::fabs(s.Geta - ge) > CHANGETHRESHOLD)
        changed = true;
    }
    if (groups == 1 || cycle == MAXCYCLES || !changed) break;
  }
}

}  // namespace

double opttst(Workspace& ws, double x) {
  settings.TSparam = clamp(x, 0.2, 30.0);
  tranprobmat();
  computedistan(ws);
  return treeobjective(ws);
}

double optyrt(Workspace& ws, double x) {
  settings.YRparam = clamp(x, 0.1, 6.0);
  tranprobmat();
  computedistan(ws);
  return treeobjective(ws);
}

// The rates of the mixed model depend on the invariable fraction (the Gamma
// rates are divided by 1 - fracinv), so they are refreshed here: otherwise
// the likelihood of a trial fraction would use the rates of the last one.
double optfi(Workspace& ws, double x) {
  settings.fracinv = clamp(x, 0.0, 0.99);
  updaterates();
  computedistan(ws);
  return treeobjective(ws);
}

double optge(Workspace& ws, double x) {
  settings.Geta = clamp(x, 0.01, 0.99);
  updaterates();
  computedistan(ws);
  return treeobjective(ws);
}

void optimseqevolparamstree(Workspace& ws) {
  Settings& s = settings;
  Estimates& e = estimates;
  twodimenmin(tsestimated(), s.TSparam, [&ws](double x) { return opttst(ws, x); }, e.tserr,
              yrestimated(), s.YRparam, 0.01, 0.2, 30.0, 0.1, 6.0,
              [&ws](double x) { return optyrt(ws, x); }, e.yrerr);
  // The search ends on its best point, which need not be the last one it
  // tried: bring the rate matrix up to the parameters kept.
  tranprobmat();
}

void optimrateparams(Workspace& ws) {
  Settings& s = settings;
  Estimates& e = estimates;
  twodimenmin(s.fracinv_optim, s.fracinv, [&ws](double x) { return optfi(ws, x); }, e.fierr,
              s.grate_optim, s.Geta, 0.01, 0.0, patterns.fracconst, 0.01, 0.99,
              [&ws](double x) { return optge(ws, x); }, e.geerr);
  // As above: the rates must belong to the parameters kept.
  updaterates();
}

void distupdate(Workspace& ws, const SampledQuartet& q) {
  dmatrix& D = mlstate.Distanmat;
  const int pairs[6][2] = {{q.qca, q.qcb}, {q.qca, q.qcc}, {q.qca, q.qcd},
                           {q.qcb, q.qcc}, {q.qcb, q.qcd}, {q.qcc, q.qcd}};
  for (const auto& p : pairs) {
    D[p[0]][p[1]] = mldistance(ws, p[0], p[1], D[p[0]][p[1]]);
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

double opttsq(Workspace& ws, const SampledQuartet& q, double x) {
  settings.TSparam = clamp(x, 0.2, 30.0);
  tranprobmat();
  distupdate(ws, q);
  return -quartetml(ws, q.qca, q.qcb, q.qcc, q.qcd);
}

double optyrq(Workspace& ws, const SampledQuartet& q, double x) {
  settings.YRparam = clamp(x, 0.1, 6.0);
  tranprobmat();
  distupdate(ws, q);
  return -quartetml(ws, q.qca, q.qcb, q.qcc, q.qcd);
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

void optimseqevolparamsquart(Workspace& ws) {
  Settings& s = settings;
  Estimates& e = estimates;
  const int n = alignment.Maxspc;
  const int minqts = (n == 4) ? 1 : n / 2 + 1;
  const int maxqts = (n == 4) ? 1 : (3 * n) / 2 + 1;
  e.tsmean = s.TSparam;
  e.yrmean = s.YRparam;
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
    if (ts) s.TSparam = e.tsmean;
    if (yr) s.YRparam = e.yrmean;
    twodimenmin(ts, s.TSparam, [&](double x) { return opttsq(ws, q, x); }, e.tserr, yr, s.YRparam,
                0.01, 0.2, 30.0, 0.1, 6.0, [&](double x) { return optyrq(ws, q, x); }, e.yrerr);
    tsvalues.push_back(s.TSparam);
    yrvalues.push_back(s.YRparam);
    double oldts = e.tsmean, oldyr = e.yrmean;
    computestat(tsvalues.data(), i, &e.tsmean, &e.tserr);
    computestat(yrvalues.data(), i, &e.yrmean, &e.yrerr);
    if (i >= maxqts) break;
    if (i >= minqts && std::fabs(e.tsmean - oldts) < 0.2 && std::fabs(e.yrmean - oldyr) < 0.1) break;
  }
  if (e.tserr != 0.0) e.tsmean = std::floor(100.0 * e.tsmean + 0.5) / 100.0;
  if (e.yrerr != 0.0) e.yrmean = std::floor(100.0 * e.yrmean + 0.5) / 100.0;
  s.TSparam = e.tsmean;
  s.YRparam = e.yrmean;
  tranprobmat();
}

void estimateparametersnotree(Workspace& ws, int mode) { estimationcycles(ws, false, mode); }

void estimateparameterstree(Workspace& ws) { estimationcycles(ws, true, 0); }

}  // namespace kw
