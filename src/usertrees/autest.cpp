/*
 * Works out, for a set of competing trees, how often each one is the most likely when sites are
 * resampled at several sample sizes, and turns a tree's rates over the scales into one p-value.
 * Control runs from printautests to au_test, which bootstraps all trees together and then fits
 * each tree on its own, and on to the table writer. The random stream is shared by the passes
 * without and with clock and is consumed in the bootstrap alone, so the order of the passes fixes
 * which draws each one gets.
 */
#include "usertrees/autest.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kw {

namespace {

// Significance level of the confidence set.
constexpr double aulevel = 0.05;

// This is also the derivative of normalcdf, which is why it enters both the weights of the fit and
// the error of the p-value.
double normaldensity(double x) {
  return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi);
}

// The rational approximation of the normal quantile in its three ranges
// (relative error about 1e-9), refined below.
double quantileguess(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                             -2.759285104469687e+02, 1.383577518672690e+02,
                             -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                             -1.556989798598866e+02, 6.680131188771972e+01,
                             -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                             -2.400758277161838e+00, -2.549732539343734e+00,
                             4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                             2.445134137142996e+00, 3.754408661907416e+00};
  // Below 0.02425 and above 0.97575 the tail formula applies, between them the central one. For p
  // = 0.01 the tail argument is sqrt(-2 ln 0.01) = 3.035 and the result is near -2.326.
  constexpr double plow = 0.02425;
  auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  };
  if (p < plow) return tail(std::sqrt(-2.0 * std::log(p)));
  // log1p(-p) gives ln(1 - p) without rounding 1 - p first. The upper tail mirrors the lower one,
  // hence the minus sign.
  if (p > 1.0 - plow) return -tail(std::sqrt(-2.0 * std::log1p(-p)));
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

void writeautable(std::FILE* fp, const dvector& lkl, int T, const dvector& p,
                  const dvector& se, const ivector& flags, bool clock) {
  // The strict comparison keeps the first of equally likely trees, and as lkl[b] is the maximum,
  // no difference in the table is negative.
  int b = 0;
  for (int t = 1; t < T; t++)
    if (lkl[t] > lkl[b]) b = t;
  std::fprintf(fp, clock ? "\n\nAPPROXIMATELY UNBIASED TEST OF USER TREES (WITH CLOCK)\n\n"
                         : "\n\nAPPROXIMATELY UNBIASED TEST OF USER TREES (NO CLOCK)\n\n");
  std::fprintf(fp, "Tree   log L   difference  p-AU      S.E.\n");
  for (int k = 0; k < 42; k++) std::fputc('-', fp);
  std::fprintf(fp, "\n");
  for (int t = 0; t < T; t++) {
    double d = lkl[b] - lkl[t];
    if (d < 0.005) d = 0.0;
    std::fprintf(fp, "%2d %10.2f %8.2f    %6.4f %c   %6.4f\n", t + 1, lkl[t], d, p[t],
                 flags[t] ? '+' : '-', se[t]);
  }
  std::fprintf(fp, "\np-AU - approximately unbiased test (2002): multiscale RELL bootstrap,\n");
  std::fprintf(fp, "       %d resamplings at each of %d scales (%.1f to %.1f times the\n",
               aureplicates, auscales, auscale[0], auscale[auscales - 1]);
  std::fprintf(fp, "       number of sites), the p-value from the weighted least-squares fit\n");
  std::fprintf(fp, "       of the signed distance and curvature, S.E. its standard error.\n");
  std::fprintf(fp, "Plus signs denote the confidence set, minus signs significant exclusion\n");
  std::fprintf(fp, "at the 5%% significance level.\n");
}

}  // namespace

// Using erfc keeps small lower-tail probabilities accurate where 0.5 * (1 + erf) would cancel to
// 0. The fit relies on this by taking 1 - Phi(e) as normalcdf(-e).
double normalcdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

