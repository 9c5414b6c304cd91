#include "usertrees/treetests.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kw {

namespace {

// Weight a confidence set of the ELW test may hold before it is closed.
constexpr double elwsetweight = 0.95;
// Log-likelihood differences below this count as none (the table shows two
// decimals).
constexpr double negligible = 0.005;

// The first tree with the largest value.
int besttree(const double* value, int T) {
  int b = 0;
  for (int t = 1; t < T; t++)
    if (value[t] > value[b]) b = t;
  return b;
}

// Sum of each tree's site log-likelihoods over all sites.
dvector sitesums(const int* alias, const double* const* sitelkl, int T, int nsites) {
  dvector L = new_dvector(static_cast<std::size_t>(T));
  for (int t = 0; t < T; t++)
    for (int s = 0; s < nsites; s++) L[t] += sitelkl[t][alias[s]];
  return L;
}

void testcolumn(std::FILE* fp, double value, int flag) {
  if (flag == 1)
    std::fprintf(fp, "   %6.4f +", value);
  else
    std::fprintf(fp, "   %6.4f -", value);
}

// The 1sKH p-value, the SH p-value and the ELW weight with their flags.
void testcolumns(std::FILE* fp, double kh, int khflag, double sh, int shflag, double elw,
                 int elwflag) {
  testcolumn(fp, kh, khflag);
  testcolumn(fp, sh, shflag);
  testcolumn(fp, elw, elwflag);
}

void legend(std::FILE* fp) {
  std::fprintf(fp, "\nThe columns show the results and p-values of the following tests:\n");
  std::fprintf(fp, "1sKH - one sided KH test based on pairwise SH tests (Shimodaira-Hasegawa\n");
  std::fprintf(fp, "       2000; likelihood-based tests of topologies 2000; KH test 1989)\n");
  std::fprintf(fp, "SH   - Shimodaira-Hasegawa test (2000)\n");
  std::fprintf(fp, "ELW  - Expected Likelihood Weight (2002)\n");
  std::fprintf(fp, "2sKH - two sided Kishino-Hasegawa test (1989)\n");
  std::fprintf(fp, "\n");
  std::fprintf(fp, "Plus signs denote the confidence sets. Minus signs denote significant\n");
  std::fprintf(fp, "exclusion. All tests used 5%% significance level. 1sKH, SH, and ELW\n");
  std::fprintf(fp, "performed 1000 resamplings using the RELL method.\n");
  std::fprintf(fp, "1sKH and 2sKH are correct to the 2nd position after the the decimal\n");
  std::fprintf(fp, "point of the log-likelihoods.\n");
}

// The three RELL tests and the table of one set of trees (without or with
// clock).
void treetable(std::FILE* fp, const dvector& lkl, const dmatrix& sites, int T, const int* Alias,
               int Maxsite, int Numptrn, const int* Weight, bool clock, RandomStream& rs) {
  const char* mark = clock ? " (clock)" : "";
  std::vector<const double*> rows(static_cast<std::size_t>(T));
  for (int t = 0; t < T; t++)
    rows[static_cast<std::size_t>(t)] = sites[static_cast<std::size_t>(t)];
  const int b = besttree(lkl.data(), T);

  // One-sided KH: an SH test of the best tree against each tree that is
  // worse by more than the negligible difference.
  std::printf("Performing single sided KH test%s.\n", mark);
  std::fflush(stdout);
  dvector khp = new_dvector(static_cast<std::size_t>(T));
  ivector khflags = new_ivector(static_cast<std::size_t>(T));
  for (int j = 0; j < T; j++) {
    if (j == b || lkl[b] - lkl[j] < negligible) {
      khp[j] = 1.0;
      khflags[j] = 1;
      continue;
    }
    const double* pair[2] = {rows[static_cast<std::size_t>(b)], rows[static_cast<std::size_t>(j)]};
    ivector f;
    dvector p;
    sh_test(Alias, pair, 2, Maxsite, treetestreplicates, f, treetestlevel, p, rs);
    khp[j] = p[1];
    khflags[j] = f[1];
  }

  std::printf("Performing ELW test%s.\n", mark);
  std::fflush(stdout);
  ivector elwflags;
  dvector elwweights;
  elw_test(Alias, rows.data(), T, Maxsite, treetestreplicates, elwflags, treetestlevel, elwweights,
           rs);
  std::printf("Performing SH test%s.\n", mark);
  std::fflush(stdout);
  ivector shflags;
  dvector shp;
  sh_test(Alias, rows.data(), T, Maxsite, treetestreplicates, shflags, treetestlevel, shp, rs);

  std::fprintf(fp, clock ? "\n\nCOMPARISON OF USER TREES (WITH CLOCK)\n\n"
                         : "\n\nCOMPARISON OF USER TREES (NO CLOCK)\n\n");
  std::fprintf(fp,
               "Tree   log L   difference    S.E.      p-1sKH     p-SH       c-ELW      2sKH\n");
  for (int k = 0; k < 79; k++) std::fputc('-', fp);
  std::fprintf(fp, "\n");
  for (int j = 0; j < T; j++) {
    double d = lkl[b] - lkl[j];
    if (d < negligible) d = 0.0;
    std::fprintf(fp, "%2d %10.2f %8.2f ", j + 1, lkl[j], d);
    if (j == b) {
      std::fprintf(fp, " <---- best ");
      testcolumns(fp, khp[j], khflags[j], shp[j], shflags[j], elwweights[j], elwflags[j]);
      std::fprintf(fp, "    best\n");
      continue;
    }
    // Standard error of the difference from the pattern log-likelihoods,
    // each pattern counted for all its sites.
    const double* best = sites[static_cast<std::size_t>(b)];
    const double* tree = sites[static_cast<std::size_t>(j)];
    double sum = 0.0;
    for (int k = 0; k < Numptrn; k++) {
      const double x = best[k] - tree[k] - d / Maxsite;
      sum += Weight[k] * x * x;
    }
    const double s = std::sqrt(static_cast<double>(Maxsite) / (Maxsite - 1) * sum);
    std::fprintf(fp, clock ? "%11.2f " : "%11.4f ", s);
    testcolumns(fp, khp[j], khflags[j], shp[j], shflags[j], elwweights[j], elwflags[j]);
    // Two-sided KH: rejected when the difference exceeds 1.96 standard errors.
    std::fprintf(fp, d > 1.96 * s ? "       -\n" : "       +\n");
  }
  legend(fp);
}

}  // namespace

