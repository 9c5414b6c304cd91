#include "likelihood/distances.hpp"

#include <algorithm>
#include <cmath>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/settings.hpp"
#include "model/eigen.hpp"
#include "model/minimise.hpp"
#include "model/model.hpp"

namespace kw {

namespace {
constexpr double MINDIST = 0.001;
constexpr double MAXDIST = 900.0;
}  // namespace

void initdistan() {
  const Alignment& al = alignment;
  const Patterns& pt = patterns;
  const int n = model.tpmradix;
  dmatrix& D = mlstate.Distanmat;
  for (int i = 0; i < al.Maxspc; i++) {
    D[i][i] = 0.0;
    for (int j = i + 1; j < al.Maxspc; j++) {
      const char* si = pt.Seqpat[i];
      const char* sj = pt.Seqpat[j];
      double s = 0.0;
      for (int k = 0; k < pt.Numptrn; k++)
        if (si[k] < n && sj[k] < n && si[k] != sj[k]) s += pt.Weight[k];
      double d = 0.0;
      if (s > 0.0) {
        double p = s / al.Maxsite;
        double a = 1.0 - n * p / (n - 1);
        bool doublets = settings.data_optn == 0 && settings.SH_optn != 0;
        if (a > 0.0 && !doublets)
          d = -100.0 * (n - 1) / n * std::log(a);
        else
          d = 100.0 * p;
        d = std::min(std::max(d, MINDIST), MAXDIST);
      }
      D[i][j] = D[j][i] = d;
    }
  }
}

double pairlkl(Workspace& ws, double t) {
  const Patterns& pt = patterns;
  const int n = model.tpmradix;
  const int C = settings.numcats;
  const double f = settings.fracinv;
  const double w = 1.0 - f;
  for (int c = 0; c < C; c++) tprobmtrx(ws.ltprobr[c][0], t * model.Rates[c]);
  const char* a = ws.seqchi;
  const char* b = ws.seqchj;
  // Per pattern the probability of state b given state a: the variable
  // part w * mean_c P_ab(t r_c) plus, for equal states, the invariable part
  // f. Both are conditional on a; the factor pi_a they share is left out,
  // it does not depend on t. A pattern with an unknown state adds a constant.
  double sum = 0.0;
  for (int k = 0; k < pt.Numptrn; k++) {
    double L;
    if (a[k] == n || b[k] == n) {
      L = w;
    } else {
      const int offset = a[k] * n + b[k];
      double s = 0.0;
      for (int c = 0; c < C; c++) s += ws.ltprobr[c][0][offset];
      L = (C == 1) ? w * s : w * s / C;
      if (a[k] == b[k]) L += f;
    }
    sum += pt.Weight[k] * std::log(L);
  }
  return -sum;
}

double mldistance(Workspace& ws, int i, int j, double start) {
  if (i == j || start == 0.0) return 0.0;
  ws.seqchi = patterns.Seqpat[i];
  ws.seqchj = patterns.Seqpat[j];
  double guess = start;
  if (start <= MINDIST) guess = 1.001;
  if (start >= MAXDIST) guess = 899.0;
  // A tolerance of 1e-6 makes the printed distances (5 decimals of
  // substitutions per site) right to their last digit; 1e-4 left every
  // third one off by one in the last place.
  double fx, curv;
  return onedimenmin([&ws](double t) { return pairlkl(ws, t); }, fx, curv, MINDIST, guess, MAXDIST,
                     1e-6);
}

void computedistan(Workspace& ws) {
  dmatrix& D = mlstate.Distanmat;
  for (int i = 0; i < alignment.Maxspc; i++)
    for (int j = i; j < alignment.Maxspc; j++) {
      D[i][j] = mldistance(ws, i, j, D[i][j]);
      D[j][i] = D[i][j];
    }
}

void changedistan(const dmatrix& dmat, double* dvec, int n) {
  int k = 0;
  for (int i = 1; i < n; i++)
    for (int j = 0; j < i; j++) dvec[k++] = dmat[i][j];
}

double averagedist(int n, const dmatrix& dmat, double* mean, double* min, double* max, double* sd,
                   double* var) {
  const double pairs = static_cast<double>(n) * (n - 1) / 2.0;
  double sum = 0.0;
  *min = *max = dmat[0][1];
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      sum += dmat[i][j];
      *min = std::min(*min, dmat[i][j]);
      *max = std::max(*max, dmat[i][j]);
    }
  double meanunits = sum / pairs;
  *mean = meanunits / 100.0;
  *min /= 100.0;
  *max /= 100.0;
  double ss = 0.0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double dev = dmat[i][j] / 100.0 - *mean;
      ss += dev * dev;
    }
  // A single pair has no spread.
  *var = pairs > 1.0 ? ss / (pairs - 1.0) : 0.0;
  *sd = std::sqrt(*var);
  return meanunits;
}

}  // namespace kw