double normalquantile(double p) {
  double x = quantileguess(p);
  // Two Halley steps on Phi(x) - p bring the guess to full precision.
  for (int k = 0; k < 2; k++) {
    const double e = normalcdf(x) - p;
    // Multiplying the error by sqrt(2 pi) exp(x^2 / 2) divides it by the density at x, so u is the
    // Newton step; the denominator below adds the second-order correction.
    const double u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(0.5 * x * x);
    x -= u / (1.0 + 0.5 * x * u);
  }
  return x;
}

// Needs at least one scale, as bp[0] is read before the loop, and at least two different ones for
// the fit, as the determinant in solve is zero otherwise.
AuFit aufit(const double* bp, const double* scale, int nscales, int replicates) {
  AuFit fit;
  std::vector<double> x1(static_cast<std::size_t>(nscales)), x2(x1.size()), eta(x1.size());
  std::vector<double> w(x1.size()), z(x1.size());
  double bpone = bp[0], nearestone = 1e300, total = 0.0;
  for (int k = 0; k < nscales; k++) {
    // Remembers the probability at the scale nearest to 1, the ordinary bootstrap; with the scales
    // of the header that is the sixth entry.
    if (std::fabs(scale[k] - 1.0) < nearestone) {
      nearestone = std::fabs(scale[k] - 1.0);
      bpone = bp[k];
    }
    // Scales at exactly 0 or 1 are left out of this count, yet they still take part in the fit
    // below.
    if (bp[k] > 0.0 && bp[k] < 1.0) fit.scalesused++;
    total += bp[k];
    x1[static_cast<std::size_t>(k)] = std::sqrt(scale[k]);
    x2[static_cast<std::size_t>(k)] = 1.0 / std::sqrt(scale[k]);
  }
  // Never the most likely, or always: nothing to fit.
  if (total == 0.0 || total == nscales) {
    // Here every scale has 0 or every scale has 1, so bpone is 0 or 1 too; distance, curvature and
    // error keep their default of zero.
    fit.pvalue = bpone;
    return fit;
  }
  const double B = replicates;
  // One weighted least-squares fit of the working values z with weights w.
  double v = 0.0, c = 0.0, s11 = 0.0, s12 = 0.0, s22 = 0.0;
  // Solves the 2x2 normal equations by Cramer's rule from the current w and z. The sums s11, s12
  // and s22 live outside the lambda because the covariance at the end is computed from those of
  // the last call.
  auto solve = [&](double& nv, double& nc) {
    s11 = s12 = s22 = 0.0;
    double t1 = 0.0, t2 = 0.0;
    for (std::size_t k = 0; k < x1.size(); k++) {
      s11 += w[k] * x1[k] * x1[k];
      s12 += w[k] * x1[k] * x2[k];
      s22 += w[k] * x2[k] * x2[k];
      t1 += w[k] * x1[k] * z[k];
      t2 += w[k] * x2[k] * z[k];
    }
    const double det = s11 * s22 - s12 * s12;
    nv = (s22 * t1 - s12 * t2) / det;
    nc = (s11 * t2 - s12 * t1) / det;
  };
  // The start: z_k from the probabilities kept half a replicate away from
  // 0 and 1, each weighted by the inverse of its binomial variance.
  for (std::size_t k = 0; k < x1.size(); k++) {
    // Without the clamp a probability of 0 or 1 would have an infinite quantile. With 10000
    // replicates the limits are 0.00005 and 0.99995, so bp = 0 starts at z of about 3.89.
    const double p = std::clamp(bp[k], 0.5 / B, 1.0 - 0.5 / B);
    z[k] = normalquantile(1.0 - p);
    const double phi = normaldensity(z[k]);
    w[k] = B * phi * phi / (p * (1.0 - p));
  }
  solve(v, c);
  // The binomial log-likelihood of the counts at the fitted probabilities
  // 1 - Phi(v sqrt(r) + c / sqrt(r)).
  auto loglik = [&](double a, double b) {
    double l = 0.0;
    for (std::size_t k = 0; k < x1.size(); k++) {
      const double e = a * x1[k] + b * x2[k];
      // Both tails are computed directly, because 1 - mu would round to 0 when mu is close to 1;
      // the floor of 1e-300 keeps the logarithms finite.
      const double mu = normalcdf(-e), nu = normalcdf(e);
      if (bp[k] > 0.0) l += bp[k] * std::log(std::max(mu, 1e-300));
      if (bp[k] < 1.0) l += (1.0 - bp[k]) * std::log(std::max(nu, 1e-300));
    }
    return B * l;
  };
  // Iteratively reweighted least squares (Fisher scoring) to the maximum of
  // that likelihood: scales whose count is 0 or every replicate count with
  // their weight instead of being dropped, so that a few replicates at the
  // smallest scales cannot carry the fit alone.
  double l = loglik(v, c);
  for (int iteration = 0; iteration < 100; iteration++) {
    for (std::size_t k = 0; k < x1.size(); k++) {
      eta[k] = v * x1[k] + c * x2[k];
      const double mu = std::max(normalcdf(-eta[k]), 1e-300);
      const double nu = std::max(normalcdf(eta[k]), 1e-300);
      const double d = std::max(normaldensity(eta[k]), 1e-300);
      w[k] = B * d * d / (mu * nu);
      // The working value linearises the model around eta. The probability falls as eta grows,
      // with slope -d, hence the minus sign; where bp equals mu, z is just eta.
      z[k] = eta[k] - (bp[k] - mu) / d;
    }
    double nv = 0.0, nc = 0.0;
    solve(nv, nc);
    // Halve the step while it lowers the likelihood.
    double nl = loglik(nv, nc);
    // Each pass moves the new point halfway back to the old (v, c), so 30 halvings shrink the step
    // to about a billionth.
    for (int half = 0; half < 30 && nl < l; half++) {
      nv = 0.5 * (nv + v);
      nc = 0.5 * (nc + c);
      nl = loglik(nv, nc);
    }
    const bool settled = std::fabs(nv - v) < 1e-10 && std::fabs(nc - c) < 1e-10;
    v = nv;
    c = nc;
    l = nl;
    if (settled) break;
  }
  // The weights at the fit once more for the covariance of (v, c), the
  // inverse of the weighted normal matrix; the p-value's error follows
  // through the density at v - c.
  for (std::size_t k = 0; k < x1.size(); k++) {
    const double e = v * x1[k] + c * x2[k];
    const double mu = std::max(normalcdf(-e), 1e-300), nu = std::max(normalcdf(e), 1e-300);
    const double d = normaldensity(e);
    w[k] = B * d * d / (mu * nu);
  }
  double nv = 0.0, nc = 0.0;
  // Called for the sums s11, s12 and s22 at the final weights; nv and nc are not used afterwards.
  solve(nv, nc);
  const double det = s11 * s22 - s12 * s12;
  // The variance of v - c is var(v) + var(c) - 2 cov(v, c). The inverse matrix has -s12 / det off
  // the diagonal, which turns the last term into a plus.
  const double varvc = det > 0.0 ? (s22 + s11 + 2.0 * s12) / det : 0.0;
  fit.distance = v;
  fit.curvature = c;
  // For v = 1.5 and c = 0.2 this is Phi(-1.3), about 0.097.
  fit.pvalue = normalcdf(c - v);
  fit.stderror = normaldensity(v - c) * std::sqrt(std::max(varvc, 0.0));
  return fit;
}