void printtreestats(std::FILE* fp, const dvector& ulkl, const dvector& ulklc, int numutrees,
                    const dmatrix& allsites, const dmatrix& allsitesc, const int* Alias,
                    int Maxsite, int Numptrn, const int* Weight, int compclock, RandomStream& rs) {
  treetable(fp, ulkl, allsites, numutrees, Alias, Maxsite, Numptrn, Weight, false, rs);
  if (compclock)
    treetable(fp, ulklc, allsitesc, numutrees, Alias, Maxsite, Numptrn, Weight, true, rs);
}

dmatrix rellreplicates(const int* alias, const double* const* sitelkl, int T, int nsites,
                       RandomStream& rs) {
  dmatrix R = new_dmatrix(static_cast<std::size_t>(T), treetestreplicates);
  for (int r = 0; r < treetestreplicates; r++) {
    for (int s = 0; s < nsites; s++) {
      const int k = alias[randominteger(nsites, rs)];
      for (int t = 0; t < T; t++) R[static_cast<std::size_t>(t)][r] += sitelkl[t][k];
    }
  }
  return R;
}

void shfromreplicates(dmatrix& R, const double* L, ivector& flags, dvector& pvalues) {
  const int T = static_cast<int>(R.rows());
  const int n = static_cast<int>(R.cols());
  const int b = besttree(L, T);

  // Centre each tree's replicates.
  for (int t = 0; t < T; t++) {
    double* row = R[static_cast<std::size_t>(t)];
    double mean = 0.0;
    for (int r = 0; r < n; r++) mean += row[r];
    mean /= n;
    for (int r = 0; r < n; r++) row[r] -= mean;
  }
  // Distance of every tree from the largest centred sum of the replicate.
  for (int r = 0; r < n; r++) {
    double m = R[0][r];
    for (int t = 1; t < T; t++) m = std::max(m, R[static_cast<std::size_t>(t)][r]);
    for (int t = 0; t < T; t++)
      R[static_cast<std::size_t>(t)][r] = m - R[static_cast<std::size_t>(t)][r];
  }

  pvalues = new_dvector(static_cast<std::size_t>(T));
  flags = new_ivector(static_cast<std::size_t>(T));
  for (int t = 0; t < T; t++) {
    const double D = L[b] - L[t];
    int reached = 0;
    for (int r = 0; r < n; r++)
      if (R[static_cast<std::size_t>(t)][r] >= D) reached++;
    pvalues[t] = reached / static_cast<double>(n);
    flags[t] = pvalues[t] >= treetestlevel ? 1 : 0;
  }
}

void sh_test(const int* alias, const double* const* sitelkl, int T, int nsites, int /*replicates*/,
             ivector& flags, double /*level*/, dvector& pvalues, RandomStream& rs) {
  const dvector L = sitesums(alias, sitelkl, T, nsites);
  dmatrix R = rellreplicates(alias, sitelkl, T, nsites, rs);
  shfromreplicates(R, L.data(), flags, pvalues);
}

void elwconfidenceset(const dvector& weights, ivector& flags) {
  const int T = static_cast<int>(weights.size());
  // Selection: at each position the first tree of the remaining ones with
  // the largest weight.
  ivector order = new_ivector(static_cast<std::size_t>(T));
  for (int t = 0; t < T; t++) order[t] = t;
  for (int i = 0; i < T; i++) {
    int k = i;
    for (int m = i + 1; m < T; m++)
      if (weights[order[m]] > weights[order[k]]) k = m;
    std::swap(order[i], order[k]);
  }
  flags = new_ivector(static_cast<std::size_t>(T));
  double c = 0.0;
  for (int i = 0; i < T; i++) {
    flags[order[i]] = c <= elwsetweight ? 1 : 0;
    c += weights[order[i]];
  }
}

void elw_test(const int* alias, const double* const* sitelkl, int T, int nsites, int /*replicates*/,
              ivector& flags, double /*level*/, dvector& weights, RandomStream& rs) {
  const dmatrix R = rellreplicates(alias, sitelkl, T, nsites, rs);
  weights = new_dvector(static_cast<std::size_t>(T));
  dvector w = new_dvector(static_cast<std::size_t>(T));
  for (int r = 0; r < treetestreplicates; r++) {
    // Likelihood weights of the trees in this replicate, relative to the
    // most likely one so that the exponentials cannot underflow all at once.
    double m = R[0][r];
    for (int t = 1; t < T; t++) m = std::max(m, R[static_cast<std::size_t>(t)][r]);
    double sum = 0.0;
    for (int t = 0; t < T; t++) {
      w[t] = std::exp(R[static_cast<std::size_t>(t)][r] - m);
      sum += w[t];
    }
    for (int t = 0; t < T; t++) weights[t] += w[t] / sum;
  }
  for (int t = 0; t < T; t++) weights[t] /= treetestreplicates;
  elwconfidenceset(weights, flags);
}

}  // namespace kw