dmatrix aubootstrap(const int* alias, const double* const* sitelkl, int T, int nsites,
                    RandomStream& rs) {
  // The site log-likelihoods of all trees side by side, pattern by pattern.
  int npatterns = 0;
  for (int s = 0; s < nsites; s++) npatterns = std::max(npatterns, alias[s] + 1);
  // The table is stored with the trees of one pattern next to each other, so that adding a drawn
  // site to all sums reads one contiguous row.
  std::vector<double> bypattern(static_cast<std::size_t>(npatterns) * T);
  for (int k = 0; k < npatterns; k++)
    for (int t = 0; t < T; t++) bypattern[static_cast<std::size_t>(k) * T + t] = sitelkl[t][k];

  dmatrix bp = new_dmatrix(static_cast<std::size_t>(T), auscales);
  std::vector<double> sum(static_cast<std::size_t>(T));
  for (int k = 0; k < auscales; k++) {
    // Halves round away from zero: 101 sites at scale 0.5 give 50.5 and thus 51 draws.
    const int drawn = static_cast<int>(std::lround(auscale[k] * nsites));
    std::vector<int> count(static_cast<std::size_t>(T), 0);
    for (int r = 0; r < aureplicates; r++) {
      std::fill(sum.begin(), sum.end(), 0.0);
      for (int s = 0; s < drawn; s++) {
        // Drawing a site and then looking up its pattern gives each pattern a chance proportional
        // to the number of sites that show it.
        const double* row =
            &bypattern[static_cast<std::size_t>(alias[randominteger(nsites, rs)]) * T];
        for (int t = 0; t < T; t++) sum[static_cast<std::size_t>(t)] += row[t];
      }
      const double most = *std::max_element(sum.begin(), sum.end());
      // Identical trees add the same numbers in the same order and so tie exactly. Each of them is
      // counted, so the rates of one scale can add up to more than 1.
      for (int t = 0; t < T; t++)
        if (sum[static_cast<std::size_t>(t)] >= most) count[static_cast<std::size_t>(t)]++;
    }
    for (int t = 0; t < T; t++)
      bp[static_cast<std::size_t>(t)][k] =
          count[static_cast<std::size_t>(t)] / static_cast<double>(aureplicates);
  }
  return bp;
}

// One bootstrap serves all trees, so they are compared on the same resampled sites. The three
// output arrays are replaced by new ones of length T.
void au_test(const int* alias, const double* const* sitelkl, int T, int nsites, dvector& pvalues,
             dvector& stderrors, ivector& flags, RandomStream& rs) {
  const dmatrix bp = aubootstrap(alias, sitelkl, T, nsites, rs);
  pvalues = new_dvector(static_cast<std::size_t>(T));
  stderrors = new_dvector(static_cast<std::size_t>(T));
  flags = new_ivector(static_cast<std::size_t>(T));
  for (int t = 0; t < T; t++) {
    const AuFit fit = aufit(bp[static_cast<std::size_t>(t)], auscale, auscales, aureplicates);
    pvalues[t] = fit.pvalue;
    stderrors[t] = fit.stderror;
    flags[t] = fit.pvalue >= aulevel ? 1 : 0;
  }
}

void printautests(std::FILE* fp, const dvector& ulkl, const dvector& ulklc, int numutrees,
                  const dmatrix& allsites, const dmatrix& allsitesc, const int* Alias,
                  int Maxsite, int compclock, RandomStream& rs) {
  for (int clock = 0; clock <= (compclock ? 1 : 0); clock++) {
    const dmatrix& sites = clock ? allsitesc : allsites;
    // The rows are pointers into the matrix, not copies, so the matrix has to outlive the test.
    std::vector<const double*> rows(static_cast<std::size_t>(numutrees));
    for (int t = 0; t < numutrees; t++)
      rows[static_cast<std::size_t>(t)] = sites[static_cast<std::size_t>(t)];
    std::printf(clock ? "Performing AU test (clock).\n" : "Performing AU test.\n");
    std::fflush(stdout);
    dvector p, se;
    ivector flags;
    au_test(Alias, rows.data(), numutrees, Maxsite, p, se, flags, rs);
    writeautable(fp, clock ? ulklc : ulkl, numutrees, p, se, flags, clock != 0);
  }
}

}  // namespace kw
